// The product the shell runs: its auth provider and its feature flags.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/services/auth/qel_auth_provider.h"

namespace qel {

struct ShellFeature {
  std::string id;
};

class ProductQel {
 public:
  static constexpr const char* kServerOverride = "server_override";

  // With a new auth provider on the process's stores.
  ProductQel();
  explicit ProductQel(std::unique_ptr<QelAuthProvider> authProvider);

  QelAuthProvider& authProvider() { return *authProvider_; }
  const std::vector<ShellFeature>& features() const { return features_; }

 private:
  std::unique_ptr<QelAuthProvider> authProvider_;
  std::vector<ShellFeature> features_{{kServerOverride}};
};

}  // namespace qel
