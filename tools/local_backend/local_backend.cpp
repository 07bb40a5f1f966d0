// The fake backend as a standalone loopback server with the demo data set,
// for a local run of the program (tools/run-local.sh), and the run's
// outside world beside it. It stores its own address as the program's
// backend address, so the program (started with the same XDG folders)
// talks to it and to nothing else.
//
//   qel_local_backend --outside CERT KEY [--scenario NAME] [--signed-in] <ready-file>
//   qel_local_backend --list
//
// Writes its address to <ready-file> once it serves, and runs until SIGINT
// or SIGTERM. The outside world listens on port 443 with that certificate;
// --signed-in stores the demo account's tokens, so that the program opens
// on the main screen. --list prints the scenarios, one a line.
#include <signal.h>

#include <QCoreApplication>
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <thread>

#include "app/services/api/backend_address_store.h"
#include "app/services/auth/auth_service.h"
#include "app/services/storage/preferences.h"
#include "app/services/storage/secret_store.h"
#include "fake_backend/fake_backend.h"
#include "fake_backend/loopback_hosts.h"
#include "local_backend/demo_data.h"
#include "local_backend/outside_world.h"
#include "local_backend/scenarios.h"

namespace {

struct Options {
  std::string readyFile;
  std::string scenario = qel::scenarios().front().name;
  std::string certificate;
  std::string key;
  bool signedIn = false;
};

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--scenario" && i + 1 < argc) {
      options.scenario = argv[++i];
    } else if (arg == "--outside" && i + 2 < argc) {
      options.certificate = argv[++i];
      options.key = argv[++i];
    } else if (arg == "--signed-in") {
      options.signedIn = true;
    } else if (arg.rfind("--", 0) != 0 && options.readyFile.empty()) {
      options.readyFile = arg;
    } else {
      return std::nullopt;
    }
  }
  if (options.readyFile.empty() || options.certificate.empty()) return std::nullopt;
  return options;
}

// Calls `deleted` for each confirmation of an account deletion that the
// backend accepted (it took `code`), until stopped.
void watchDeletions(const qel::testing::FakeBackend& backend, const std::string& code,
                    const std::function<void()>& deleted, const std::stop_token& stop) {
  std::size_t seen = 0;
  while (!stop.stop_requested()) {
    backend.waitForRequests(seen + 1, std::chrono::milliseconds(500));
    const auto requests = backend.requests();
    for (; seen < requests.size(); ++seen) {
      if (requests[seen].route != "/v1/auth/account-deletion/confirm") continue;
      const auto body = nlohmann::json::parse(requests[seen].body, nullptr, false);
      if (body.is_object() && body.value("code", "") == code) deleted();
    }
  }
}

void storeDemoTokens() {
  auto store = [](qel::SecretStore& secrets) -> QCoro::Task<void> {
    co_await secrets.write(qel::AuthService::kAccessToken, qel::kDemoAccessToken);
    co_await secrets.write(qel::AuthService::kRefreshToken, qel::kDemoRefreshToken);
  };
  QCoro::waitFor(store(qel::SecretStore::instance()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const auto& scenario : qel::scenarios()) std::printf("%-18s %s\n", scenario.name, scenario.summary);
    return 0;
  }
  const auto options = parse(argc, argv);
  const qel::Scenario* scenario = options ? qel::findScenario(options->scenario) : nullptr;
  if (!scenario) {
    std::fprintf(stderr,
                 "usage: %s --outside CERT KEY [--scenario NAME] [--signed-in] <ready-file>\n"
                 "       %s --list\n",
                 argv[0], argv[0]);
    return 2;
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked before the servers' threads start, so they inherit the mask
  // and only sigwait below takes the signal.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  QCoreApplication application(argc, argv);

  std::random_device random;
  const std::string code = std::to_string(100000 + random() % 900000);
  qel::testing::FakeBackend backend;
  qel::testing::FakeBackend spare;
  qel::loadDemoData(backend, code);
  qel::loadDemoData(spare, code);
  qel::OutsideWorld outside(options->certificate, options->key);
  qel::Preferences& preferences = qel::Preferences::instance();
  qel::BackendAddressStore(preferences).setBaseUrl(backend.url());
  qel::DemoWorld world{backend, spare, outside, preferences, {}, {}};
  scenario->load(world);
  if (options->signedIn) storeDemoTokens();
  std::jthread deletions;
  if (world.onAccountDeleted)
    deletions = std::jthread([&](std::stop_token stop) { watchDeletions(backend, code, world.onAccountDeleted, stop); });

  std::printf("[LOCAL] backend at %s\n", backend.url().c_str());
  std::printf("[LOCAL] scenario %s: %s\n", scenario->name, scenario->summary);
  for (const auto& note : world.notes) std::printf("[LOCAL] %s\n", note.c_str());
  std::printf("[LOCAL] sign in with any e-mail address and the code %s\n", code.c_str());
  std::printf("[LOCAL] the same code confirms an account deletion\n");
  std::fflush(stdout);
  // The program reads the store next, and this process has no event loop
  // to save it in: it is on disk before the ready file says so.
  preferences.flush();
  {
    std::ofstream ready(options->readyFile);
    ready << backend.url() << '\n';
  }
  int signal = 0;
  sigwait(&stopSignals, &signal);
  std::printf("[LOCAL] backend stopped\n");
  return 0;
}
