// SPDX-License-Identifier: GPL-3.0-or-later
#include "interfaces/linux/link_identity.h"

#include <libmnl/libmnl.h>
#include <linux/ethtool.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace vorn {

namespace {

// Asks the kernel about one link by two routes and gathers the answers in one LinkIdentity. An
// rtnetlink request goes by index, and libmnl hands its reply down from OnLink to OnAttr and, for
// the nested link info, to OnInfo; two ioctls then go by name for wireless and speed. The
// constructor opens a socket for each route and either may fail to open, in which case the fields
// of that route keep their defaults.
void TakeBytes(const nlattr* a, std::vector<uint8_t>& into) {
  const auto* p = static_cast<const uint8_t*>(mnl_attr_get_payload(a));
  into.assign(p, p + mnl_attr_get_payload_len(a));
}

int OnInfo(const nlattr* a, void* data) {
  if (mnl_attr_get_type(a) == IFLA_INFO_KIND && mnl_attr_validate(a, MNL_TYPE_STRING) >= 0)
    static_cast<LinkIdentity*>(data)->infoKind = mnl_attr_get_str(a);
  return MNL_CB_OK;
}

int OnAttr(const nlattr* a, void* data) {
  auto* id = static_cast<LinkIdentity*>(data);
  switch (mnl_attr_get_type(a)) {
    case IFLA_PERM_ADDRESS:
      TakeBytes(a, id->permAddress);
      break;
    case IFLA_ADDRESS:
      TakeBytes(a, id->address);
      break;
    case IFLA_LINKINFO:
      if (mnl_attr_validate(a, MNL_TYPE_NESTED) >= 0) mnl_attr_parse_nested(a, OnInfo, id);
      break;
    default:
      break;
  }
  return MNL_CB_OK;
}

int OnLink(const nlmsghdr* nlh, void* data) {
  // An error reply does not get this far, as mnl_cb_run stops at it, so known stays false for an
  // index the kernel refuses.
  if (nlh->nlmsg_type != RTM_NEWLINK || nlh->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
    return MNL_CB_OK;
  auto* id = static_cast<LinkIdentity*>(data);
  const auto* ifi = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(nlh));
  id->known = true;
  id->type = ifi->ifi_type;
  mnl_attr_parse(nlh, sizeof(ifinfomsg), OnAttr, id);
  return MNL_CB_OK;
}

}  // namespace

LinkIdentityReader::LinkIdentityReader() {
  socket_ = mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC);
  if (socket_ && mnl_socket_bind(socket_, 0, MNL_SOCKET_AUTOPID) < 0) {
    // Dropped when the bind fails, so that Read has only the pointer to test.
    mnl_socket_close(socket_);
    socket_ = nullptr;
  }
  ioctlFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

LinkIdentityReader::~LinkIdentityReader() {
  if (socket_) mnl_socket_close(socket_);
  if (ioctlFd_ >= 0) close(ioctlFd_);
}

LinkIdentity LinkIdentityReader::Read(uint32_t index, std::string_view name) {
  LinkIdentity id;
  if (socket_) {
    alignas(nlmsghdr) char req[256] = {};
    nlmsghdr* nlh = mnl_nlmsg_put_header(req);
    nlh->nlmsg_type = RTM_GETLINK;
    // Without the dump flag the kernel answers for this one index, so a single receive is enough.
    nlh->nlmsg_flags = NLM_F_REQUEST;
    // mnl_cb_run checks the reply against this number, so an answer to an earlier request is not
    // taken for this one.
    nlh->nlmsg_seq = ++seq_;
    auto* ifi = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(ifinfomsg)));
    ifi->ifi_family = AF_UNSPEC;
    ifi->ifi_index = static_cast<int>(index);
    mnl_attr_put_u32(nlh, IFLA_EXT_MASK, RTEXT_FILTER_SKIP_STATS);
    if (mnl_socket_sendto(socket_, nlh, nlh->nlmsg_len) >= 0) {
      auto buf = std::make_unique<char[]>(MNL_SOCKET_BUFFER_SIZE * 4);
      const ssize_t n = mnl_socket_recvfrom(socket_, buf.get(), MNL_SOCKET_BUFFER_SIZE * 4);
      if (n > 0) mnl_cb_run(buf.get(), n, seq_, mnl_socket_get_portid(socket_), OnLink, &id);
    }
  }
  // A name of at most 15 bytes leaves a zero after it in the zeroed 16-byte field, which ends the
  // string for the kernel.
  if (ioctlFd_ >= 0 && !name.empty() && name.size() < IFNAMSIZ) {
    iwreq wrq{};
    std::memcpy(wrq.ifr_name, name.data(), name.size());
    id.wireless = ioctl(ioctlFd_, SIOCGIWNAME, &wrq) == 0;
    ifreq ifr{};
    std::memcpy(ifr.ifr_name, name.data(), name.size());
    ethtool_cmd cmd{};
    cmd.cmd = ETHTOOL_GSET;
    ifr.ifr_data = reinterpret_cast<char*>(&cmd);
    if (ioctl(ioctlFd_, SIOCETHTOOL, &ifr) == 0) {
      // The speed is split over two 16-bit halves: 1 above and 34464 below give 65536 + 34464 =
      // 100000.
      const uint32_t speed = ethtool_cmd_speed(&cmd);
      if (speed != 0 && speed != static_cast<uint32_t>(SPEED_UNKNOWN)) id.speedMbps = speed;
    }
  }
  return id;
}

std::string LinkKindText(const LinkIdentity& id) {
  // The order decides: a wireless link with a kind of its own is still virtual, and one nothing is
  // known about ends as physical.
  if (id.type == ARPHRD_LOOPBACK) return "loopback";
  if (!id.infoKind.empty()) return "virtual";
  if (id.wireless) return "wireless";
  return "physical";
}

}  // namespace vorn
