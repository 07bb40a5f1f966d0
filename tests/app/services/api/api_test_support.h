// What the backend client tests share: a private storage root, a loopback
// backend, a signed-in provider and ways to run the client's coroutines.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/services/api/api_client.h"
#include "app/services/api/app_info.h"
#include "app/services/api/backend_address_store.h"
#include "app/services/async/spawn.h"
#include "app/services/auth/qel_auth_provider.h"
#include "app/services/debug_log/debug_log_service.h"
#include "app/services/storage/preferences.h"
#include "app/services/storage/storage_paths.h"
#include "fake_backend/fake_backend.h"
#include "fake_backend/loopback_hosts.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"

namespace qel::testing {

// The outcome of a coroutine started now and finished later.
template <typename T>
struct Outcome {
  bool done = false;
  std::optional<T> value;
  std::exception_ptr error;
};
template <>
struct Outcome<void> {
  bool done = false;
  std::exception_ptr error;
};

template <typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
  auto outcome = std::make_shared<Outcome<T>>();
  spawn(
      [](QCoro::Task<T> t, std::shared_ptr<Outcome<T>> o) -> QCoro::Task<void> {
        try {
          if constexpr (std::is_void_v<T>)
            co_await std::move(t);
          else
            o->value.emplace(co_await std::move(t));
        } catch (...) {
          o->error = std::current_exception();
        }
        o->done = true;
      }(std::move(task), outcome),
      "test");
  return outcome;
}

template <typename T>
bool finish(const std::shared_ptr<Outcome<T>>& outcome, int timeoutMs = kHangGuardMs) {
  return RunUntil([&] { return outcome->done; }, timeoutMs);
}

// Runs the task to its end; its failure is thrown here.
template <typename T>
T run(QCoro::Task<T> task) {
  auto outcome = start(std::move(task));
  if (!finish(outcome)) throw std::runtime_error("the call did not finish");
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

// The exception the task ends with, or none when it succeeds.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task) {
  try {
    run(std::move(task));
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// A copy of the failure when it is an E.
template <typename E>
std::optional<E> as(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const E& e) {
    return e;
  } catch (...) {
  }
  return std::nullopt;
}

class ApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnsureApplication();
    if (!AppInfo::initialized()) AppInfo::init();
  }

  ApiTest() { storage_paths::setRoot(QString::fromStdString(root.path().string())); }
  ~ApiTest() override {
    client.reset();
    Settle();
    storage_paths::setRoot(QString());
  }

  ApiSettings settings() const {
    ApiSettings s;
    s.defaultBaseUrl = backend.url();
    s.mirrorProbeLimit = limit;
    s.refreshLimit = limit;
    return s;
  }
  ApiClient& api() {
    if (!client) client = std::make_unique<ApiClient>(auth, settings());
    return *client;
  }
  void signIn(const std::string& access = "a1", const std::string& refresh = "r1") {
    run(auth.saveTokens(access, refresh));
  }
  std::optional<std::string> accessToken() { return run(auth.getAccessToken()); }
  std::optional<std::string> refreshTokenStored() { return run(auth.getRefreshToken()); }
  Preferences& preferences() { return Preferences::instance(); }
  BackendAddressStore addresses() { return BackendAddressStore(preferences()); }
  void storeMirrors(const MirrorList& regular, const MirrorList& whitelist) {
    preferences().setString(BackendAddressStore::kRegularMirrors, encodeMirrorList(regular));
    preferences().setString(BackendAddressStore::kWhitelistMirrors, encodeMirrorList(whitelist));
  }
  std::vector<DebugLogEntry> debugLog(const std::string& method) {
    Settle();
    std::vector<DebugLogEntry> out;
    for (auto& entry : run(DebugLogService::instance().getLogs()))
      if (entry.method == method) out.push_back(entry);
    std::reverse(out.begin(), out.end());  // oldest first
    return out;
  }
  std::size_t healthChecks() const {
    std::size_t n = 0;
    for (const auto& r : backend.requests()) n += r.route == "/v1/health";
    return n;
  }

  // The refresh and mirror-probe limits of settings(). Out of reach of any
  // load, so that a slow loopback answer is never taken for a hanging one; a
  // case about a limit sets a short one and runs on virtual time, where it
  // passes only when the clock is moved past it.
  std::chrono::milliseconds limit = kHangGuard;
  TempDir root;
  FakeBackend backend;
  QelAuthProvider auth;
  std::unique_ptr<ApiClient> client;
};

}  // namespace qel::testing
