/*
 * Builds rtnetlink requests in word-aligned buffers and runs each over a fresh NETLINK_ROUTE
 * socket, reading answers until the kernel ends the exchange. A request is made with its family
 * header, may gain attributes, and is then passed to RtnetlinkExchange, which stamps a sequence
 * number and asks for an acknowledgement. ForEachAttribute walks the attributes of one answer.
 */
#include "engine/os/linux/rtnetlink.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace tarn::os {
namespace {

// A datagram bigger than this arrives truncated and fails the exchange.
constexpr std::size_t kReceiveBufferSize = 64 * 1024;

// Shared by all threads, so concurrent exchanges tag their requests with distinct numbers.
std::atomic<uint32_t> next_sequence{1};

class Socket {
 public:
  Socket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

RtnetlinkRequest::RtnetlinkRequest(uint16_t type, uint16_t flags, const void* header,
                                   std::size_t header_size) {
  const std::size_t length = NLMSG_LENGTH(header_size);
  // Rounded up to whole words: a 12-byte rtmsg gives nlmsg_len 28 and 7 zeroed words.
  buffer_.assign((NLMSG_ALIGN(length) + 3) / 4, 0);
  nlmsghdr* head = message();
  head->nlmsg_len = static_cast<uint32_t>(length);
  head->nlmsg_type = type;
  head->nlmsg_flags = flags;
  std::memcpy(NLMSG_DATA(head), header, header_size);
}

void RtnetlinkRequest::AddAttribute(uint16_t type, const void* data, std::size_t size) {
  // An attribute starts at the aligned end of the message so far. For example, a 4-byte RTA_DST
  // after 28 bytes sits at offset 28 and makes nlmsg_len 36.
  const std::size_t offset = NLMSG_ALIGN(message()->nlmsg_len);
  const std::size_t length = RTA_LENGTH(size);
  buffer_.resize((offset + RTA_ALIGN(length) + 3) / 4, 0);
  // Taken after the resize, which may move the buffer.
  auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(buffer_.data()) + offset);
  attribute->rta_type = type;
  attribute->rta_len = static_cast<uint16_t>(length);
  std::memcpy(RTA_DATA(attribute), data, size);
  message()->nlmsg_len = static_cast<uint32_t>(offset + RTA_ALIGN(length));
}

bool RtnetlinkExchange(RtnetlinkRequest& request,
                       const std::function<void(const nlmsghdr&)>& each) {
  Socket socket;
  if (socket.fd() < 0) return false;
  nlmsghdr* head = request.message();
  head->nlmsg_seq = next_sequence.fetch_add(1);
  // With NLM_F_ACK, even a request with no data answer ends in an acknowledgement, so the loop
  // always has an end to wait for.
  head->nlmsg_flags |= NLM_F_ACK;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(socket.fd(), head, head->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) != static_cast<ssize_t>(head->nlmsg_len)) {
    return false;
  }
  std::vector<uint32_t> buffer(kReceiveBufferSize / 4);
  for (;;) {
    iovec io{buffer.data(), kReceiveBufferSize};
    sockaddr_nl from{};
    msghdr envelope{};
    envelope.msg_name = &from;
    envelope.msg_namelen = sizeof from;
    envelope.msg_iov = &io;
    envelope.msg_iovlen = 1;
    const ssize_t received = recvmsg(socket.fd(), &envelope, 0);
    if (received < 0 && errno == EINTR) continue;
    // A truncated datagram, or one not from the kernel (whose port id is 0), fails the exchange.
    if (received <= 0 || (envelope.msg_flags & MSG_TRUNC) || from.nl_pid != 0) return false;
    int remaining = static_cast<int>(received);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, remaining);
         message = NLMSG_NEXT(message, remaining)) {
      if (message->nlmsg_seq != head->nlmsg_seq) continue;
      // NLMSG_DONE ends a dump; anything after it in the datagram is not read.
      if (message->nlmsg_type == NLMSG_DONE) return true;
      if (message->nlmsg_type == NLMSG_ERROR) {
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return false;
        // An error of 0 is the acknowledgement that ends a plain request.
        return static_cast<const nlmsgerr*>(NLMSG_DATA(message))->error == 0;
      }
      each(*message);
    }
  }
}

void ForEachAttribute(const nlmsghdr& message, std::size_t header_size,
                      const std::function<void(uint16_t, const void*, std::size_t)>& each) {
  if (message.nlmsg_len < NLMSG_LENGTH(header_size)) return;
  // For an rtmsg, the attributes start 12 bytes into the payload, and RTA_OK stops at a truncated
  // attribute.
  int remaining = static_cast<int>(message.nlmsg_len - NLMSG_LENGTH(header_size));
  const auto* base = static_cast<const char*>(NLMSG_DATA(&message)) + NLMSG_ALIGN(header_size);
  for (auto* attribute = reinterpret_cast<const rtattr*>(base); RTA_OK(attribute, remaining);
       attribute = RTA_NEXT(attribute, remaining)) {
    each(attribute->rta_type, RTA_DATA(attribute), RTA_PAYLOAD(attribute));
  }
}

}  // namespace tarn::os
