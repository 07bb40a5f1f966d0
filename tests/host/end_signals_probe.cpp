// A program around the host's end signals, with the bound in seconds as its
// second argument: "quit" ends its event loop with 0 when asked to end,
// "hold" takes the request and goes on. It prints "ready" once the handlers
// stand and "end <signal>" for each request.
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/end_signals.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 3) return 2;
  const bool quit = std::strcmp(argv[1], "quit") == 0;
  const qel::host::EndSignals end_signals(std::chrono::seconds(std::atoi(argv[2])), [quit](int signal) {
    std::printf("end %d\n", signal);
    std::fflush(stdout);
    if (quit) QCoreApplication::exit(0);
  });
  if (!end_signals.installed()) return 2;
  std::printf("ready\n");
  std::fflush(stdout);
  return QCoreApplication::exec();
}
