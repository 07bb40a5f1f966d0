// The fake backend as a standalone loopback server with a small demo data
// set, for a local run of the program: one account reachable by an e-mail
// code printed here, three regions and two nodes. It stores its own address
// as the program's backend address, so the program (started with the same
// XDG folders) talks to it and to nothing else.
//
//   qel_local_backend <ready-file>
//
// Writes its address to <ready-file> once it serves, and runs until SIGINT
// or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/api/backend_address_store.h"
#include "app/services/storage/preferences.h"
#include "fake_backend/fake_backend.h"

namespace {

using qel::testing::FakeBackend;

// A node's Xray configuration. Its upstream server is on loopback: inside
// the run's private network namespace nothing can leave the machine.
std::string nodeConfig(int port) {
  const nlohmann::json config = {
      {"outbounds",
       {{{"protocol", "vless"},
         {"settings",
          {{"vnext",
            {{{"address", "127.0.0.1"},
              {"port", port},
              {"users", {{{"id", "00000000-0000-4000-8000-000000000001"}, {"encryption", "none"}}}}}}}}}},
        {{"protocol", "freedom"}, {"tag", "direct"}}}}};
  return config.dump();
}

void loadDemoData(FakeBackend& backend, const std::string& code) {
  backend.setEmailCode(code);
  // The exchange hands out this pair; the backend then demands it.
  backend.setTokenRules({"access-mail", "refresh-mail", "access-local-2", "refresh-local-2"});
  backend.setDefault("GET", "/v1/auth/profile",
                     {.body = nlohmann::json{{"user",
                                              {{"id", "local-user"},
                                               {"providers",
                                                {{{"type", "EXTERNAL_PROVIDER_TYPE_MAIL"},
                                                  {"external_id", "demo@qel.test"}}}}}}}
                                  .dump()});
  backend.setDefault("GET", "/v1/connection/regions",
                     {.body = R"({"regions":[{"country_code":"de","city":"Frankfurt"},)"
                              R"({"country_code":"nl","city":"Amsterdam"},)"
                              R"({"country_code":"fi","city":"Helsinki"}]})"});
  const nlohmann::json nodes = {
      {"details",
       {{{"vless", nodeConfig(10443)}, {"node", {{"node_id", "local-node-1"}}}},
        {{"vless", nodeConfig(10444)}, {"node", {{"node_id", "local-node-2"}}}}}}};
  backend.setDefault("POST", "/v1/connection/auto", {.body = nodes.dump()});
  backend.setDefault("POST", "/v1/connection/manual", {.body = nodes.dump()});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <ready-file>\n", argv[0]);
    return 2;
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked before the server's threads start, so they inherit the mask
  // and only sigwait below takes the signal.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::random_device random;
  const std::string code = std::to_string(100000 + random() % 900000);
  FakeBackend backend;
  loadDemoData(backend, code);
  qel::BackendAddressStore(qel::Preferences::instance()).setBaseUrl(backend.url());

  std::printf("[LOCAL] backend at %s\n", backend.url().c_str());
  std::printf("[LOCAL] sign in with any e-mail address and the code %s\n", code.c_str());
  std::fflush(stdout);
  {
    std::ofstream ready(argv[1]);
    ready << backend.url() << '\n';
  }
  int signal = 0;
  sigwait(&stopSignals, &signal);
  std::printf("[LOCAL] backend stopped\n");
  return 0;
}
