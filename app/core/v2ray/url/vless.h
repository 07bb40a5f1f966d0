/*
 * Declares the vless link class, which keeps its parsed link for outbound1.
 */
#pragma once

#include "app/core/v2ray/url/url.h"

namespace qel {

class VlessURL : public V2RayURL {
 public:
  explicit VlessURL(std::string url);
  const LinkUri uri;
  Json outbound1() const override;
};

}  // namespace qel
