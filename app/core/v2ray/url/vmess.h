#pragma once

#include <cstdint>

#include "app/core/v2ray/url/url.h"

namespace qel {

class VmessURL : public V2RayURL {
 public:
  explicit VmessURL(std::string url);
  const Json rawConfig;
  Json outbound1() const override;

 private:
  // A text field; no value when missing or null, a failure for any other type.
  OptText text(const char* field) const;
  // A number written as an integer or as the text of one.
  int64_t number(const char* field, int64_t fallback) const;
};

}  // namespace qel
