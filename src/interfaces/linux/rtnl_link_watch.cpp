// SPDX-License-Identifier: GPL-3.0-or-later
#include "interfaces/linux/rtnl_link_watch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vorn::rtnl {

LinkWatch::~LinkWatch() {
  Close();
}

bool LinkWatch::Open() {
  Close();
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return false;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void LinkWatch::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

LinkNews LinkWatch::Drain(LinkRemovals* removals) {
  if (fd_ < 0) {
    if (removals) removals->unknown = true;
    return LinkNews::Broken;
  }
  // One link notice is a few kilobytes; one cut to this buffer still says
  // that something changed, but not what (MSG_TRUNC tells).
  alignas(nlmsghdr) char buffer[16384];
  const LinkNews news = DrainNotices(
      [&] {
        sockaddr_nl sender{};
        socklen_t senderLen = sizeof sender;
        NoticeRead r;
        r.bytes = recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC,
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
