/*
 * Counts, through inotify on the file's folder, the create and moved-to events that name the
 * watched file; count() drains pending events without blocking and adds matches to a running
 * total.
 */
#include "support/file_rewrites/file_rewrites.h"

#include <sys/inotify.h>
#include <unistd.h>


namespace qel::testing {

FileRewrites::FileRewrites(const std::filesystem::path& file)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(file.filename().string()) {
  if (fd_ >= 0) watch_ = inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_TO | IN_CREATE);
}

FileRewrites::~FileRewrites() {
  if (fd_ >= 0) close(fd_);
}

int FileRewrites::count() {
  alignas(inotify_event) char buffer[16 * 1024];
  ssize_t got = 0;
  while (fd_ >= 0 && (got = read(fd_, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && name_ == event->name) ++count_;
      // Each record is a fixed header followed by len name bytes.
      at += ssize_t(sizeof(inotify_event) + event->len);
    }
  }
  return count_;
}

}  // namespace qel::testing
