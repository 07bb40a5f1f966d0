/*
 * Tests for RewriteConfig and BindOutbounds. RewriteConfig takes a node's JSON config text, a name
 * and an MTU for the TUN inbound it adds, and returns ok, the rewritten text and the upstream host
 * and port it found. BindOutbounds puts an interface name into each outbound's socket options, and
 * TryBindOutbounds tells whether that happened. Expected texts go through Canonical, so every
 * comparison is byte-exact against two-space indentation with members sorted by name.
 * ExpectByteOrder reparses output with an order-keeping parser to check that sort at every depth.
 */
#include "engine/xray_config.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarn {
namespace {

using nlohmann::json;

// Text as the engine writes it, from a hand-written value.
std::string Canonical(const char* text) { return json::parse(text).dump(2, ' ', false); }

// Object members in ascending byte order of their names, at every depth.
void ExpectByteOrder(const nlohmann::ordered_json& value, const std::string& where) {
  // ordered_json keeps members in the order they appear in the text, so reparsing output with it
  // exposes the order the writer used; plain json would sort them again and hide any fault.
  if (value.is_object()) {
    std::string previous;
    bool first = true;
    for (const auto& [name, member] : value.items()) {
      // std::string compares characters as unsigned bytes, and the check is strict, so a repeated
      // name fails as well. For example "Alpha" < "_u" < "inbounds" < "zeta", because uppercase
      // letters sort before the underscore and the underscore sorts before lowercase letters.
      if (!first) EXPECT_LT(previous, name) << "in " << where;
      previous = name;
      first = false;
      // The path grows as "/zeta/b[]/X" so that a failure names the member that is out of place.
      ExpectByteOrder(member, where + "/" + name);
    }
  } else if (value.is_array()) {
    for (const auto& element : value) ExpectByteOrder(element, where + "[]");
  }
}

// Shows the whole output for the smallest accepted input: a TUN inbound carrying the given name
// and MTU, sniffing and tag "tun-in", a log member at level warning, and the input's
// "port","address" written as "address","port".
TEST(RewriteConfigTest, MinimalConfigGivesExactText) {
  const auto result = RewriteConfig(
      R"({"outbounds":[{"settings":{"vnext":[{"port":443,"address":"a.example"}]},"protocol":"vless"}]})",
      "QEL", 1500);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.upstream_host, "a.example");
  EXPECT_EQ(result.upstream_port, 443);
  // Compared byte for byte: two-space indent, ": " separators and no trailing newline.
  EXPECT_EQ(result.config, R"({
  "inbounds": [
    {
      "port": 0,
      "protocol": "tun",
      "settings": {
        "MTU": 1500,
        "name": "QEL"
      },
      "sniffing": {
        "destOverride": [
          "http",
          "tls",
          "quic"
        ],
        "enabled": true
      },
      "tag": "tun-in"
    }
  ],
  "log": {
    "loglevel": "warning"
  },
  "outbounds": [
    {
      "protocol": "vless",
      "settings": {
        "vnext": [
          {
            "address": "a.example",
            "port": 443
          }
        ]
      }
    }
  ]
})");
}

// The inbound the rewrite adds when the MTU is 1400, which is the MTU GivesExactTextAndUpstream
// passes.
constexpr char kTunInbound[] =
    R"({"port":0,"protocol":"tun","settings":{"MTU":1400,"name":"QEL"},)"
    R"("sniffing":{"destOverride":["http","tls","quic"],"enabled":true},"tag":"tun-in"})";

struct RewriteCase {
  const char* name;
  std::string input;
  // Passed through Canonical before comparison, so it may be written compact and in any member
  // order.
  std::string expected;  // canonical JSON of the whole result
  std::string host;
  uint16_t port;
};

// Lets gtest print the case by its name instead of a dump of its bytes.
void PrintTo(const RewriteCase& c, std::ostream* out) { *out << c.name; }

class RewriteConfigCases : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteConfigCases, GivesExactTextAndUpstream) {
  const auto& c = GetParam();
  // 1400 must match the MTU inside kTunInbound, or every case's expected text is wrong.
  const auto result = RewriteConfig(c.input, "QEL", 1400);
  ASSERT_TRUE(result.ok);
  // Canonical sorts because plain json stores objects in std::map, and dump with ensure_ascii
  // false writes non-ASCII characters as raw UTF-8.
  EXPECT_EQ(result.config, Canonical(c.expected.c_str()));
  EXPECT_EQ(result.upstream_host, c.host);
  EXPECT_EQ(result.upstream_port, c.port);
  // Checks the order on the output itself, so it does not rest on Canonical sorting the same way.
  ExpectByteOrder(nlohmann::ordered_json::parse(result.config), "");
}

// A single upstream h:1; the expected upstream of every case that uses it.
const std::string kProxy = R"({"protocol":"vless","settings":{"vnext":[{"address":"h","port":1}]}})";
const std::string kLog = R"("log":{"loglevel":"warning"})";

// Traced cases. Existing inbounds keep their place and the TUN inbound goes last. An inbounds
// object is replaced by an array. An existing TUN inbound is not detected, so a second one is
// added. log is replaced whole. An empty vnext falls back to servers, where the first server
// (s.example:8443) wins. A port of 443.9 is cut to 443 while the text keeps 443.9. freedom and a
// dns outbound without settings are skipped, and a port of true reads as 1. 65537 keeps its low 16
// bits, giving 1. Entries after the deciding outbound are never read.
INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteConfigCases,
    ::testing::Values(
        RewriteCase{"ExistingInboundsStayInFront",
                    R"({"inbounds":[{"tag":"socks","port":1080}],"outbounds":[)" + kProxy + "]}",
                    R"({"inbounds":[{"port":1080,"tag":"socks"},)" + std::string(kTunInbound) +
                        "]," + kLog + R"(,"outbounds":[)" + kProxy + "]}",
                    "h", 1},
        RewriteCase{"InboundsObjectIsReplaced",
                    R"({"inbounds":{"tag":"x"},"outbounds":[)" + kProxy + "]}",
                    R"({"inbounds":[)" + std::string(kTunInbound) + "]," + kLog +
                        R"(,"outbounds":[)" + kProxy + "]}",
                    "h", 1},
        RewriteCase{"SecondTunInboundIsAppended",
                    R"({"inbounds":[)" + std::string(kTunInbound) + R"(],"outbounds":[)" + kProxy +
                        "]}",
                    R"({"inbounds":[)" + std::string(kTunInbound) + "," + kTunInbound + "]," +
                        kLog + R"(,"outbounds":[)" + kProxy + "]}",
                    "h", 1},
        RewriteCase{"LogIsReplacedAsAWhole",
                    R"({"log":{"access":"/tmp/a.log","loglevel":"debug"},"outbounds":[)" + kProxy +
                        "]}",
                    R"({"inbounds":[)" + std::string(kTunInbound) + "]," + kLog +
                        R"(,"outbounds":[)" + kProxy + "]}",
                    "h", 1},
        RewriteCase{"EmptyVnextFallsBackToServers",
                    R"({"outbounds":[{"protocol":"trojan","settings":{"vnext":[],"servers":[{"address":"s.example","port":8443},{"address":"t","port":2}]}}]})",
                    R"({"inbounds":[)" + std::string(kTunInbound) + "]," + kLog +
                        R"(,"outbounds":[{"protocol":"trojan","settings":{"servers":[{"address":"s.example","port":8443},{"address":"t","port":2}],"vnext":[]}}]})",
                    "s.example", 8443},
        RewriteCase{"FractionalPortIsCut",
                    R"({"outbounds":[{"protocol":"vmess","settings":{"vnext":[{"address":"10.0.0.1","port":443.9}]}}]})",
                    R"({"inbounds":[)" + std::string(kTunInbound) + "]," + kLog +
                        R"(,"outbounds":[{"protocol":"vmess","settings":{"vnext":[{"address":"10.0.0.1","port":443.9}]}}]})",
                    "10.0.0.1", 443},
        RewriteCase{"SkipsNonUpstreamAndBooleanPortIsOne",
                    R"({"outbounds":[{"protocol":"freedom","settings":{"servers":[{"address":"f","port":9}]}},{"protocol":"dns"},{"settings":{"servers":[{"address":"x","port":true}]}}]})",
                    R"({"inbounds":[)" + std::string(kTunInbound) + "]," + kLog +
                        R"(,"outbounds":[{"protocol":"freedom","settings":{"servers":[{"address":"f","port":9}]}},{"protocol":"dns"},{"settings":{"servers":[{"address":"x","port":true}]}}]})",
                    "x", 1},
        RewriteCase{"PortKeepsItsLow16Bits",
                    R"({"outbounds":[{"protocol":"ss","settings":{"servers":[{"address":"x","port":65537}]}}]})",
                    R"({"inbounds":[)" + std::string(kTunInbound) + "]," + kLog +
                        R"(,"outbounds":[{"protocol":"ss","settings":{"servers":[{"address":"x","port":65537}]}}]})",
                    "x", 1},
        RewriteCase{"LaterBadOutboundIsNotRead",
                    R"({"outbounds":[)" + kProxy + R"(,42,{"protocol":7}]})",
                    R"({"inbounds":[)" + std::string(kTunInbound) + "]," + kLog +
                        R"(,"outbounds":[)" + kProxy + R"(,42,{"protocol":7}]})",
                    "h", 1},
        RewriteCase{"SortsEveryDepthAndKeepsUtf8",
                    R"({"zeta":{"b":[{"y":1,"X":2}],"a":"Привет"},"_u":"名前","Alpha":null,"outbounds":[)" +
                        kProxy + "]}",
                    R"({"Alpha":null,"_u":"名前","inbounds":[)" + std::string(kTunInbound) + "]," +
                        kLog + R"(,"outbounds":[)" + kProxy +
                        R"(],"zeta":{"a":"Привет","b":[{"X":2,"y":1}]}})",
                    "h", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The search uses the raw UTF-8 text with the ": " separator, so an escaped form would not match.
TEST(RewriteConfigTest, WritesNonAsciiUnescaped) {
  const auto result = RewriteConfig(
      R"({"remark":"Привет","outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"h","port":1}]}}]})",
      "QEL", 1500);
  ASSERT_TRUE(result.ok);
  EXPECT_NE(result.config.find("\"remark\": \"Привет\""), std::string::npos);
}

// Literal texts as the runtime gets them, kept in golden/: <name>.in.json is
// the node's config, <name>.rewritten.json the rewriting's text and
// <name>.bound.json that text bound to "eth0".
struct GoldenCase {
  // The shared base name of the three golden files; host and port are the upstream expected from
  // the .in.json file.
  const char* name;
  const char* host;
  uint16_t port;
};

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

// The directory comes from the QEL_XRAY_GOLDEN_DIR macro. Binary mode keeps line endings
// untranslated for the byte-exact compare. EXPECT_TRUE rather than ASSERT means a missing file
// reads as empty and the test then fails at the comparison.
std::string Golden(const std::string& file) {
  std::ifstream in(std::string(QEL_XRAY_GOLDEN_DIR) + "/" + file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RewriteConfigGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(RewriteConfigGolden, GivesTheLiteralTexts) {
  const auto& c = GetParam();
  const auto result = RewriteConfig(Golden(std::string(c.name) + ".in.json"), "QEL", 1500);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.upstream_host, c.host);
  EXPECT_EQ(result.upstream_port, c.port);
  EXPECT_EQ(result.config, Golden(std::string(c.name) + ".rewritten.json"));
  // The rewritten output is bound, not the input, so the chain of the two operations is checked
  // against its golden file.
  EXPECT_EQ(BindOutbounds(result.config, "eth0"), Golden(std::string(c.name) + ".bound.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RewriteConfigGolden,
    ::testing::Values(
        // Escapes of the input come out as UTF-8; control characters stay escaped.
        GoldenCase{"non_ascii", "пример.рф", 443},
        // Members sorted at every depth, empty containers kept inline.
        GoldenCase{"nesting", "t.example", 8443},
        // Numbers keep their form: 443.9 stays, 1e2 is written 100.0.
        GoldenCase{"float_port", "10.0.0.1", 443}),
    [](const auto& info) { return std::string(info.param.name); });

// input is a raw pointer; the deep case points into kTooDeep, which is defined earlier in this
// file and is therefore built before the case list reads its c_str().
struct BadCase {
  const char* name;
  const char* input;
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

// About 100000 nested arrays next to a valid upstream, so the refusal can come from depth alone.
const std::string kTooDeep =
    R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"h","port":1}]}}],"x":)" +
    std::string(100000, '[') + std::string(100000, ']') + "}";

class RewriteConfigBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(RewriteConfigBad, IsNotOk) {
  const auto result = RewriteConfig(GetParam().input, "QEL", 1500);
  EXPECT_FALSE(result.ok);
  // A refused rewrite also leaves config empty, so callers cannot use partial text.
  EXPECT_TRUE(result.config.empty());
}

// The parse is strict, so comments and trailing text are refused. The first outbound able to give
// an upstream decides, and a failure there is not retried on later ones. Port 65536 keeps its low
// 16 bits, which are 0, and false reads as 0; port 0 is refused. 1e300 and -1e19 are refused as
// out of integer range. A non-object or non-text protocol before the deciding outbound is refused,
// unlike LaterBadOutboundIsNotRead. NoServerAnywhere covers a vnext object, missing settings and
// an array of settings.
INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteConfigBad,
    ::testing::Values(
        BadCase{"NotJson", "outbounds"},
        BadCase{"Comments", R"({"outbounds":[/* proxy */{"protocol":"vless","settings":{"vnext":[{"address":"h","port":1}]}}]})"},
        BadCase{"TrailingText", R"({"outbounds":[{"settings":{"vnext":[{"address":"h","port":1}]}}]} x)"},
        BadCase{"TopLevelArray", R"([{"outbounds":[]}])"},
        BadCase{"NoOutbounds", R"({"inbounds":[]})"},
        BadCase{"OutboundsObject", R"({"outbounds":{"settings":{"vnext":[{"address":"h","port":1}]}}})"},
        BadCase{"OnlyFreedomAndBlackhole", R"({"outbounds":[{"protocol":"freedom","settings":{"servers":[{"address":"h","port":1}]}},{"protocol":"blackhole","settings":{"servers":[{"address":"h","port":1}]}}]})"},
        BadCase{"FirstServerWithoutAddressDecides", R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"port":443}]}},{"protocol":"vless","settings":{"vnext":[{"address":"h","port":1}]}}]})"},
        BadCase{"EmptyAddress", R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"","port":1}]}}]})"},
        BadCase{"PortAsText", R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"h","port":"443"}]}}]})"},
        BadCase{"PortNull", R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"h","port":null}]}}]})"},
        BadCase{"PortMissing", R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"h"}]}}]})"},
        BadCase{"Port65536IsZero", R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"h","port":65536}]}}]})"},
        BadCase{"PortFalseIsZero", R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"h","port":false}]}}]})"},
        BadCase{"PortBeyondAnyInteger", R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"h","port":1e300}]}}]})"},
        BadCase{"PortNegativeBeyondAnyInteger", R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"h","port":-1e19}]}}]})"},
        BadCase{"AddressNotText", R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":7,"port":1}]}}]})"},
        BadCase{"ServerNotObject", R"({"outbounds":[{"protocol":"vless","settings":{"vnext":["h:1"]}}]})"},
        BadCase{"NumberBeforeDecidingOutbound", R"({"outbounds":[42,{"protocol":"vless","settings":{"vnext":[{"address":"h","port":1}]}}]})"},
        BadCase{"ProtocolNotTextBeforeDeciding", R"({"outbounds":[{"protocol":1},{"protocol":"vless","settings":{"vnext":[{"address":"h","port":1}]}}]})"},
        // Deeper than any config: refused before the writer could overflow
        // the worker's stack.
        BadCase{"NestedTooDeep", kTooDeep.c_str()},
        BadCase{"NoServerAnywhere", R"({"outbounds":[{"protocol":"vless","settings":{"vnext":{}}},{"protocol":"vless"},{"protocol":"vless","settings":[]}]})"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BindCase {
  const char* name;
  const char* input;
  // With nullptr the output must equal the input byte for byte, spacing included, not a
  // reformatted copy.
  const char* expected;  // nullptr: the input comes back unchanged
};

void PrintTo(const BindCase& c, std::ostream* out) { *out << c.name; }

class BindOutboundsCases : public ::testing::TestWithParam<BindCase> {};

TEST_P(BindOutboundsCases, GivesExactText) {
  const auto& c = GetParam();
  const auto result = BindOutbounds(c.input, "eth0");
  if (c.expected) {
    // When binding happens the whole document is rewritten in canonical form, sorted and indented.
    EXPECT_EQ(result, Canonical(c.expected));
  } else {
    EXPECT_EQ(result, c.input);
  }
  // Whether the binding happened, for the caller's log line.
  EXPECT_EQ(TryBindOutbounds(c.input, "eth0").has_value(), c.expected != nullptr);
}

// A null streamSettings becomes an object, existing sockopt members stay while interface is
// overwritten, and a sockopt that is not an object is replaced. blackhole and loopback are
// skipped, while freedom, dns and outbounds without a protocol are bound, and other top-level
// members are untouched. A single non-object outbound or non-text protocol refuses the whole
// binding, even for a valid outbound before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BindOutboundsCases,
    ::testing::Values(
        BindCase{"NullStreamSettings", R"({"outbounds":[{"protocol":"vless","streamSettings":null}]})",
                 R"({"outbounds":[{"protocol":"vless","streamSettings":{"sockopt":{"interface":"eth0"}}}]})"},
        BindCase{"KeepsOtherSocketOptionsAndReplacesInterface",
                 R"({"outbounds":[{"protocol":"vless","streamSettings":{"network":"ws","sockopt":{"mark":255,"interface":"old"}}}]})",
                 R"({"outbounds":[{"protocol":"vless","streamSettings":{"network":"ws","sockopt":{"interface":"eth0","mark":255}}}]})"},
        BindCase{"SockoptNotObject", R"({"outbounds":[{"protocol":"vless","streamSettings":{"sockopt":[1]}}]})",
                 R"({"outbounds":[{"protocol":"vless","streamSettings":{"sockopt":{"interface":"eth0"}}}]})"},
        BindCase{"SkipsBlackholeAndLoopbackBindsTheRest",
                 R"({"dns":{"servers":["1.1.1.1"]},"outbounds":[{"protocol":"blackhole"},{"protocol":"loopback"},{"protocol":"freedom"},{"protocol":"dns"},{"tag":"none"}]})",
                 R"({"dns":{"servers":["1.1.1.1"]},"outbounds":[{"protocol":"blackhole"},{"protocol":"loopback"},{"protocol":"freedom","streamSettings":{"sockopt":{"interface":"eth0"}}},{"protocol":"dns","streamSettings":{"sockopt":{"interface":"eth0"}}},{"streamSettings":{"sockopt":{"interface":"eth0"}},"tag":"none"}]})"},
        BindCase{"NumberAmongOutbounds", R"({"outbounds":[{"protocol":"vless"},42]})", nullptr},
        BindCase{"ProtocolNotText", R"({"outbounds":[{"protocol":"vless"},{"protocol":false}]})", nullptr},
        BindCase{"NotJson", R"({"outbounds":[} )", nullptr},
        BindCase{"Comments", R"({"outbounds":[]} // x)", nullptr},
        BindCase{"TopLevelArray", R"([{"protocol":"vless"}])", nullptr},
        BindCase{"NoOutbounds", R"({"inbounds":[]})", nullptr},
        BindCase{"OutboundsNotArray", R"({"outbounds":{"protocol":"vless"}})", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// 60 levels pass and keep their value, in contrast to the refusal of kTooDeep.
TEST(RewriteConfigTest, NestingThatAConfigCanHaveIsKept) {
  const std::string nested = std::string(60, '[') + std::string(60, ']');
  const auto result = RewriteConfig(
      R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"h","port":1}]}}],"x":)" +
          nested + "}",
      "QEL", 1500);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(json::parse(result.config)["x"], json::parse(nested));
}

TEST(BindOutboundsTest, TooDeepGivesInputItself) {
  EXPECT_EQ(BindOutbounds(kTooDeep, "eth0"), kTooDeep);
}

// The odd spacing shows the input comes back verbatim; an empty name binds nothing and gives an
// empty optional.
TEST(BindOutboundsTest, EmptyNameGivesInputItself) {
  const std::string input = R"({ "z": 1,   "outbounds": [ {"protocol": "vless"} ] })";
  EXPECT_EQ(BindOutbounds(input, ""), input);
  EXPECT_FALSE(TryBindOutbounds(input, ""));
}

// The byte 0xff cannot occur in UTF-8, so the name is refused and the input is returned as is.
TEST(BindOutboundsTest, NameThatIsNotUtf8LeavesInputUnchanged) {
  const std::string input = R"({"outbounds":[{"protocol":"vless"}]})";
  EXPECT_EQ(BindOutbounds(input, "eth\xff"), input);
  EXPECT_FALSE(TryBindOutbounds(input, "eth\xff"));
}

// After binding, streamSettings must read security, sockopt, tlsSettings, so the added sockopt is
// placed by name and not appended.
TEST(BindOutboundsTest, BindsRewrittenConfigAndKeepsByteOrder) {
  const auto rewritten = RewriteConfig(
      R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"h","port":1}]},"streamSettings":{"tlsSettings":{"serverName":"h"},"security":"tls"}}]})",
      "QEL", 1500);
  ASSERT_TRUE(rewritten.ok);
  const auto bound = BindOutbounds(rewritten.config, "wlan0");
  ExpectByteOrder(nlohmann::ordered_json::parse(bound), "");
  const auto document = json::parse(bound);
  EXPECT_EQ(document["outbounds"][0]["streamSettings"]["sockopt"]["interface"], "wlan0");
  EXPECT_EQ(document["outbounds"][0]["streamSettings"]["security"], "tls");
  EXPECT_EQ(document["inbounds"][0]["tag"], "tun-in");
}

}  // namespace
}  // namespace tarn
