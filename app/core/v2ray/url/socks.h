#pragma once

#include "app/core/v2ray/url/url.h"

namespace qel {

class SocksURL : public V2RayURL {
 public:
  explicit SocksURL(std::string url);
  const LinkUri uri;
  OptText username;
  OptText password;
  Json outbound1() const override;
};

}  // namespace qel
