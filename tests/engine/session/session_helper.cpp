// session_helper start <config> | sweep: a fresh engine in its own process,
// with whatever runtime lies next to this program (or none).
//   start: asks it to start <config>; prints "ok", or the error code, a tab
//          and the message; then the connection state.
//   sweep: asks "initializeV2Ray" and prints the sweep's log line.
#include <cstdio>
#include <cstring>

#include "session/engine_harness.h"

int main(int argc, char** argv) {
  tarn::testing::EngineHarness engine;
  if (argc == 3 && std::strcmp(argv[1], "start") == 0) {
    const auto reply = engine.CallAndWait("startV2Ray", uie::EncodableMap{{"config", argv[2]}});
    if (reply.ok) {
      std::printf("ok\n");
    } else {
      std::printf("%s\t%s\n", reply.code.c_str(), reply.message.c_str());
    }
    std::printf("%s\n", std::get<std::string>(engine.Call("getConnectionState")).c_str());
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "sweep") == 0) {
    engine.Call("initializeV2Ray");
    const auto line = engine.LogLine("initializeV2Ray (");
    std::printf("%s\n", line.substr(line.find("initializeV2Ray (")).c_str());
    return 0;
  }
  return 2;
}
