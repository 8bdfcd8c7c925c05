// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into the program by the end-to-end stall test: a receive on a
// netlink socket waits, as a dump does while another process holds the
// kernel's rtnl lock. While the file $VORN_STALL_FILE exists, each such
// receive waits at least $VORN_STALL_MS (default 3000) and until the file is
// gone; "$VORN_STALL_FILE.stalling" exists while one waits.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static int IsNetlink(int fd) {
  struct sockaddr_storage addr;
  socklen_t len = sizeof addr;
  return getsockname(fd, (struct sockaddr*)&addr, &len) == 0 && addr.ss_family == AF_NETLINK;
}

static double Now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static void MaybeStall(int fd) {
  const char* file = getenv("VORN_STALL_FILE");
  if (!file || access(file, F_OK) != 0 || !IsNetlink(fd)) return;
  const char* ms = getenv("VORN_STALL_MS");
  const double least = (ms ? atoi(ms) : 3000) / 1000.0;
  char marker[4096];
  snprintf(marker, sizeof marker, "%s.stalling", file);
  const int m = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (m >= 0) close(m);
  const double start = Now();
  while (Now() - start < least || access(file, F_OK) == 0) {
    if (Now() - start > 60) break;
    const struct timespec step = {0, 20 * 1000 * 1000};
    nanosleep(&step, NULL);
  }
  unlink(marker);
}

ssize_t recvmsg(int fd, struct msghdr* msg, int flags) {
  static ssize_t (*real)(int, struct msghdr*, int);
  if (!real) *(void**)&real = dlsym(RTLD_NEXT, "recvmsg");
  MaybeStall(fd);
  return real(fd, msg, flags);
}
