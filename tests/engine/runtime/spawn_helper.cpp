// spawn_helper <program> <config.json> <folder>: starts the program as the
// engine starts its runtime, from a thread that ends at once, writes the
// child's pid (binary int) to stdout and waits to be killed.
#include <unistd.h>

#include <thread>

#include "engine/os/child_process.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  auto* child = new tarn::os::ChildProcess();  // left running on purpose
  std::thread([&] { child->Spawn(argv[1], {"-configPath", argv[2]}, argv[3], nullptr); }).join();
  const int pid = child->pid();
  if (write(1, &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) return 1;
  for (;;) pause();
}
