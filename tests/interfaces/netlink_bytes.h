// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Builds rtnetlink reply datagrams byte by byte, so tests can hand the
// parser well-formed replies and every kind of damaged one.

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace vorn::test {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kSeq = 77;
inline constexpr uint32_t kPort = 4242;

inline void Pad(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}

// Header and payload in one buffer sized up front (growing a vector here
// trips a false -Warray-bounds of g++ 12).
inline Bytes Join(const void* head, std::size_t headLen, const Bytes& tail) {
  Bytes b(headLen + tail.size());
  std::memcpy(b.data(), head, headLen);
  if (!tail.empty()) std::memcpy(b.data() + headLen, tail.data(), tail.size());
  return b;
}

// Its bytes copied, not joined to an empty payload: the fortified memcpy
// of nothing past the end trips a false -Warray-bounds of g++ 12.
template <typename T>
Bytes Raw(const T& value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  return Bytes(bytes, bytes + sizeof value);
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  std::size_t total = 0;
  for (const auto& p : parts) total += p.size();
  Bytes out(total);
  auto at = out.begin();
  for (const auto& p : parts) at = std::copy(p.begin(), p.end(), at);
  return out;
}

// One attribute, padded to 4 bytes unless pad is false.
inline Bytes Attr(uint16_t type, const Bytes& payload, bool pad = true) {
  nlattr a{};
  a.nla_len = static_cast<uint16_t>(NLA_HDRLEN + payload.size());
  a.nla_type = type;
  Bytes b = Join(&a, sizeof a, payload);
  if (pad) Pad(b);
  return b;
}

// A string attribute with its terminating zero.
inline Bytes NameAttr(const std::string& name, uint16_t type = IFLA_IFNAME) {
  Bytes p(name.begin(), name.end());
  p.push_back(0);
  return Attr(type, p);
}

inline Bytes Stats64Attr(uint64_t rx, uint64_t tx) {
  rtnl_link_stats64 s{};
  s.rx_bytes = rx;
  s.tx_bytes = tx;
  s.rx_packets = 11;  // neighbours of the byte counters, so an off-by-one read shows
  s.tx_packets = 13;
  s.rx_errors = 17;
  return Attr(IFLA_STATS64, Raw(s));
}

inline Bytes Stats32Attr(uint32_t rx, uint32_t tx) {
  rtnl_link_stats s{};
  s.rx_bytes = rx;
  s.tx_bytes = tx;
  s.rx_packets = 11;
  s.tx_packets = 13;
  return Attr(IFLA_STATS, Raw(s));
}

inline Bytes Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return {a, b, c, d};
}

// A whole message: header, the body as given (fixed header and attributes).
inline Bytes Msg(uint16_t type, const Bytes& body, uint16_t flags = NLM_F_MULTI,
                 uint32_t seq = kSeq, uint32_t port = kPort) {
  nlmsghdr h{};
  h.nlmsg_len = static_cast<uint32_t>(NLMSG_HDRLEN + body.size());
  h.nlmsg_type = type;
  h.nlmsg_flags = flags;
  h.nlmsg_seq = seq;
  h.nlmsg_pid = port;
  return Join(&h, sizeof h, body);
}

inline Bytes LinkMsg(int index, const Bytes& attrs, uint16_t flags = NLM_F_MULTI,
                     uint32_t seq = kSeq, uint32_t port = kPort) {
  ifinfomsg ifi{};
  ifi.ifi_family = AF_UNSPEC;
  ifi.ifi_index = index;
  return Msg(RTM_NEWLINK, Cat({Raw(ifi), attrs}), flags, seq, port);
}

inline Bytes AddrMsg(uint32_t index, const Bytes& attrs, uint8_t family = AF_INET) {
  ifaddrmsg ifa{};
  ifa.ifa_family = family;
  ifa.ifa_prefixlen = 24;
  ifa.ifa_index = index;
  return Msg(RTM_NEWADDR, Cat({Raw(ifa), attrs}));
}

inline Bytes StatsMsg(uint32_t index) {
  if_stats_msg s{};
  s.ifindex = index;
  s.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
  return Msg(RTM_NEWSTATS, Join(&s, sizeof s, Attr(IFLA_STATS_LINK_64, Raw(rtnl_link_stats64{}))));
}

inline Bytes DoneMsg(int error = 0) {
  return Msg(NLMSG_DONE, Raw(error));
}

inline Bytes ErrorMsg(int error) {
  nlmsgerr e{};
  e.error = error;
  return Msg(NLMSG_ERROR, Raw(e), 0);
}

// Overwrites nlmsg_len of the message starting at offset.
inline Bytes WithMessageLength(Bytes b, uint32_t len, std::size_t offset = 0) {
  std::memcpy(b.data() + offset, &len, sizeof len);
  return b;
}

}  // namespace vorn::test
