// Network links as the kernel lists them. A link's index stands for both the
// adapter identity and the interface index of the socket calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn::os {

struct LinkInfo {
  uint32_t index = 0;
  std::string name;
};

// In the kernel's order; empty on any failure.
std::vector<LinkInfo> ListLinks();

struct LinkCounters {
  uint64_t inbound_octets = 0;
  uint64_t outbound_octets = 0;
};

// The link's 64-bit byte counters; nothing when it cannot be read.
std::optional<LinkCounters> ReadLinkCounters(uint32_t index);

// The kernel's announcements of links that appear, change or go, from the
// moment the object is made. Without them (the subscription failed) every
// wait simply lasts its time.
class LinkAnnouncements {
 public:
  LinkAnnouncements();
  LinkAnnouncements(const LinkAnnouncements&) = delete;
  LinkAnnouncements& operator=(const LinkAnnouncements&) = delete;
  ~LinkAnnouncements();

  enum class Wake { kAnnounced, kTimedOut, kCancelled };
  // Waits up to `limit` for announcements (those not yet taken by an
  // earlier wait count at once) and takes them all; a `cancel` descriptor
  // (ignored when negative) that becomes readable ends the wait too.
  Wake Wait(std::chrono::milliseconds limit, int cancel);

 private:
  int fd_ = -1;
};

}  // namespace tarn::os
