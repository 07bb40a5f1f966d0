// session_helper start|start-holding-net-admin|start-unable-to-pass-on|start-and-hold <config> | sweep:
// a fresh engine in its own process, with whatever runtime lies next to this
// program (or none).
//   start: asks it to start <config>; prints "ok", or the error code, a tab
//          and the message; then the connection state; then whether the
//          start went as far as waiting for its adapter.
//   start-holding-net-admin: the same, after dropping CAP_NET_ADMIN from the
//          inheritable and ambient sets, as a process that holds it only in
//          its effective and permitted sets (it must have it there).
//   start-unable-to-pass-on: the same, after also dropping CAP_NET_ADMIN
//          from the bounding set (needs CAP_SETPCAP, dropped after), so that
//          it can no longer be raised into the ambient set.
//   start-and-hold: the same, then the DNS-leak lock's log line (from
//          "dns-leak: " on), then waits to be killed, as an engine that dies
//          while connected.
//   sweep: asks "initializeV2Ray" and prints the sweep's log line.
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "session/engine_harness.h"

namespace {

bool KeepOnly(uint32_t effective_and_permitted) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  data[0].effective = data[0].permitted = effective_and_permitted;
  return prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0 &&
         syscall(SYS_capset, &header, data) == 0;
}

int Start(const char* config, bool hold = false) {
  tarn::testing::EngineHarness engine;
  const auto reply = engine.CallAndWait("startV2Ray", uie::EncodableMap{{"config", config}});
  if (reply.ok) {
    std::printf("ok\n");
  } else {
    std::printf("%s\t%s\n", reply.code.c_str(), reply.message.c_str());
  }
  std::printf("%s\n", std::get<std::string>(engine.Call("getConnectionState")).c_str());
  std::printf("%s\n", engine.LogLine("adapter wait: ").empty() ? "no adapter wait" : "adapter wait");
  if (hold) {
    const auto lock = engine.LogLine("dns-leak: ");
    std::printf("%s\n", lock.empty() ? "no lock" : lock.substr(lock.find("dns-leak: ")).c_str());
  }
  std::fflush(stdout);
  while (hold) pause();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc == 3 && mode == "start") return Start(argv[2]);
  if (argc == 3 && mode == "start-and-hold") return Start(argv[2], true);
  if (argc == 3 && mode == "start-holding-net-admin") {
    if (!KeepOnly(1u << CAP_NET_ADMIN)) return 3;
    return Start(argv[2]);
  }
  if (argc == 3 && mode == "start-unable-to-pass-on") {
    if (prctl(PR_CAPBSET_DROP, CAP_NET_ADMIN, 0, 0, 0) != 0 || !KeepOnly(1u << CAP_NET_ADMIN)) return 3;
    return Start(argv[2]);
  }
  if (argc == 2 && mode == "sweep") {
    tarn::testing::EngineHarness engine;
    engine.Call("initializeV2Ray");
    const auto line = engine.LogLine("initializeV2Ray (");
    std::printf("%s\n", line.substr(line.find("initializeV2Ray (")).c_str());
    return 0;
  }
  return 2;
}
