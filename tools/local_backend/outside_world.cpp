/*
 * Runs one HTTPS server on its own thread that answers any GET path after a jittered wait. Files
 * registered with serveFile stream out in timed pieces, a few fixed paths get canned answers, and
 * anything else gets 404. serveFile may run while requests are being served: files_ is guarded by
 * mutex_, and each file is shared, so a download in progress keeps its bytes even if the path is
 * given new ones. The constructor returns only once the server runs, and the destructor stops it
 * and joins the thread.
 */
#include "local_backend/outside_world.h"

#include <httplib.h>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace qel {
namespace {

// Pieces of 64 KiB with 25 ms between them: a 3 MiB file goes out in 48 pieces, so it takes at
// least 1.2 s of pauses.
constexpr std::size_t kPiece = 64 * 1024;
constexpr std::chrono::milliseconds kPiecePause{25};

// Some jitter around the latency, so that the ping figure moves.
void waitLikeAFarServer() {
  // Each pool thread has its own engine, so no lock is needed. The wait falls between 32 and 48
  // ms.
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> spread(-8, 8);
  std::this_thread::sleep_for(OutsideWorld::kLatency + std::chrono::milliseconds(spread(random)));
}

}  // namespace

OutsideWorld::OutsideWorld(const std::string& certificateFile, const std::string& keyFile, int port)
    : server_(std::make_unique<httplib::SSLServer>(certificateFile.c_str(), keyFile.c_str())) {
  if (!server_->is_valid()) throw std::runtime_error("outside world: the certificate does not load");
  // Enough workers for the availability check's batch beside the ping and
  // the monitor's checks; one request per connection, since an idle
  // keep-alive connection holds its worker.
  server_->new_task_queue = [] { return new httplib::ThreadPool(24); };
  server_->set_keep_alive_max_count(1);
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    waitLikeAFarServer();
    std::shared_ptr<const std::string> file;
    {
      std::lock_guard lock(mutex_);
      // Only the pointer is copied under the lock, so the streaming runs with the lock released.
      if (const auto it = files_.find(request.path); it != files_.end()) file = it->second;
    }
    if (file) {
      response.set_content_provider(file->size(), "application/octet-stream",
                                    [file](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      std::this_thread::sleep_for(kPiecePause);
                                      // The last piece ends at the file's size: for a 100 KiB
                                      // file, the second call, at offset 65536, writes the
                                      // remaining 36 KiB.
                                      const std::size_t length = std::min(kPiece, file->size() - offset);
                                      return sink.write(file->data() + offset, length);
                                    });
    } else if (request.path == "/generate_204") {
      response.status = 204;
    } else if (request.path == "/robots.txt" || request.path == "/p/robots.txt") {
      response.set_content("User-agent: *\nDisallow:\n", "text/plain");
    } else if (request.path == "/") {
      response.set_content("<!doctype html><title>local</title>", "text/html");
    } else {
      response.status = 404;
      response.set_content("not here", "text/plain");
    }
  });
  if (!server_->bind_to_port("0.0.0.0", port))
    throw std::runtime_error("outside world: cannot listen on port " + std::to_string(port));
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is a no-op until the loop runs, so the destructor waits for it.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

OutsideWorld::~OutsideWorld() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void OutsideWorld::serveFile(const std::string& path, std::string bytes) {
  std::lock_guard lock(mutex_);
  files_[path] = std::make_shared<const std::string>(std::move(bytes));
}

}  // namespace qel
