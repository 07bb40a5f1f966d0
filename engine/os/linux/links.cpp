#include "engine/os/links.h"

#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>

#include "engine/os/linux/rtnetlink.h"

namespace tarn::os {

std::vector<LinkInfo> ListLinks() {
  ifinfomsg header{};
  header.ifi_family = AF_UNSPEC;
  RtnetlinkRequest request(RTM_GETLINK, NLM_F_REQUEST | NLM_F_DUMP, &header, sizeof header);
  // Only the names are wanted: the kernel leaves the statistics out.
  const uint32_t mask = RTEXT_FILTER_SKIP_STATS;
  request.AddAttribute(IFLA_EXT_MASK, &mask, sizeof mask);
  std::vector<LinkInfo> links;
  const bool ok = RtnetlinkExchange(request, [&](const nlmsghdr& message) {
    if (message.nlmsg_type != RTM_NEWLINK || message.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
    LinkInfo link;
    link.index = static_cast<uint32_t>(static_cast<const ifinfomsg*>(NLMSG_DATA(&message))->ifi_index);
    ForEachAttribute(message, sizeof(ifinfomsg), [&](uint16_t type, const void* data, std::size_t size) {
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
      if (type != IFLA_STATS64 || size < sizeof(rtnl_link_stats64)) return;
      rtnl_link_stats64 stats;
      std::memcpy(&stats, data, sizeof stats);
      counters = LinkCounters{stats.rx_bytes, stats.tx_bytes};
    });
  });
  if (!ok) return std::nullopt;
  return counters;
}

}  // namespace tarn::os
