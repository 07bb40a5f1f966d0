#pragma once

#include "app/core/v2ray/url/url.h"

namespace qel {

class TrojanURL : public V2RayURL {
 public:
  explicit TrojanURL(std::string url);
  std::string flow;
  const LinkUri uri;
  Json outbound1() const override;

 private:
  // The user-info part carries the password with its escapes.
  std::string password_;
};

}  // namespace qel
