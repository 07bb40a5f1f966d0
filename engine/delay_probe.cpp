/*
 * Times one HTTP(S) request and reports the milliseconds until the first response byte, or -1.
 * Measure splits the URL, builds a bare request URL, sets up a curl easy handle and hands it to
 * Perform. Perform drives the handle through a multi handle and stops when the abort flag is set,
 * or when no stage time or byte count has changed for one step budget. MeasureDelay adds a log
 * line. PingState runs MeasureDelay on an engine thread that shares a Shared block with the
 * object, so the block outlives a detached thread, and a generation counter drops results that
 * began before a Reset.
 */
#include "engine/delay_probe.h"

#include <algorithm>
#include <iterator>

#include "engine/engine_thread.h"
#include "engine/os/curl_library.h"
#include "engine/url_parts.h"

namespace tarn {
namespace {

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Reports every byte as consumed, so curl keeps reading while the body is thrown away.
std::size_t DiscardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// The bare request URL: query and fragment are not sent.
std::string RequestUrl(const UrlParts& parts) {
  const bool literal_v6 = parts.host.find(':') != std::string::npos;
  return parts.scheme + "://" + (literal_v6 ? "[" + parts.host + "]" : parts.host) + ":" +
         std::to_string(parts.port) + parts.path;
}

using Clock = std::chrono::steady_clock;
using MultiHandle = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;

// What the transfer has got to: the times it reached each stage (0 until
// then) and the bytes it moved. Any change is progress.
struct Progress {
  // Stage times in microseconds, in the order listed in Of; bytes[0] is uploaded and bytes[1]
  // downloaded.
  curl_off_t stages[5] = {};
  curl_off_t bytes[2] = {};

  static Progress Of(const os::CurlLibrary& curl, CURL* handle) {
    Progress now;
    const CURLINFO stages[] = {CURLINFO_NAMELOOKUP_TIME_T, CURLINFO_CONNECT_TIME_T, CURLINFO_APPCONNECT_TIME_T,
                               CURLINFO_PRETRANSFER_TIME_T, CURLINFO_STARTTRANSFER_TIME_T};
    for (std::size_t i = 0; i < std::size(stages); ++i) curl.easy_getinfo(handle, stages[i], &now.stages[i]);
    curl.easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &now.bytes[0]);
    curl.easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &now.bytes[1]);
    return now;
  }
  // Memberwise equality, so any single changed field counts as progress in Perform.
  bool operator==(const Progress&) const = default;
};

// Runs the transfer; each stage (resolve, connect, send, receive) gets its
// own budget, so a server that goes silent costs one budget, not the sum.
CURLcode Perform(const os::CurlLibrary& curl, CURL* handle, const std::atomic<bool>* abort,
                 std::chrono::milliseconds budget) {
  MultiHandle multi(curl.multi_init(), curl.multi_cleanup);
  // A multi handle that cannot be made or attached becomes CURLE_FAILED_INIT, which Measure turns
  // into -1.
  if (!multi || curl.multi_add_handle(multi.get(), handle) != CURLM_OK) return CURLE_FAILED_INIT;
  // Caps each poll so a set abort is seen within about 100 ms even when no socket activity wakes
  // the poll.
  constexpr std::chrono::milliseconds kAbortCheck{100};
  Progress seen;
  auto last_progress = Clock::now();
  // This is the result when the loop breaks on an exhausted budget.
  CURLcode result = CURLE_OPERATION_TIMEDOUT;
  for (int running = 1;;) {
    if (curl.multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    // With nothing running, the one added handle has finished, and its done message carries the
    // transfer's own result.
    if (running == 0) {
      int left = 0;
      const CURLMsg* message = curl.multi_info_read(multi.get(), &left);
      result = message && message->msg == CURLMSG_DONE ? message->data.result : CURLE_FAILED_INIT;
      break;
    }
    if (abort && abort->load()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    const auto now = Clock::now();
    // A changed stage time or byte count restarts the budget clock.
    if (const Progress current = Progress::Of(curl, handle); !(current == seen)) {
      seen = current;
      last_progress = now;
    }
    // Budget 4000 ms with the last progress 3950 ms ago leaves 50, so the poll waits min(50, 100)
    // = 50 ms; at 4000 ms or more the loop ends with a timeout.
    const auto left = budget - std::chrono::duration_cast<std::chrono::milliseconds>(now - last_progress);
    if (left.count() <= 0) break;
    curl.multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::min(left, kAbortCheck).count()), nullptr);
  }
  // The handle is detached before the multi handle is cleaned up, so Measure can still query it
  // afterwards.
  curl.multi_remove_handle(multi.get(), handle);
  return result;
}

int32_t Measure(const std::string& url, const std::atomic<bool>* abort, const DelayOptions& options) {
  const auto parts = SplitUrl(url);
  const os::CurlLibrary* curl = os::Curl();
  // An unparsable URL and a missing curl library both give -1.
  if (!parts || curl == nullptr) return -1;
  EasyHandle easy(curl->easy_init(), curl->easy_cleanup);
  if (!easy) return -1;
  // With the default 4000 ms step, connecting may take up to 8000 ms and the whole transfer up to
  // 16000 ms.
  const long step = static_cast<long>(options.step_timeout.count());
  const std::string request = RequestUrl(*parts);
  CURL* handle = easy.get();
  curl->easy_setopt(handle, CURLOPT_URL, request.c_str());
  curl->easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl->easy_setopt(handle, CURLOPT_USERAGENT, "QEL/1.0");
  // An empty proxy together with NOPROXY "*" sends the request direct, whatever proxy the
  // environment names.
  curl->easy_setopt(handle, CURLOPT_PROXY, "");
  curl->easy_setopt(handle, CURLOPT_NOPROXY, "*");
  // Redirects are not followed, so a 3xx reply is itself the answer being timed.
  curl->easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl->easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl->easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps curl from using signals for its timeouts, since this runs off the main thread.
  curl->easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // The four stages together at most; each stage alone is bounded by Perform.
  curl->easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 2 * step);
  curl->easy_setopt(handle, CURLOPT_TIMEOUT_MS, 4 * step);
  curl->easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DiscardBody);
  // Any curl error, timeout or abort gives -1; the HTTP status is not looked at.
  if (Perform(*curl, handle, abort, options.step_timeout) != CURLE_OK) return -1;
  curl_off_t until_response = 0;
  if (curl->easy_getinfo(handle, CURLINFO_STARTTRANSFER_TIME_T, &until_response) != CURLE_OK) return -1;
  // Microseconds to milliseconds, floored at 1: 123456 gives 123, and 850 gives 0, raised to 1.
  return static_cast<int32_t>(std::max<curl_off_t>(until_response / 1000, 1));
}

}  // namespace

int32_t MeasureDelay(const std::string& url, LogBuffer* log, const std::atomic<bool>* abort,
                     const DelayOptions& options) {
  const int32_t result = Measure(url, abort, options);
  if (log) {
    // The line reads like "ping <url> -> 123ms", or "-> n/a" on failure.
    log->Add("plugin", "ping " + url + " -> " + (result < 0 ? std::string("n/a") : std::to_string(result) + "ms"));
  }
  return result;
}

PingState::~PingState() {
  // Setting abort first lets a running Perform stop within one poll interval.
  shared_->abort = true;
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> lock(shared_->lock);
  // Waits at most kStopWait; the predicate also covers a notify that came before the wait began.
  const bool ended = shared_->ended.wait_for(lock, kStopWait, [this] { return !shared_->in_flight.load(); });
  lock.unlock();
  // A measurement stuck past the wait keeps its own references alive.
  if (ended) {
    thread_.join();
  } else {
    // The thread's lambda holds its own copy of shared, so Shared stays alive after the detach.
    thread_.detach();
  }
}

void PingState::Reset() {
  std::lock_guard<std::mutex> lock(shared_->lock);
  // A running measurement now sees a different generation and drops its result; the kept value
  // goes to -1 at once.
  ++shared_->generation;
  shared_->last_delay_ms.exchange(-1);
}

void PingState::StartMeasurement(const std::string& url, std::shared_ptr<LogBuffer> log) {
  // The exchange claims the slot atomically; a second caller sees true and returns at once.
  if (shared_->in_flight.exchange(true)) return;
  // in_flight was false, so the join waits at most for that thread's final notify.
  if (thread_.joinable()) thread_.join();  // the earlier one has ended
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(shared_->lock);
    // Compared under the same lock when the thread finishes.
    generation = shared_->generation;
  }
  try {
    thread_ = StartEngineThread([shared = shared_, url, log = std::move(log), generation] {
      const int32_t result = MeasureDelay(url, log.get(), &shared->abort);
      {
        std::lock_guard<std::mutex> lock(shared->lock);
        // A session that ended meanwhile does not get the old session's delay.
        if (shared->generation == generation) shared->last_delay_ms.exchange(result);
        // Cleared under the lock, so the destructor cannot check its predicate and start waiting
        // in between and so miss the change.
        shared->in_flight.exchange(false);
      }
      shared->ended.notify_all();
    });
  } catch (const std::system_error&) {
    // No thread started: the slot is freed so a later call can try again, and the last value
    // stays.
    shared_->in_flight.exchange(false);
  }
}

}  // namespace tarn
