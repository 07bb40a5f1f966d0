#include <gtest/gtest.h>

#include <curl/curl.h>
#include <httplib.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <QByteArray>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/core/v2ray/url/share_link.h"
#include "support/event_loop/run_until.h"
#include "support/fake_backend/self_signed_cert.h"
#include "support/netns/netns.h"
#include "support/temp_dir/temp_dir.h"
#include "v2ray_process.h"

namespace qel {
namespace {

using testing::V2rayProcess;

constexpr int kServerPort = 20443;
constexpr int kHttpPort = 18080;
constexpr int kClientSocksPort = 10807;  // the parsers' fixed inbound
constexpr const char* kId = "b831381d-6324-4d53-ad4f-8cda48b30811";

std::string base64(const std::string& text) {
  return QByteArray::fromStdString(text).toBase64(QByteArray::Base64UrlEncoding).toStdString();
}

std::string at(const std::string& scheme, const std::string& userInfo, const std::string& query) {
  return scheme + "://" + userInfo + "@127.0.0.1:" + std::to_string(kServerPort) + query;
}

std::string vmess(const std::string& fields) {
  return "vmess://" + base64(R"({"add":"127.0.0.1","port":)" + std::to_string(kServerPort) +
                             R"(,"id":")" + kId + R"(","aid":0,)" + fields + "}");
}

struct InteropCase {
  std::string name;
  std::string link;
  Json serverInbound;  // protocol and settings of the server's inbound
  Json serverStream;   // its stream settings; "tls" true asks for the certificate
};

std::ostream& operator<<(std::ostream& out, const InteropCase& c) { return out << c.name; }

Json vlessServer() {
  return {{"protocol", "vless"}, {"settings", {{"clients", {{{"id", kId}}}}, {"decryption", "none"}}}};
}
Json vmessServer() {
  return {{"protocol", "vmess"}, {"settings", {{"clients", {{{"id", kId}, {"alterId", 0}}}}}}};
}
Json trojanServer() {
  return {{"protocol", "trojan"}, {"settings", {{"clients", {{{"password", "p@ss:w0rd"}}}}}}};
}
Json shadowsocksServer() {
  return {{"protocol", "shadowsocks"},
          {"settings", {{"method", "aes-256-gcm"}, {"password", "s3cr:et"}, {"network", "tcp,udp"}}}};
}

Json stream(const char* network, bool tls, Json settings = Json::object()) {
  Json s = {{"network", network}, {"tls", tls}};
  s.update(settings);
  return s;
}

std::vector<InteropCase> interopCases() {
  const std::string sni = "&sni=127.0.0.1";
  const Json ws = {{"wsSettings", {{"path", "/ws"}}}};
  const Json h2 = {{"httpSettings", {{"path", "/h2"}, {"host", {"127.0.0.1"}}}}};
  const Json kcp = {{"kcpSettings", {{"seed", "s33d"}, {"header", {{"type", "wechat-video"}}}}}};
  const Json quic = {{"quicSettings",
                      {{"security", "aes-128-gcm"}, {"key", "k1"}, {"header", {{"type", "srtp"}}}}}};
  // The server accepts only the request paths it is given.
  const Json httpHeader = {
      {"tcpSettings", {{"header", {{"type", "http"}, {"request", {{"path", {"/a", "/b"}}}}}}}}};
  return {
      {"vless_tcp", at("vless", kId, ""), vlessServer(), stream("tcp", false)},
      {"vless_tcp_tls", at("vless", kId, "?security=tls" + sni), vlessServer(),
       stream("tcp", true)},
      {"vless_ws", at("vless", kId, "?type=ws&path=%2Fws"), vlessServer(), stream("ws", false, ws)},
      {"vless_ws_tls", at("vless", kId, "?type=ws&path=/ws&security=tls" + sni), vlessServer(),
       stream("ws", true, ws)},
      {"vless_h2_tls", at("vless", kId, "?type=h2&host=127.0.0.1&path=/h2&security=tls" + sni), vlessServer(),
       stream("http", true, h2)},
      {"vless_kcp", at("vless", kId, "?type=kcp&seed=s33d&headerType=wechat-video"),
       vlessServer(), stream("kcp", false, kcp)},
      {"vless_quic", at("vless", kId, "?type=quic&quicSecurity=aes-128-gcm&key=k1&headerType=srtp"),
       vlessServer(), stream("quic", false, quic)},
      {"vmess_tcp", vmess(R"("net":"tcp","type":"none","tls":"")"), vmessServer(),
       stream("tcp", false)},
      {"vless_tcp_http_header",
       at("vless", kId, "?type=tcp&headerType=http&host=cdn.example.com&path=/a"), vlessServer(),
       stream("tcp", false, httpHeader)},
      {"vmess_tcp_http_header",
       vmess(R"("net":"tcp","type":"http","host":"cdn.example.com","path":"/a,/b")"),
       vmessServer(), stream("tcp", false, httpHeader)},
      {"vmess_ws_tls", vmess(R"("net":"ws","host":"cdn.example.com","path":"/ws","tls":"tls",)"
                             R"("sni":"127.0.0.1")"),
       vmessServer(), stream("ws", true, ws)},
      {"vmess_h2_tls", vmess(R"("net":"h2","host":"127.0.0.1","path":"/h2","tls":"tls")"),
       vmessServer(), stream("http", true, h2)},
      {"vmess_kcp", vmess(R"("net":"kcp","type":"wechat-video","path":"s33d")"), vmessServer(),
       stream("kcp", false, kcp)},
      {"vmess_quic", vmess(R"("net":"quic","type":"srtp","host":"aes-128-gcm","path":"k1")"),
       vmessServer(), stream("quic", false, quic)},
      {"trojan_tcp_tls", at("trojan", "p%40ss%3Aw0rd", "?sni=127.0.0.1"), trojanServer(),
       stream("tcp", true)},
      {"trojan_ws", at("trojan", "p%40ss%3Aw0rd", "?type=ws&path=/ws&security=none"),
       trojanServer(), stream("ws", false, ws)},
      {"trojan_kcp", at("trojan", "p%40ss%3Aw0rd", "?type=kcp&seed=s33d&headerType=wechat-video"
                                                    "&security=none"),
       trojanServer(), stream("kcp", false, kcp)},
      {"ss_base64_tcp", at("ss", base64("aes-256-gcm:s3cr:et"), ""), shadowsocksServer(),
       stream("tcp", false)},
      {"ss_percent_encoded_tcp", at("ss", "aes-256-gcm:s3cr%3Aet", ""), shadowsocksServer(),
       stream("tcp", false)},
      {"ss_ws_tls", at("ss", base64("aes-256-gcm:s3cr:et"), "?type=ws&path=/ws&security=tls" + sni),
       shadowsocksServer(), stream("ws", true, ws)},
      {"socks_credentials", at("socks", base64("user:pa:ss"), ""),
       {{"protocol", "socks"},
        {"settings", {{"auth", "password"}, {"accounts", {{{"user", "user"}, {"pass", "pa:ss"}}}}}}},
       stream("tcp", false)},
      {"socks_without_credentials", "socks://127.0.0.1:" + std::to_string(kServerPort),
       {{"protocol", "socks"}, {"settings", {{"auth", "noauth"}}}}, stream("tcp", false)},
  };
}

size_t appendBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// One GET through the client's SOCKS inbound; the body, or empty.
std::string getThroughSocks(const std::string& url) {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY,
                   ("socks5h://127.0.0.1:" + std::to_string(kClientSocksPort)).c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 3000L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return code == CURLE_OK ? body : std::string();
}

class V2rayInteropTest : public ::testing::TestWithParam<InteropCase> {
 protected:
  void SetUp() override {
    if (!qel::testing::InPrivateNetns()) GTEST_SKIP() << "needs root and a private network namespace";
    if (access(testing::kV2rayProgram, X_OK) != 0) GTEST_SKIP() << "the v2ray package is not installed";
    testing::EnsureApplication();
    server_.Get("/probe", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("reached", "text/plain");
    });
    ASSERT_TRUE(server_.bind_to_port("127.0.0.1", kHttpPort));
    http_ = std::thread([this] { server_.listen_after_bind(); });
  }
  void TearDown() override {
    server_.stop();
    if (http_.joinable()) http_.join();
  }

  std::filesystem::path write(const std::string& name, const std::string& text) {
    const auto path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  Json serverConfig(const InteropCase& c) {
    Json inbound = c.serverInbound;
    inbound["listen"] = "127.0.0.1";
    inbound["port"] = kServerPort;
    Json streamSettings = c.serverStream;
    streamSettings.erase("tls");
    if (c.serverStream["tls"].get<bool>()) {
      streamSettings["security"] = "tls";
      streamSettings["tlsSettings"] = {
          {"certificates", {{{"certificateFile", write("cert.pem", cert_.pem()).string()},
                             {"keyFile", writeKey().string()}}}}};
    }
    inbound["streamSettings"] = streamSettings;
    return {{"log", {{"loglevel", "warning"}}},
            {"inbounds", {inbound}},
            {"outbounds", {{{"protocol", "freedom"}}}}};
  }

  std::filesystem::path writeKey() {
    const auto path = dir_.path() / "key.pem";
    FILE* file = std::fopen(path.c_str(), "w");
    PEM_write_PrivateKey(file, cert_.privateKey(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
    return path;
  }

  qel::testing::TempDir dir_;
  qel::testing::SelfSignedCert cert_;
  httplib::Server server_;
  std::thread http_;
};

TEST_P(V2rayInteropTest, RequestThroughTheClientReachesTheLoopbackServer) {
  const InteropCase& c = GetParam();
  const std::string clientConfig = parseShareLink(c.link)->getFullConfiguration();
  V2rayProcess server(write("server.json", serverConfig(c).dump(2)));
  V2rayProcess client(write("client.json", clientConfig), dir_.path() / "cert.pem");
  ASSERT_TRUE(testing::WaitForTcpPort(kClientSocksPort, testing::kHangGuardMs)) << client.output();

  const std::string url = "http://127.0.0.1:" + std::to_string(kHttpPort) + "/probe";
  std::string body;
  const auto deadline = std::chrono::steady_clock::now() + testing::kHangGuard;
  while (body.empty() && std::chrono::steady_clock::now() < deadline) body = getThroughSocks(url);
  EXPECT_EQ(body, "reached") << "client config:\n"
                             << clientConfig << "\nclient:\n"
                             << client.output() << "\nserver:\n"
                             << server.output();
}

INSTANTIATE_TEST_SUITE_P(Protocols, V2rayInteropTest, ::testing::ValuesIn(interopCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qel
