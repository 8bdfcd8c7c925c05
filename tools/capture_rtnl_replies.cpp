// SPDX-License-Identifier: GPL-3.0-or-later
// Records the kernel's answers to the dumps the table reader asks for, one
// file per received datagram and one per message, as seeds for the reply
// parser's fuzzer:
//   capture-rtnl-replies OUTDIR
// writes OUTDIR/<dump>-<n>.bin (a whole datagram) and
// OUTDIR/<dump>-<n>-msg<m>.bin (its m-th message alone), where <dump> is
//   link-full       RTM_GETLINK, every attribute, statistics included
//   link-nostats    RTM_GETLINK with IFLA_EXT_MASK = RTEXT_FILTER_SKIP_STATS
//   addr            RTM_GETADDR for AF_INET
//   stats64         RTM_GETSTATS for IFLA_STATS_LINK_64
//   stats-nolink64  RTM_GETSTATS for IFLA_STATS_AF_SPEC alone: messages without the 64-bit set
//   stats-refused   RTM_GETSTATS for a link that does not exist: the kernel's error
// Run it in a namespace with the links worth recording (see the README).

#include <libmnl/libmnl.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

bool WriteFile(const std::string& path, const void* data, size_t len) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, len, f) == len;
  return (std::fclose(f) == 0) && ok;
}

// Sends one dump request and writes every datagram of the answer; returns
// the number of datagrams, -1 on a failure.
int Capture(const std::string& outDir, const char* tag, uint16_t type, const void* header,
            size_t headerLen, uint32_t extMask, uint16_t flags = NLM_F_DUMP) {
  mnl_socket* nl = mnl_socket_open(NETLINK_ROUTE);
  if (!nl || mnl_socket_bind(nl, 0, MNL_SOCKET_AUTOPID) < 0) {
    std::perror("netlink socket");
    return -1;
  }
  std::vector<char> buf(1 << 16);
  nlmsghdr* nlh = mnl_nlmsg_put_header(buf.data());
  nlh->nlmsg_type = type;
  nlh->nlmsg_flags = NLM_F_REQUEST | flags;
  nlh->nlmsg_seq = static_cast<uint32_t>(time(nullptr));
  std::memcpy(mnl_nlmsg_put_extra_header(nlh, headerLen), header, headerLen);
  if (extMask != 0) mnl_attr_put_u32(nlh, IFLA_EXT_MASK, extMask);
  if (mnl_socket_sendto(nl, nlh, nlh->nlmsg_len) < 0) {
    std::perror("send");
    mnl_socket_close(nl);
    return -1;
  }
  int datagrams = 0;
  for (bool done = false; !done;) {
    const ssize_t n = mnl_socket_recvfrom(nl, buf.data(), buf.size());
    if (n <= 0) {
      std::perror("receive");
      mnl_socket_close(nl);
      return -1;
    }
    const std::string base = outDir + "/" + tag + "-" + std::to_string(datagrams);
    if (!WriteFile(base + ".bin", buf.data(), static_cast<size_t>(n))) return -1;
    int m = 0;
    int left = static_cast<int>(n);
    for (const nlmsghdr* h = reinterpret_cast<const nlmsghdr*>(buf.data()); mnl_nlmsg_ok(h, left);
         h = mnl_nlmsg_next(h, &left), ++m) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) done = true;
      if (!WriteFile(base + "-msg" + std::to_string(m) + ".bin", h, h->nlmsg_len)) return -1;
    }
    ++datagrams;
  }
  mnl_socket_close(nl);
  std::printf("%s: %d datagram(s)\n", tag, datagrams);
  return datagrams;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: capture-rtnl-replies OUTDIR\n");
    return 2;
  }
  const std::string out = argv[1];
  ifinfomsg link{};
  link.ifi_family = AF_UNSPEC;
  ifaddrmsg addr{};
  addr.ifa_family = AF_INET;
  if_stats_msg stats{};
  stats.family = AF_UNSPEC;
  stats.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
  if_stats_msg other{};
  other.family = AF_UNSPEC;
  other.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_AF_SPEC);
  if_stats_msg refused{};
  refused.family = AF_UNSPEC;
  refused.ifindex = 0x7fffffff;
  refused.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
  const bool ok =
      Capture(out, "link-full", RTM_GETLINK, &link, sizeof link, 0) > 0 &&
      Capture(out, "link-nostats", RTM_GETLINK, &link, sizeof link, RTEXT_FILTER_SKIP_STATS) > 0 &&
      Capture(out, "addr", RTM_GETADDR, &addr, sizeof addr, 0) > 0 &&
      Capture(out, "stats64", RTM_GETSTATS, &stats, sizeof stats, 0) > 0 &&
      Capture(out, "stats-nolink64", RTM_GETSTATS, &other, sizeof other, 0) > 0 &&
      Capture(out, "stats-refused", RTM_GETSTATS, &refused, sizeof refused, 0, 0) > 0;
  return ok ? 0 : 1;
}
