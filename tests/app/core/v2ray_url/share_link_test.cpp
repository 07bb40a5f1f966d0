#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/core/v2ray/url/shadowsocks.h"
#include "app/core/v2ray/url/share_link.h"
#include "app/core/v2ray/url/socks.h"
#include "app/core/v2ray/url/trojan.h"
#include "app/core/v2ray/url/vmess.h"
#include "link_builders.h"

namespace qel {
namespace {

using testing::base64;
using testing::vmessLink;

constexpr const char* kId = "b831381d-6324-4d53-ad4f-8cda48b30811";

struct GoldenCase {
  std::string name;
  std::string link;
};

std::ostream& operator<<(std::ostream& out, const GoldenCase& c) { return out << c.name; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<GoldenCase> goldenCases() {
  const std::string vless = std::string("vless://") + kId + "@vl.example.com:8443";
  return {
      {"vless_plain", vless},
      {"vless_tcp_http", vless + "?type=tcp&headerType=http&host=a.example.com,b.example.com"
                                 "&path=/x,/y"},
      {"vless_tcp_http_defaults", vless + "?type=tcp&headerType=http"},
      {"vless_tcp_http_both_empty", vless + "?type=tcp&headerType=http&host=&path="},
      {"vless_ws_tls", vless + "?type=ws&security=tls&path=%2Fws%3Fed%3D2048&host=cdn.example.com"},
      {"vless_ws_no_path", vless + "?type=ws"},
      {"vless_h2_tls_no_path", vless + "?type=h2&security=tls"},
      {"vless_http_hosts", vless + "?type=http&host=a.example.com,b.example.com&path=/h2"},
      {"vless_kcp_seed", vless + "?type=kcp&headerType=wechat-video&seed=secretseed"},
      {"vless_kcp_empty_seed", vless + "?type=kcp&seed="},
      {"vless_quic", vless + "?type=quic&quicSecurity=aes-128-gcm&key=k1&headerType=srtp"},
      {"vless_grpc_multi_tls", vless + "?type=grpc&serviceName=svc&mode=multi&security=tls"
                                       "&sni=grpc.example.com&alpn=h2,http/1.1&fp=chrome"},
      {"vless_reality_vision",
       vless + "?type=tcp&security=reality&pbk=SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc"
               "&sid=6ba85179e30d4fc2&fp=chrome&sni=www.example.org&spx=%2F&flow=xtls-rprx-vision"
               "&encryption=none#Reality%20node"},
      {"vless_unknown_transport", vless + "?type=xhttp&path=/x"},
      {"vless_ipv6_form_decoding", std::string("vless://") + kId +
                                       "@[2001:db8::1]?type=ws&path=/p+q%2Br&host=h.example.com"},
      {"vmess_ws_tls_sni", vmessLink(R"({"v":"2","ps":"node","add":"vm.example.com","port":"443",)"
                                     R"("id":"0d4a0bb8-2a70-4b52-9b7e-3b1fd2a0c1aa","aid":"0",)"
                                     R"("scy":"","net":"ws","type":"none","host":"vm.example.com",)"
                                     R"("path":"/vm","tls":"tls","sni":"sni.example.com",)"
                                     R"("alpn":"h2,http/1.1","fp":"chrome"})")},
      {"vmess_tcp_plain_integers",
       vmessLink(R"({"add":"192.0.2.7","port":10086,"id":"0d4a0bb8-2a70-4b52-9b7e-3b1fd2a0c1aa",)"
                 R"("aid":2,"scy":"aes-128-gcm","net":"tcp","type":"none","tls":""})")},
      {"vmess_tcp_http", vmessLink(R"({"add":"vm.example.com","port":"80","id":"u","net":"tcp",)"
                                   R"("type":"http","host":"a.example.com","path":"/p"})")},
      {"vmess_kcp", vmessLink(R"({"add":"vm.example.com","port":"1443","id":"u","net":"kcp",)"
                              R"("type":"dtls","path":"kcpseed"})")},
      {"vmess_quic", vmessLink(R"({"add":"vm.example.com","port":"1443","id":"u","net":"quic",)"
                               R"("type":"wireguard","host":"chacha20-poly1305","path":"qkey"})")},
      {"vmess_h2_tls", vmessLink(R"({"add":"vm.example.com","port":"443","id":"u","net":"h2",)"
                                 R"("host":"h2.example.com","path":"/h2","tls":"tls"})")},
      {"vmess_grpc_tls", vmessLink(R"({"add":"vm.example.com","port":"443","id":"u","net":"grpc",)"
                                   R"("type":"multi","host":"g.example.com","path":"gsvc",)"
                                   R"("tls":"tls","fp":""})")},
      {"trojan_no_query", "trojan://p%40ss%3Aword@tr.example.com"},
      {"trojan_ws_flow", "trojan://pw@tr.example.com:443?type=ws&path=/t&host=t.example.com"
                         "&sni=s.example.com&flow=xtls-rprx-direct"},
      {"trojan_grpc_reality", "trojan://pw@tr.example.com:443?type=grpc&serviceName=tg"
                              "&security=reality&sni=www.example.org"},
      {"ss_base64", "ss://" + base64("chacha20-ietf-poly1305:pa:ss", true, false) +
                        "@ss.example.com:8388#Node"},
      {"ss_percent_encoded", "ss://2022-blake3-aes-128-gcm:YctPZ6U7xPPcU%2Bgp3u%2BOWA%3D%3D"
                             "@ss.example.com:8388"},
      {"ss_undecodable", "ss://!!!@ss.example.com"},
      {"ss_ws_tls", "ss://" + base64("aes-256-gcm:secret") +
                        "@ss.example.com:443?type=ws&security=tls&host=ws.example.com&path=/s"},
      {"socks_credentials", "socks://" + base64("user:pa:ss") + "@so.example.com:1080"},
      {"socks_without_credentials", "socks://so.example.com:1080"},
  };
}

class ShareLinkGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(ShareLinkGoldenTest, GivesTheRecordedConfiguration) {
  const GoldenCase& c = GetParam();
  const std::string actual = parseShareLink(c.link)->getFullConfiguration();
  const std::string path = std::string(QEL_GOLDEN_DIR) + "/" + c.name + ".json";
  if (std::getenv("QEL_UPDATE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << actual;
  EXPECT_EQ(actual, readFile(path)) << c.link;
}

INSTANTIATE_TEST_SUITE_P(Links, ShareLinkGoldenTest, ::testing::ValuesIn(goldenCases()),
                         [](const auto& info) { return info.param.name; });

struct ErrorCase {
  std::string name;
  std::string link;
  std::string message;
};

std::ostream& operator<<(std::ostream& out, const ErrorCase& c) { return out << c.name; }

std::vector<ErrorCase> errorCases() {
  const std::string invalid = "url is invalid";
  return {
      {"other_scheme", "http://example.com", invalid},
      {"no_scheme", "example.com", invalid},
      {"empty", "", invalid},
      {"capital_scheme", std::string("VLESS://") + kId + "@example.com", invalid},
      {"capital_vmess", "VMESS://" + base64(R"({"net":"tcp"})"), invalid},
      {"port_too_large", "vless://id@example.com:65536", invalid},
      {"port_not_digits", "vless://id@example.com:44x", invalid},
      {"bad_ipv6", "trojan://pw@[zz::1]:443", invalid},
      {"unclosed_ipv6", "trojan://pw@[::1:443", invalid},
      {"space_in_host", "vless://id@exa mple.com:443", invalid},
      {"broken_escape", "vless://id@example.com?path=%zz", invalid},
      {"escape_not_utf8", "vless://id@example.com?path=%FF", invalid},
      {"control_character", "ss://" + base64("a:b") + "@example.com?x=\x01", invalid},
      {"trojan_password_not_utf8", "trojan://pa%C3ss@example.com", invalid},
      {"link_not_utf8", "socks://example.com#\xC3", invalid},
      {"vmess_not_base64", "vmess://!!!!", invalid},
      {"vmess_not_json", "vmess://" + base64("{net"), invalid},
      {"vmess_not_object", vmessLink("[1,2]"), invalid},
      {"vmess_not_utf8", "vmess://" + base64("{\"net\":\"\xFF\"}"), invalid},
      {"vmess_net_missing", vmessLink(R"({"add":"example.com"})"),
       "vmess field \"net\" is not a text"},
      {"vmess_net_number", vmessLink(R"({"net":5})"), "vmess field \"net\" is not a text"},
      {"vmess_host_number", vmessLink(R"({"net":"ws","host":5})"),
       "vmess field \"host\" is not a text"},
      {"vmess_id_list", vmessLink(R"({"net":"ws","id":[]})"), "vmess field \"id\" is not a text"},
      {"vmess_port_real", vmessLink(R"({"net":"tcp","port":1.5})"),
       "vmess field \"port\" is neither a text nor an integer"},
      {"vmess_aid_huge", vmessLink(R"({"net":"tcp","aid":18446744073709551615})"),
       "vmess field \"aid\" is neither a text nor an integer"},
      {"socks_unpadded", "socks://" + base64("user:pass1", false, false) + "@example.com",
       "socks credentials are not base64"},
      {"socks_plain_text", "socks://user:pass@example.com", "socks credentials are not base64"},
      {"socks_no_colon", "socks://" + base64("user") + "@example.com",
       "socks credentials have no ':'"},
      {"socks_not_utf8", "socks://" + base64("u:\xFF", true) + "@example.com",
       "socks credentials are not UTF-8"},
  };
}

class ShareLinkErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ShareLinkErrorTest, FailsWithItsMessage) {
  const ErrorCase& c = GetParam();
  try {
    parseShareLink(c.link);
    FAIL() << "parsed " << c.link;
  } catch (const std::exception& error) {
    EXPECT_EQ(error.what(), c.message);
    EXPECT_EQ(dynamic_cast<const InvalidUrlError*>(&error) != nullptr,
              c.message == "url is invalid");
  }
}

INSTANTIATE_TEST_SUITE_P(Links, ShareLinkErrorTest, ::testing::ValuesIn(errorCases()),
                         [](const auto& info) { return info.param.name; });

Json outbound(const std::string& link) {
  return Json::parse(parseShareLink(link)->getFullConfiguration())["outbounds"][0];
}

TEST(ShareLinkTest, VmessPayloadTwoShortOfAGroupIsPadded) {
  std::string json = R"({"net":"tcp","add":"a.example.com"})";
  while (json.size() % 3 != 1) json.insert(json.size() - 1, " ");
  const std::string payload = base64(json, false, false);
  ASSERT_EQ(payload.size() % 4, 2u);
  EXPECT_EQ(outbound("vmess://" + payload)["settings"]["vnext"][0]["address"], "a.example.com");
}

TEST(ShareLinkTest, VmessReadsTextNumbersAndDefaults) {
  const Json user = outbound(vmessLink(R"({"net":"tcp","aid":"0","scy":"","port":"2053"})"));
  const Json& server = user["settings"]["vnext"][0];
  EXPECT_EQ(server["port"], 2053);
  EXPECT_EQ(server["users"][0]["alterId"], 0);
  EXPECT_EQ(server["users"][0]["security"], "auto");
  EXPECT_EQ(outbound(vmessLink(R"({"net":"tcp","port":"x1"})"))["settings"]["vnext"][0]["port"],
            443);
}

TEST(ShareLinkTest, VmessUsesTlsOnlyWhenTheLinkAsksForIt) {
  for (const char* tls : {R"("tls":"")", R"("tls":"none")", R"("ps":"no tls key")"}) {
    const Json stream = outbound(vmessLink(std::string(R"({"net":"ws",)") + tls + "}"))
                            ["streamSettings"];
    EXPECT_EQ(stream["security"], "") << tls;
    EXPECT_FALSE(stream.contains("tlsSettings")) << tls;
  }
  const Json stream =
      outbound(vmessLink(R"({"net":"ws","host":"h.example.com","tls":"tls"})"))["streamSettings"];
  EXPECT_EQ(stream["tlsSettings"]["serverName"], "h.example.com");
}

TEST(ShareLinkTest, ShadowsocksSplitsAtTheFirstColon) {
  for (bool urlSafe : {false, true}) {
    const auto link = parseShareLink("ss://" + base64("aes-128-gcm:a:b?c>", urlSafe) +
                                     "@example.com:8388");
    const auto& ss = dynamic_cast<const ShadowSocksURL&>(*link);
    EXPECT_EQ(ss.method, "aes-128-gcm");
    EXPECT_EQ(ss.password, "a:b?c>");
  }
  const auto whole = parseShareLink("ss://" + base64("justmethod") + "@example.com");
  EXPECT_EQ(dynamic_cast<const ShadowSocksURL&>(*whole).method, "justmethod");
  EXPECT_EQ(dynamic_cast<const ShadowSocksURL&>(*whole).password, "");
}

TEST(ShareLinkTest, TrojanFlowAndDecodedPassword) {
  const auto link = parseShareLink("trojan://a%2Bb+c@example.com?flow=xtls-rprx-origin");
  const auto& trojan = dynamic_cast<const TrojanURL&>(*link);
  EXPECT_EQ(trojan.flow, "xtls-rprx-origin");
  EXPECT_EQ(trojan.outbound1()["settings"]["servers"][0]["password"], "a+b+c");
}

TEST(ShareLinkTest, SocksWithoutCredentialsHasNoUsers) {
  const auto link = parseShareLink("socks://example.com");
  const auto& socks = dynamic_cast<const SocksURL&>(*link);
  EXPECT_FALSE(socks.username.has_value());
  EXPECT_FALSE(outbound("socks://example.com")["settings"]["servers"][0].contains("users"));
}

TEST(ShareLinkTest, RemoveNullsDropsEmptyContainersButKeepsFalsyValues) {
  const Json value = Json::parse(R"({"a":null,"b":[null,{}],"c":{"d":[]},"e":"","f":0,)"
                                 R"("g":false,"h":[null,1]})");
  EXPECT_EQ(V2RayURL::removeNulls(value)->dump(), R"({"e":"","f":0,"g":false,"h":[1]})");
  EXPECT_FALSE(V2RayURL::removeNulls(Json::parse(R"({"a":{"b":null}})")).has_value());
}

TEST(ShareLinkTest, FullConfigurationKeepsNullsUntilOutput) {
  const auto link = parseShareLink("socks://example.com");
  const Json full = link->fullConfiguration();
  EXPECT_TRUE(full["inbounds"][0]["allocate"].is_null());
  EXPECT_TRUE(full["inbounds"][0].contains("allocate"));
}

}  // namespace
}  // namespace qel
