/*
 * Table test of SplitUrl, which gives a URL's scheme, host, port and bare path, or nothing. The
 * scheme is lowercased while the host keeps its case, and the brackets around an IPv6 host are
 * dropped. A missing port comes from the scheme, a missing path becomes "/", and the query and
 * fragment are cut. Rejected are schemes other than http and https, URLs without a scheme or a
 * host, ports above 65535, hosts over 255 characters and paths of 2048 characters.
 */
#include "engine/url_parts.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

struct UrlCase {
  std::string url;
  std::optional<UrlParts> parts;
};

TEST(SplitUrlTest, TakesSchemeHostPortAndBarePath) {
  const std::string long_host(256, 'h');
  const std::string longest_host(255, 'h');
  // One slash plus 2047 characters: a path of 2048 characters, which is rejected.
  const std::string long_path = "/" + std::string(2047, 'p');
  const UrlCase cases[] = {
      {"https://probe.example/generate_204", UrlParts{"https", "probe.example", 443, "/generate_204"}},
      {"http://127.0.0.1:8080/a/b?x=1#frag", UrlParts{"http", "127.0.0.1", 8080, "/a/b"}},
      {"http://probe.example", UrlParts{"http", "probe.example", 80, "/"}},
      {"https://[::1]:8443/p", UrlParts{"https", "::1", 8443, "/p"}},
      {"HTTPS://Probe.Example/x", UrlParts{"https", "Probe.Example", 443, "/x"}},
      {"https://" + longest_host + "/", UrlParts{"https", longest_host, 443, "/"}},
      {"https://" + long_host + "/", std::nullopt},
      {"https://h" + long_path, std::nullopt},
      {"ftp://probe.example/file", std::nullopt},
      {"probe.example/generate_204", std::nullopt},
      {"", std::nullopt},
      {"https://", std::nullopt},
      {"https://h:99999/", std::nullopt},
      {"not a url at all", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parts = SplitUrl(c.url);
    // Asserting stops the case before an empty expectation would be dereferenced.
    ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.url;
    if (!parts) continue;
    EXPECT_EQ(parts->scheme, c.parts->scheme) << c.url;
    EXPECT_EQ(parts->host, c.parts->host) << c.url;
    EXPECT_EQ(parts->port, c.parts->port) << c.url;
    EXPECT_EQ(parts->path, c.parts->path) << c.url;
  }
}

}  // namespace
}  // namespace tarn
