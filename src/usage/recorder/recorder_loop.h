// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// vorn-recorder's run: one per user (a lock in the state folder), a reading
// of the interface table every second, the finished minutes written once a
// minute, everything written at SIGTERM, SIGINT or SIGHUP.

#include <cstdint>
#include <optional>
#include <string>

namespace vorn::usage {

// The exclusive flock on "recorder.lock" beside the database, holding the
// holder's pid and database path as text ("<pid>\n<path>\n").
class RecorderLock {
 public:
  // The lock, or nullopt with *holder set to what the file says (the
  // running recorder's pid and path) when another process holds it.
  // Throws UsageStoreError when the file cannot be used at all.
  static std::optional<RecorderLock> Acquire(const std::string& folder, const std::string& dbPath,
                                             std::string* holder);
  RecorderLock(RecorderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  RecorderLock& operator=(RecorderLock&&) = delete;
  ~RecorderLock();

 private:
  explicit RecorderLock(int fd) : fd_(fd) {}
  int fd_;
};

// The kernel's id of this boot (/proc/sys/kernel/random/boot_id), "" if unreadable.
std::string ReadBootId();

// The whole program: arguments, lock, store, loop. Answers the exit status.
int RunRecorder(int argc, char** argv);

}  // namespace vorn::usage
