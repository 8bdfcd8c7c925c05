// SPDX-License-Identifier: GPL-3.0-or-later
#include "interfaces/linux/rtnl_link_watch.h"

#include <libmnl/libmnl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>

#include "interfaces/linux/rtnl_reply.h"

namespace vorn::rtnl {

LinkNews DrainNotices(const std::function<NoticeRead()>& read, int maxReads,
                      LinkRemovals* removals) {
  LinkNews news = LinkNews::None;
  const auto worse = [&](LinkNews n) {
    if (static_cast<int>(n) > static_cast<int>(news)) news = n;
    if (removals && n != LinkNews::Changed) removals->unknown = true;
  };
  for (int i = 0; i < maxReads; ++i) {
    const NoticeRead r = read();
    if (r.bytes > 0) {
      // Only the kernel announces changes; another process may write to our port.
      if (!r.fromKernel) continue;
      worse(LinkNews::Changed);
      if (removals && (r.truncated || !ParseLinkNotices(r.data, static_cast<std::size_t>(r.bytes),
                                                        removals->indices)))
        removals->unknown = true;
      continue;
    }
    if (r.bytes < 0 && r.error == EINTR) continue;
    if (r.bytes < 0 && (r.error == EAGAIN || r.error == EWOULDBLOCK)) return news;
    if (r.bytes < 0 && r.error == ENOBUFS) {
      // Reading goes on: what is still queued arrived after the overflow.
      worse(LinkNews::Lost);
      continue;
    }
    worse(LinkNews::Broken);  // any other error, or end of file
    return news;
  }
  worse(LinkNews::Changed);
  if (removals) removals->unknown = true;  // what is still queued is unread
  return news;
}

LinkWatch::~LinkWatch() {
  Close();
}

bool LinkWatch::Open() {
  Close();
  socket_ = mnl_socket_open2(NETLINK_ROUTE, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (!socket_) return false;
  if (mnl_socket_bind(socket_, RTMGRP_LINK, MNL_SOCKET_AUTOPID) < 0) {
    Close();
    return false;
  }
  return true;
}

void LinkWatch::Close() {
  if (socket_) mnl_socket_close(socket_);
  socket_ = nullptr;
}

LinkNews LinkWatch::Drain(LinkRemovals* removals) {
  if (!socket_) {
    if (removals) removals->unknown = true;
    return LinkNews::Broken;
  }
  // mnl_socket_recvfrom would fail a cut datagram and hide the sender, so
  // the socket's descriptor is read directly, as RtnlSocket does.
  const int fd = mnl_socket_get_fd(socket_);
  // One link notice is a few kilobytes; one cut to this buffer still says
  // that something changed, but not what (MSG_TRUNC tells).
  alignas(nlmsghdr) char buffer[16384];
  const LinkNews news = DrainNotices(
      [&] {
        sockaddr_nl sender{};
        socklen_t senderLen = sizeof sender;
        NoticeRead r;
        r.bytes = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&sender), &senderLen);
        if (r.bytes < 0) r.error = errno;
        r.fromKernel = sender.nl_pid == 0;
        r.data = buffer;
        if (r.bytes > static_cast<ssize_t>(sizeof buffer)) {
          r.truncated = true;
          r.bytes = sizeof buffer;
        }
        return r;
      },
      256, removals);
  if (news == LinkNews::Broken) Close();
  return news;
}

}  // namespace vorn::rtnl
