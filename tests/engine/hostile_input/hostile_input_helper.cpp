// hostile_input_helper <case> [bounded]: a fresh engine in its own process
// receives one hostile message through the real messenger and prints the
// reply's error code ("ok" for a success). It returns 0 only when it is
// still alive to tell. "bounded" limits its address space first, so that
// believing a declared size ends in an allocation failure.
//   deep_config       startV2Ray with a valid config nested 100 000 deep
//   list_header_bomb  one 16 MiB call whose arguments are nested list
//                     headers, each declaring as many elements as bytes follow
//   wide_map          startV2Ray with 60 000 other keys before "config"
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "engine/vantle_v2ray_client_plugin.h"
#include "support/event_loop/run_until.h"
#include "uiengine/app_channels.h"

namespace {

using uie::ByteBuffer;
using uie::EncodableMap;
using uie::EncodableValue;

constexpr int kNesting = 100000;
constexpr std::size_t kBombBytes = 16u << 20;
constexpr int kWideKeys = 60000;
// Room for what the program needs, far less than the bomb's counts would
// take as values (16 Mi of them).
constexpr rlim_t kHeadroom = rlim_t{256} << 20;

rlim_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

void BoundAddressSpace() {
  const rlim_t limit = AddressSpaceInUse() + kHeadroom;
  const rlimit bound{limit, limit};
  setrlimit(RLIMIT_AS, &bound);
}

std::string ValidConfigWith(const std::string& extra) {
  return R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"h","port":1}]}}],"x":)" +
         extra + "}";
}

ByteBuffer Call(const std::string& method, EncodableValue arguments) {
  return uie::StandardMethodCodec::EncodeMethodCall({method, std::move(arguments)});
}

ByteBuffer Message(const std::string& name) {
  if (name == "deep_config") {
    return Call("startV2Ray",
                EncodableMap{{"config", ValidConfigWith(std::string(kNesting, '[') +
                                                        std::string(kNesting, ']'))}});
  }
  if (name == "list_header_bomb") {
    ByteBuffer bytes = Call("startV2Ray", EncodableValue());
    bytes.pop_back();  // the null arguments
    while (bytes.size() + 6 <= kBombBytes) {
      const uint32_t count = static_cast<uint32_t>(kBombBytes - bytes.size() - 6);
      bytes.push_back(12);   // list
      bytes.push_back(255);  // a 32-bit count follows
      const auto* raw = reinterpret_cast<const uint8_t*>(&count);
      bytes.insert(bytes.end(), raw, raw + sizeof count);
    }
    bytes.resize(kBombBytes, 0);
    return bytes;
  }
  if (name == "wide_map") {
    EncodableMap arguments;
    for (int i = 0; i < kWideKeys; ++i) arguments.emplace("key" + std::to_string(i), i);
    arguments.emplace("config", "{}");
    return Call("startV2Ray", EncodableValue(std::move(arguments)));
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "bounded") == 0)) return 2;
  const ByteBuffer message = Message(argv[1]);
  if (message.empty()) return 2;
  qel::testing::EnsureApplication();
  UieEngineRef engine = UieEngineCreate();
  auto& registrar =
      uie::PluginRegistrar::For(UieEngineGetRegistrarForPlugin(engine, "TarnlibCApi"));
  registrar.AddPlugin(std::make_unique<tarn::VantleV2rayClientPlugin>(registrar));
  const uie::BinaryMessenger app(UieEngineGetAppMessenger(engine));
  if (argc == 3) BoundAddressSpace();

  bool done = false;
  std::string answer;
  app.Send(tarn::kMethodChannelName, message, [&](const uint8_t* data, size_t size) {
    const auto reply = uie::StandardMethodCodec::DecodeEnvelope(data, size);
    answer = reply.kind == uie::MethodReply::Kind::kSuccess ? "ok" : reply.code;
    done = true;
  });
  // Worker replies travel by the drain at the next call, as in the program.
  const uie::AppMethodChannel channel(app, tarn::kMethodChannelName);
  for (int polls = 0; !done && polls < 500; ++polls) {
    if (!qel::testing::RunUntil([&] { return done; }, 20))
      qel::testing::Await(channel.invokeMethod("getConnectionState"));
  }
  qel::testing::Settle();
  UieEngineDestroy(engine);
  std::printf("%s\n", done ? answer.c_str() : "no reply");
  return 0;
}
