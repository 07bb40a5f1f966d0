/*
 * Talks to the kernel's route netlink through RtnetlinkRequest and RtnetlinkExchange. ListLinks
 * dumps every link's index and name, and ReadLinkCounters asks for one link's byte counters.
 * LinkAnnouncements keeps a socket in the link multicast group, so Wait can block until some link
 * changes and the caller then lists again.
 */
#include "engine/os/links.h"

#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "engine/os/linux/rtnetlink.h"

namespace tarn::os {

// A failed exchange gives an empty list, not the part received before the failure.
std::vector<LinkInfo> ListLinks() {
  ifinfomsg header{};
  header.ifi_family = AF_UNSPEC;
  RtnetlinkRequest request(RTM_GETLINK, NLM_F_REQUEST | NLM_F_DUMP, &header, sizeof header);
  // Only the names are wanted: the kernel leaves the statistics out.
  const uint32_t mask = RTEXT_FILTER_SKIP_STATS;
  request.AddAttribute(IFLA_EXT_MASK, &mask, sizeof mask);
  std::vector<LinkInfo> links;
  const bool ok = RtnetlinkExchange(request, [&](const nlmsghdr& message) {
    // A message too short for the ifinfomsg read below is skipped.
    if (message.nlmsg_type != RTM_NEWLINK || message.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
    LinkInfo link;
    link.index = static_cast<uint32_t>(static_cast<const ifinfomsg*>(NLMSG_DATA(&message))->ifi_index);
    ForEachAttribute(message, sizeof(ifinfomsg), [&](uint16_t type, const void* data, std::size_t size) {
      // strnlen keeps the copy inside the attribute even when the name has no terminating NUL; a
      // link without a name attribute is still listed, with an empty name.
      if (type == IFLA_IFNAME) link.name.assign(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), size));
    });
    links.push_back(std::move(link));
  });
  if (!ok) return {};
  return links;
}

std::optional<LinkCounters> ReadLinkCounters(uint32_t index) {
  if (index == 0) return std::nullopt;
  ifinfomsg header{};
  header.ifi_family = AF_UNSPEC;
  header.ifi_index = static_cast<int>(index);
  RtnetlinkRequest request(RTM_GETLINK, NLM_F_REQUEST, &header, sizeof header);
  std::optional<LinkCounters> counters;
  const bool ok = RtnetlinkExchange(request, [&](const nlmsghdr& message) {
    if (message.nlmsg_type != RTM_NEWLINK) return;
    ForEachAttribute(message, sizeof(ifinfomsg), [&](uint16_t type, const void* data, std::size_t size) {
      // A shorter attribute is skipped; memcpy reads only the struct's size and copes with the
      // attribute's alignment.
      if (type != IFLA_STATS64 || size < sizeof(rtnl_link_stats64)) return;
      rtnl_link_stats64 stats;
      std::memcpy(&stats, data, sizeof stats);
      counters = LinkCounters{stats.rx_bytes, stats.tx_bytes};
    });
  });
  // Empty also when the reply carried no 64-bit statistics.
  if (!ok) return std::nullopt;
  return counters;
}

// On a failed socket or bind fd_ stays -1; poll ignores a negative descriptor, so Wait then ends
// only by cancel or by time.
LinkAnnouncements::LinkAnnouncements()
    : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE)) {
  sockaddr_nl group{};
  group.nl_family = AF_NETLINK;
  group.nl_groups = RTMGRP_LINK;
  if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&group), sizeof group) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

LinkAnnouncements::~LinkAnnouncements() {
  if (fd_ >= 0) close(fd_);
}

LinkAnnouncements::Wake LinkAnnouncements::Wait(std::chrono::milliseconds limit, int cancel) {
  pollfd watched[2] = {{cancel, POLLIN, 0}, {fd_, POLLIN, 0}};
  // A negative limit becomes 0, an immediate check; a limit past INT_MAX milliseconds is cut to
  // INT_MAX.
  const auto timeout = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, INT_MAX);
  // An interrupted wait counts as over: the caller looks again anyway.
  if (poll(watched, 2, static_cast<int>(timeout)) <= 0) return Wake::kTimedOut;
  if (watched[0].revents != 0) return Wake::kCancelled;
  // Only that something changed matters: the caller lists the links afresh.
  // A receive queue that overflowed (ENOBUFS) is such a change as well.
  char discard[8192];
  // The socket is nonblocking, so the loop empties the whole queue and stops at EAGAIN; a burst of
  // changes wakes one Wait, not several.
  for (;;) {
    const ssize_t got = recv(fd_, discard, sizeof discard, 0);
    if (got > 0 || (got < 0 && (errno == ENOBUFS || errno == EINTR))) continue;
    return Wake::kAnnounced;
  }
}

}  // namespace tarn::os
