// The runtime stand-in starts on what the engine writes and refuses, as a
// runtime would, what the engine could not have meant, so that an engine
// test fails on such a rewrite.
#include <sys/wait.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/xray_config.h"
#include "support/fake_runtime/fake_runtime_env.h"
#include "support/temp_dir/temp_dir.h"
#include "support/tied_child/tied_child.h"

namespace tarn {
namespace {

namespace fake = qel::testing::fake_runtime;

// A node's config as the backend hands it out.
constexpr char kNode[] =
    R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.10","port":443}]}},)"
    R"({"protocol":"freedom","tag":"direct"},{"protocol":"blackhole","tag":"block"}]})";

std::string Rewritten(const std::string& adapter = "QEL") { return RewriteConfig(kNode, adapter, 1500).config; }

// The config with one more outbound at the end of its list (the last
// member of the rewritten document).
std::string WithOutbound(std::string config, const std::string& outbound) {
  return config.insert(config.rfind(']'), "," + outbound);
}

struct Case {
  const char* name;
  std::string xray;
  std::string bind_interface;
  std::string refusal;  // empty: it starts
};

TEST(FakeRuntimeTest, StartsOnWhatTheEngineWritesAndRefusesTheRest) {
  const Case cases[] = {
      {"bound to the egress interface", BindOutbounds(Rewritten(), "eth0"), "eth0", ""},
      {"no egress interface, left unbound", Rewritten(), "", ""},
      {"not JSON", R"({"outbounds": [})", "", "xray.json is not a JSON object"},
      {"not an object", "[]", "", "xray.json is not a JSON object"},
      {"the node's config as it came", BindOutbounds(kNode, "eth0"), "eth0", "no TUN inbound named \"QEL\""},
      {"a TUN inbound of another name", BindOutbounds(Rewritten("QEL2"), "eth0"), "eth0",
       "no TUN inbound named \"QEL\""},
      {"not bound though the egress is known", Rewritten(), "eth0",
       "outbound 0 is not bound to the egress interface \"eth0\""},
      {"bound to another interface", BindOutbounds(Rewritten(), "wlan0"), "eth0",
       "outbound 0 is not bound to the egress interface \"eth0\""},
      {"an outbound that is no object",
       WithOutbound(BindOutbounds(Rewritten(), "eth0"), "42"), "eth0",
       "outbound 3 is not bound to the egress interface \"eth0\""},
  };
  qel::testing::FakeRuntimeEnv env;
  env.Set(fake::kExit, "now");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qel::testing::TempDir folder;
    const auto config = qel::testing::FakeRuntimeEnv::WriteConfig(folder.path(), c.xray, c.bind_interface);
    const auto run = qel::testing::RunTied({qel::testing::FakeRuntimeEnv::Path(), "-configPath", config.string()});
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), c.refusal.empty() ? 0 : 2);
    EXPECT_EQ(run.output, c.refusal.empty() ? "" : "fake runtime: refused: " + c.refusal + "\n");
  }
}

TEST(FakeRuntimeTest, RefusesAConfigFileThatNamesNoRuntimeConfig) {
  qel::testing::TempDir folder;
  const auto config = folder.path() / "config.json";
  for (const char* text : {"", "{", R"({"tunName":"QEL"})"}) {
    SCOPED_TRACE(text);
    std::ofstream(config) << text;
    const auto run = qel::testing::RunTied({qel::testing::FakeRuntimeEnv::Path(), "-configPath", config.string()});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 2);
    EXPECT_EQ(run.output.rfind("fake runtime: refused: ", 0), 0u) << run.output;
  }
}

}  // namespace
}  // namespace tarn
