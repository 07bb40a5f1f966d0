#include "engine/delay_probe.h"

#include <curl/curl.h>

#include "engine/url_parts.h"

namespace tarn {
namespace {

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

std::size_t DiscardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

int AbortWhenAsked(void* abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* flag = static_cast<const std::atomic<bool>*>(abort);
  return flag && flag->load() ? 1 : 0;
}

void InitCurlOnce() {
  static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)done;
}

// The bare request URL: query and fragment are not sent.
std::string RequestUrl(const UrlParts& parts) {
  const bool literal_v6 = parts.host.find(':') != std::string::npos;
  return parts.scheme + "://" + (literal_v6 ? "[" + parts.host + "]" : parts.host) + ":" +
         std::to_string(parts.port) + parts.path;
}

int32_t Measure(const std::string& url, const std::atomic<bool>* abort, const DelayOptions& options) {
  const auto parts = SplitUrl(url);
  if (!parts) return -1;
  InitCurlOnce();
  EasyHandle easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return -1;
  const long step = static_cast<long>(options.step_timeout.count());
  const std::string request = RequestUrl(*parts);
  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "QEL/1.0");
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // Resolve and connect, then send and receive: two steps each.
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 2 * step);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 4 * step);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DiscardBody);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &AbortWhenAsked);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(abort));
  if (curl_easy_perform(handle) != CURLE_OK) return -1;
  curl_off_t until_response = 0;
  if (curl_easy_getinfo(handle, CURLINFO_STARTTRANSFER_TIME_T, &until_response) != CURLE_OK) return -1;
  return static_cast<int32_t>(std::max<curl_off_t>(until_response / 1000, 1));
}

}  // namespace

int32_t MeasureDelay(const std::string& url, LogBuffer* log, const std::atomic<bool>* abort,
                     const DelayOptions& options) {
  const int32_t result = Measure(url, abort, options);
  if (log) {
    log->Add("plugin", "ping " + url + " -> " + (result < 0 ? std::string("n/a") : std::to_string(result) + "ms"));
  }
  return result;
}

PingState::~PingState() {
  shared_->abort = true;
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> lock(shared_->lock);
  const bool ended = shared_->ended.wait_for(lock, kStopWait, [this] { return !shared_->in_flight.load(); });
  lock.unlock();
  // A measurement stuck past the wait keeps its own references alive.
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void PingState::Reset() {
  std::lock_guard<std::mutex> lock(shared_->lock);
  ++shared_->generation;
  shared_->last_delay_ms.exchange(-1);
}

void PingState::StartMeasurement(const std::string& url, std::shared_ptr<LogBuffer> log) {
  if (shared_->in_flight.exchange(true)) return;
  if (thread_.joinable()) thread_.join();  // the earlier one has ended
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(shared_->lock);
    generation = shared_->generation;
  }
  try {
    thread_ = std::thread([shared = shared_, url, log = std::move(log), generation] {
      const int32_t result = MeasureDelay(url, log.get(), &shared->abort);
      {
        std::lock_guard<std::mutex> lock(shared->lock);
        // A session that ended meanwhile does not get the old session's delay.
        if (shared->generation == generation) shared->last_delay_ms.exchange(result);
        shared->in_flight.exchange(false);
      }
      shared->ended.notify_all();
    });
  } catch (const std::system_error&) {
    shared_->in_flight.exchange(false);
  }
}

}  // namespace tarn
