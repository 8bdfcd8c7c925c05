// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/table_read_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace vorn {

TTableReadThread::TTableReadThread()
    : readyFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), thread_([this] { Run(); }) {}

TTableReadThread::~TTableReadThread() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
  if (readyFd_ >= 0) close(readyFd_);
}

bool TTableReadThread::Begin() {
  {
    const std::lock_guard lock(mutex_);
    if (asked_ || reading_ || ended_reading_) return false;
    asked_ = true;
  }
  wake_.notify_one();
  return true;
}

bool TTableReadThread::Take(std::span<const MIB_IFROW>* rows, TReadingTime* when) {
  DrainReady();
  std::exception_ptr failure;
  {
    const std::lock_guard lock(mutex_);
    if (!ended_reading_) return false;
    ended_reading_ = false;
    *rows = rows_;
    *when = when_;
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
  return true;
}

bool TTableReadThread::WaitEnded(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  ended_.wait_for(lock, limit, [this] { return !asked_ && !reading_; });
  return ended_reading_;
}

void TTableReadThread::Settle() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return !asked_ && !reading_; });
  ended_reading_ = false;
  failure_ = nullptr;
  lock.unlock();
  DrainReady();
}

void TTableReadThread::DrainReady() {
  uint64_t count;
  if (readyFd_ >= 0) (void)!read(readyFd_, &count, sizeof count);
}

void TTableReadThread::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return asked_ || stop_; });
    if (stop_) return;
    asked_ = false;
    reading_ = true;
    lock.unlock();
    std::span<const MIB_IFROW> rows;
    std::exception_ptr failure;
    try {
      rows = reader_.Fetch();
    } catch (...) {
      failure = std::current_exception();
    }
    const TReadingTime when = ReadingTimeNow();
    lock.lock();
    rows_ = rows;
    when_ = when;
    failure_ = failure;
    reading_ = false;
    ended_reading_ = true;
    ended_.notify_all();
    const uint64_t one = 1;
    if (readyFd_ >= 0) (void)!write(readyFd_, &one, sizeof one);
  }
}

}  // namespace vorn
