// One request and its answers over an rtnetlink socket.
#pragma once

#include <linux/netlink.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarn::os {

class RtnetlinkRequest {
 public:
  // `header` is the family header (ifinfomsg, rtmsg) that follows nlmsghdr.
  RtnetlinkRequest(uint16_t type, uint16_t flags, const void* header, std::size_t header_size);
  void AddAttribute(uint16_t type, const void* data, std::size_t size);
  nlmsghdr* message() { return reinterpret_cast<nlmsghdr*>(buffer_.data()); }

 private:
  std::vector<uint32_t> buffer_;  // words keep the netlink alignment
};

// Sends the request and hands every answer message (not errors, not the
// end of a dump) to `each`. False when the kernel refused it or the
// exchange failed.
bool RtnetlinkExchange(RtnetlinkRequest& request, const std::function<void(const nlmsghdr&)>& each);

// Walks the attributes behind the family header of `message`.
void ForEachAttribute(const nlmsghdr& message, std::size_t header_size,
                      const std::function<void(uint16_t type, const void* data, std::size_t size)>& each);

}  // namespace tarn::os
