/*
 * Takes an http or https URL apart with curl's URL parser. It returns nothing when curl is
 * unavailable, the URL does not parse, a part is missing, or a length or port limit is broken. One
 * handle, freed by its unique_ptr on every return, is read part by part through Part, and every
 * check passes before any part moves into the result.
 */
#include "engine/url_parts.h"

#include <memory>

#include "engine/os/curl_library.h"

namespace tarn {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Copies curl's buffer into a std::string and frees it; a failed get or a null buffer gives
// nothing, so callers only see owned text.
std::optional<std::string> Part(const os::CurlLibrary& curl, CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl.url_get(url, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string value(text);
  curl.free(text);
  return value;
}

}  // namespace

std::optional<UrlParts> SplitUrl(const std::string& url) {
  const os::CurlLibrary* curl = os::Curl();
  if (curl == nullptr) return std::nullopt;
  UrlHandle handle(curl->url(), curl->url_cleanup);
  if (!handle || curl->url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  UrlParts parts;
  auto scheme = Part(*curl, handle.get(), CURLUPART_SCHEME);
  auto host = Part(*curl, handle.get(), CURLUPART_HOST);
  auto port = Part(*curl, handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = Part(*curl, handle.get(), CURLUPART_PATH);
  if (!scheme || (*scheme != "http" && *scheme != "https") || !host || !port || !path) {
    return std::nullopt;
  }
  // An IPv6 host comes back bracketed: "[::1]" becomes "::1" before the length check.
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']') {
    *host = host->substr(1, host->size() - 2);
  }
  if (host->empty() || host->size() > kMaxUrlHostLength || path->size() > kMaxUrlPathLength) {
    return std::nullopt;
  }
  const long number = std::stol(*port);
  if (number <= 0 || number > 65535) return std::nullopt;
  parts.scheme = std::move(*scheme);
  parts.host = std::move(*host);
  parts.port = static_cast<uint16_t>(number);
  parts.path = std::move(*path);
  return parts;
}

}  // namespace tarn
