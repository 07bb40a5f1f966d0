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

#include "app/services/api/backend_address_store.h"
#include "app/services/storage/preferences.h"
#include "fake_backend/fake_backend.h"
#include "local_backend/demo_data.h"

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
  qel::testing::FakeBackend backend;
  qel::loadDemoData(backend, code);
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
