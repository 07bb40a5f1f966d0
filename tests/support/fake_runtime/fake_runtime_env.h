// Tells the runtime stand-in how to behave, through the environment that
// the engine's children inherit; every variable is cleared again at the end
// of the scope.
#pragma once

#include <stdlib.h>

#include <string>

#include "support/fake_runtime/fake_runtime.h"

namespace qel::testing {

class FakeRuntimeEnv {
 public:
  FakeRuntimeEnv() { Clear(); }
  FakeRuntimeEnv(const FakeRuntimeEnv&) = delete;
  FakeRuntimeEnv& operator=(const FakeRuntimeEnv&) = delete;
  ~FakeRuntimeEnv() { Clear(); }

  FakeRuntimeEnv& Set(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
    return *this;
  }

  static const char* Path() { return QEL_FAKE_RUNTIME_PATH; }

 private:
  static void Clear() {
    for (const char* name : fake_runtime::kAllVariables) unsetenv(name);
  }
};

}  // namespace qel::testing
