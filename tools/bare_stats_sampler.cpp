// SPDX-License-Identifier: GPL-3.0-or-later
// vorn-bare-sampler: the floor vorn-trace is measured against. Every
// --interval-ms it asks the kernel for one RTM_GETSTATS dump of the 64-bit
// link counters (the dump an update pass reads) and prints "pass K", then
// one line per link: index, bytes in, bytes out, tab-separated. Nothing else:
// no names, no rows kept, no rates.
//
//   vorn-bare-sampler [--interval-ms MS] [--passes N]

#include <libmnl/libmnl.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Output {
  std::string text;
};

int OnMessage(const nlmsghdr* nlh, void* data) {
  if (nlh->nlmsg_type != RTM_NEWSTATS) return MNL_CB_OK;
  auto* out = static_cast<Output*>(data);
  const auto* ifs = static_cast<const if_stats_msg*>(mnl_nlmsg_get_payload(nlh));
  const auto* tail = static_cast<const char*>(mnl_nlmsg_get_payload_tail(nlh));
  for (auto* attr = static_cast<const nlattr*>(mnl_nlmsg_get_payload_offset(nlh, sizeof *ifs));
       mnl_attr_ok(attr, static_cast<int>(tail - reinterpret_cast<const char*>(attr)));
       attr = static_cast<const nlattr*>(mnl_attr_next(attr))) {
    if (mnl_attr_get_type(attr) != IFLA_STATS_LINK_64) continue;
    if (mnl_attr_get_payload_len(attr) < sizeof(rtnl_link_stats64)) return MNL_CB_ERROR;
    rtnl_link_stats64 s;
    std::memcpy(&s, mnl_attr_get_payload(attr), sizeof s);
    char line[80];
    const int n =
        std::snprintf(line, sizeof line, "%u\t%" PRIu64 "\t%" PRIu64 "\n", ifs->ifindex,
                      static_cast<uint64_t>(s.rx_bytes), static_cast<uint64_t>(s.tx_bytes));
    out->text.append(line, static_cast<std::size_t>(n));
  }
  return MNL_CB_OK;
}

bool Dump(mnl_socket* sock, uint32_t portid, uint32_t seq, std::vector<char>& buf, Output& out) {
  alignas(nlmsghdr) char req[MNL_NLMSG_HDRLEN + 64];
  nlmsghdr* nlh = mnl_nlmsg_put_header(req);
  nlh->nlmsg_type = RTM_GETSTATS;
  nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  nlh->nlmsg_seq = seq;
  auto* ifs = static_cast<if_stats_msg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(if_stats_msg)));
  ifs->family = AF_UNSPEC;
  ifs->filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
  if (mnl_socket_sendto(sock, nlh, nlh->nlmsg_len) < 0) return false;
  for (;;) {
    const ssize_t got = mnl_socket_recvfrom(sock, buf.data(), buf.size());
    if (got <= 0) return false;
    const int rc =
        mnl_cb_run(buf.data(), static_cast<std::size_t>(got), seq, portid, OnMessage, &out);
    if (rc == MNL_CB_STOP) return true;
    if (rc < 0) return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  long long interval = 1000, passes = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--interval-ms") == 0)
      interval = std::atoll(argv[i + 1]);
    else if (std::strcmp(argv[i], "--passes") == 0)
      passes = std::atoll(argv[i + 1]);
    else
      return std::fprintf(stderr, "usage: vorn-bare-sampler [--interval-ms MS] [--passes N]\n"), 2;
  }
  mnl_socket* sock = mnl_socket_open(NETLINK_ROUTE);
  if (!sock || mnl_socket_bind(sock, 0, MNL_SOCKET_AUTOPID) < 0) {
    std::perror("netlink");
    return 1;
  }
  // The same receive buffer as the program's reader.
  std::vector<char> buf(32 * 1024);
  Output out;
  const uint32_t portid = mnl_socket_get_portid(sock);
  for (long long pass = 1; passes == 0 || pass <= passes; ++pass) {
    std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    out.text.assign("pass ").append(std::to_string(pass)).append("\n");
    if (!Dump(sock, portid, static_cast<uint32_t>(pass), buf, out)) {
      std::fprintf(stderr, "dump failed\n");
      return 1;
    }
    std::fwrite(out.text.data(), 1, out.text.size(), stdout);
    std::fflush(stdout);
  }
  mnl_socket_close(sock);
  return 0;
}
