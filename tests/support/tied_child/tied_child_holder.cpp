// Stands for a test process: starts the private resolver bus (the bus
// daemon and the resolver stand-in), says "ready", and waits to be ended.
#include <unistd.h>

#include <cstdio>

#include "support/fake_resolved/private_bus.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  qel::testing::PrivateResolverBus bus(argv[1], qel::testing::PrivateResolverBus::Resolver::kRunning);
  std::puts(bus.ok() ? "ready" : "failed");
  std::fflush(stdout);
  for (;;) pause();
}
