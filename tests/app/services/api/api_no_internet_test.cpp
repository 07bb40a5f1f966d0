// "No internet" for real: the test process moves into a network namespace
// of its own where only loopback exists, before any thread starts, so every
// socket of the process (Qt's network thread included) lives there.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "api_test_support.h"
#include "app/services/api/api_exceptions.h"
#include "app/services/api/connection_kinds.h"

namespace qel::testing {
namespace {

bool bringLoopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return ok;
}

TEST(NoInternet, ACallEndsInNoInternetWithoutProbingAMirror) {
  if (::unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no private network namespace: " << std::strerror(errno);
  ASSERT_TRUE(bringLoopbackUp());
  EnsureApplication();
  AppInfo::init();
  ASSERT_TRUE(currentConnectionKinds().empty());

  TempDir root;
  storage_paths::setRoot(QString::fromStdString(root.path().string()));
  FakeBackend backend;
  RefusedPort dead;
  BackendAddressStore(Preferences::instance()).saveMirrorsFrom(Json::parse(
      R"({"mirrors":{"regular_urls":[")" + backend.url("/m1") + R"("],"whitelist_urls":[")" + backend.url("/w1") +
      R"("]}})"));
  QelAuthProvider auth;
  ApiSettings settings;
  settings.defaultBaseUrl = dead.url();
  {
    ApiClient client(auth, settings);
    EXPECT_TRUE(as<NoInternetException>(failureOf(client.requestEmailCode("a@b.c"))));
    EXPECT_EQ(client.connectivity().value(), ApiConnectivityState::noInternet);
    EXPECT_EQ(client.baseUrl(), dead.url());
  }
  Settle();
  EXPECT_TRUE(backend.requests().empty());
  storage_paths::setRoot(QString());
}

}  // namespace
}  // namespace qel::testing
