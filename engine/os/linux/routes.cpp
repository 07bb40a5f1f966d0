/*
 * Reads and edits the kernel's routes over rtnetlink, using the helpers of rtnetlink.h.
 * ReadIpv4Routes dumps unicast IPv4 routes of the main table, and BestRouteInterface asks which
 * interface one address would leave by. DeleteRoutesOfInterface dumps both families and deletes
 * each main-table route whose output interface matches.
 */
#include "engine/os/routes.h"

#include <arpa/inet.h>
#include <linux/rtnetlink.h>

#include <cstring>

#include "engine/os/linux/rtnetlink.h"

namespace tarn::os {
namespace {

uint32_t ReadU32(const void* data) {
  uint32_t value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

// The interface of a multipath route: its first next hop's.
uint32_t FirstNextHopInterface(const void* data, std::size_t size) {
  // A next hop too short to read gives 0, which callers treat as no interface.
  if (size < sizeof(rtnexthop)) return 0;
  rtnexthop hop;
  std::memcpy(&hop, data, sizeof hop);
  return static_cast<uint32_t>(hop.rtnh_ifindex);
}

}  // namespace

std::vector<Ipv4Route> ReadIpv4Routes() {
  rtmsg header{};
  header.rtm_family = AF_INET;
  RtnetlinkRequest request(RTM_GETROUTE, NLM_F_REQUEST | NLM_F_DUMP, &header, sizeof header);
  std::vector<Ipv4Route> routes;
  const bool ok = RtnetlinkExchange(request, [&](const nlmsghdr& message) {
    if (message.nlmsg_type != RTM_NEWROUTE || message.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
    const auto* info = static_cast<const rtmsg*>(NLMSG_DATA(&message));
    if (info->rtm_family != AF_INET || info->rtm_type != RTN_UNICAST) return;
    // The header's 8-bit table field is the default; an RTA_TABLE attribute carries the full id
    // and overrides it.
    uint32_t table = info->rtm_table;
    Ipv4Route route;
    route.prefix_length = info->rtm_dst_len;
    ForEachAttribute(message, sizeof(rtmsg), [&](uint16_t type, const void* data, std::size_t size) {
      // Attributes shorter than 4 bytes are skipped, except RTA_MULTIPATH, whose size
      // FirstNextHopInterface checks.
      if (size < sizeof(uint32_t) && type != RTA_MULTIPATH) return;
      switch (type) {
        case RTA_TABLE: table = ReadU32(data); break;
        case RTA_DST: route.destination = ntohl(ReadU32(data)); break;
        case RTA_PRIORITY: route.metric = ReadU32(data); break;
        case RTA_OIF: route.interface_index = ReadU32(data); break;
        case RTA_MULTIPATH:
          // RTA_OIF wins whatever the attribute order: it overwrites a next hop's interface, and a
          // later multipath is ignored once one is set.
          if (route.interface_index == 0) route.interface_index = FirstNextHopInterface(data, size);
          break;
        default: break;
      }
    });
    if (table == RT_TABLE_MAIN && route.interface_index != 0) routes.push_back(route);
  });
  // A failed dump yields an empty list, never a partial one.
  if (!ok) return {};
  return routes;
}

std::optional<uint32_t> BestRouteInterface(uint32_t target) {
  rtmsg header{};
  header.rtm_family = AF_INET;
  // A /32 destination without the dump flag makes the kernel look up the route for this one
  // address.
  header.rtm_dst_len = 32;
  RtnetlinkRequest request(RTM_GETROUTE, NLM_F_REQUEST, &header, sizeof header);
  const uint32_t destination = htonl(target);
  request.AddAttribute(RTA_DST, &destination, sizeof destination);
  std::optional<uint32_t> interface_index;
  const bool ok = RtnetlinkExchange(request, [&](const nlmsghdr& message) {
    if (message.nlmsg_type != RTM_NEWROUTE) return;
    ForEachAttribute(message, sizeof(rtmsg), [&](uint16_t type, const void* data, std::size_t size) {
      if (type == RTA_OIF && size >= sizeof(uint32_t)) interface_index = ReadU32(data);
    });
  });
  // Interface 0 counts as no answer.
  if (!ok || !interface_index || *interface_index == 0) return std::nullopt;
  return interface_index;
}

int DeleteRoutesOfInterface(uint32_t interface_index) {
  if (interface_index == 0) return 0;
  // Matches are copied, and deleted only after both dumps finish.
  std::vector<std::vector<char>> doomed;
  for (const uint8_t family : {AF_INET, AF_INET6}) {
    rtmsg header{};
    header.rtm_family = family;
    RtnetlinkRequest request(RTM_GETROUTE, NLM_F_REQUEST | NLM_F_DUMP, &header, sizeof header);
    RtnetlinkExchange(request, [&](const nlmsghdr& message) {
      if (message.nlmsg_type != RTM_NEWROUTE || message.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
      uint32_t table = static_cast<const rtmsg*>(NLMSG_DATA(&message))->rtm_table;
      uint32_t oif = 0;
      ForEachAttribute(message, sizeof(rtmsg), [&](uint16_t type, const void* data, std::size_t size) {
        if (size < sizeof(uint32_t)) return;
        if (type == RTA_TABLE) table = ReadU32(data);
        if (type == RTA_OIF) oif = ReadU32(data);
      });
      if (table != RT_TABLE_MAIN || oif != interface_index) return;
      const auto* payload = static_cast<const char*>(NLMSG_DATA(&message));
      // The copy is the rtmsg and its attributes without the netlink header, ready to be the body
      // of the delete.
      doomed.emplace_back(payload, payload + (message.nlmsg_len - NLMSG_HDRLEN));
    });
  }
  int deleted = 0;
  // The route exactly as the kernel described it names the one to delete.
  for (const auto& route : doomed) {
    RtnetlinkRequest request(RTM_DELROUTE, NLM_F_REQUEST, route.data(), route.size());
    // A route that is gone by now fails its delete and is not counted.
    if (RtnetlinkExchange(request, [](const nlmsghdr&) {})) ++deleted;
  }
  return deleted;
}

}  // namespace tarn::os
