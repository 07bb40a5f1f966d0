#pragma once

#include "app/core/v2ray/url/url.h"

namespace qel {

class ShadowSocksURL : public V2RayURL {
 public:
  explicit ShadowSocksURL(std::string url);
  const LinkUri uri;
  std::string method = "none";
  std::string password;
  Json outbound1() const override;

 private:
  void readUserInfo();
};

}  // namespace qel
