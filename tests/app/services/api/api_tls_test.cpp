// The backend client over real TLS: a self-signed loopback server that the
// test trusts serves, and one it does not trust is a network failure.
#include "api_test_support.h"

#include <QSslCertificate>
#include <QSslConfiguration>

#include "app/services/api/api_errors.h"
#include "app/services/net/http_errors.h"
#include "fake_backend/self_signed_cert.h"

namespace qel::testing {
namespace {

class Tls : public ApiTest {
 protected:
  ApiSettings over(const FakeBackend& server) const {
    ApiSettings s = settings();
    s.defaultBaseUrl = server.url();
    return s;
  }
};

TEST_F(Tls, ATrustedCertificateServes) {
  SelfSignedCert cert;
  FakeBackend secure(cert);
  QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
  trusting.addCaCertificate(QSslCertificate(QByteArray::fromStdString(cert.pem())));
  QSslConfiguration::setDefaultConfiguration(trusting);
  ASSERT_TRUE(secure.url().starts_with("https://127.0.0.1:"));
  ApiClient client(auth, over(secure));
  EXPECT_EQ(run(client.requestEmailCode("a@b.c"))["challenge_id"], "challenge-1");
  ASSERT_EQ(secure.requests().size(), 1u);
  EXPECT_EQ(secure.requests()[0].body, R"({"email":"a@b.c"})");
}

TEST_F(Tls, AnUntrustedCertificateIsANetworkFailure) {
  SelfSignedCert stranger;
  FakeBackend secure(stranger);
  ApiClient client(auth, over(secure));
  const auto error = failureOf(client.requestEmailCode("a@b.c"));
  EXPECT_TRUE(as<SocketException>(error)) << errorText(error);
  EXPECT_TRUE(isNetworkFailure(error));
  // The handshake fails before any HTTP request, so the backend records none.
  EXPECT_TRUE(secure.requests().empty());
}

}  // namespace
}  // namespace qel::testing
