// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/recorder/recorder_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "interfaces/iphelper.h"
#include "interfaces/linux/link_identity.h"
#include "usage/quota/recorder_quota.h"
#include "usage/recorder/minute_accumulator.h"
#include "usage/store/state_files.h"
#include "usage/store/usage_store.h"

namespace vorn::usage {

namespace {

// Runs the recorder as one loop: about once a second the interface table goes to the accumulator,
// and the Writer puts finished minutes into the store. Pace and retry pause are both measured on
// the monotonic clock, so setting the wall clock disturbs neither. Signals are blocked first, then
// the folder is prepared, the lock taken and the store opened. The lock is declared before the
// store and so released after it is closed. Minutes stay pending in the accumulator until a write
// has succeeded.
int64_t NowMs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The clocks are read one after the other, not at one instant. CLOCK_BOOTTIME counts time spent
// suspended and CLOCK_MONOTONIC does not, so a growing difference between them shows a sleep.
PassClock ReadClocks() {
  return {NowMs(CLOCK_REALTIME), NowMs(CLOCK_MONOTONIC), NowMs(CLOCK_BOOTTIME)};
}

constexpr const char* kUsage =
    "usage: vorn-recorder [--db=PATH]\n"
    "Reads every interface's counters once a second and keeps the traffic per\n"
    "minute, hour and day in PATH (default $XDG_STATE_HOME/vorn/usage.sqlite3)\n"
    "until SIGTERM, SIGINT or SIGHUP.\n";

// The minutes and counters of the accumulator, in one transaction; kept
// for the next minute when the write fails (disk full, folder read-only).
class Writer {
 public:
  Writer(UsageStore& store, MinuteAccumulator& acc) : store_(store), acc_(acc) {
    counters_.reserve(64);
  }
  // A failed write is tried again a minute later, not at every pass.
  bool Due(int64_t nowMs) const { return !failing_ || nowMs - failedAtMs_ >= 60000; }

  bool Write() {
    acc_.StoreCounters(counters_);
    try {
      store_.WriteBatch(acc_.Pending(), counters_, acc_.BootId(), acc_.TimeMs() / 1000);
    } catch (const UsageStoreError& e) {
      // Only the first failure of a run of failures is reported; retries stay silent until one
      // succeeds.
      if (!failing_)
        std::fprintf(stderr, "vorn-recorder: %s; keeping the minutes to write again\n", e.what());
      failing_ = true;
      // Must be the clock whose value Due is given: a failure at 120000 holds writes back until
      // 180000.
      failedAtMs_ = NowMs(CLOCK_MONOTONIC);
      return false;
    }
    if (failing_) std::fprintf(stderr, "vorn-recorder: writing %s again\n", store_.Path().c_str());
    failing_ = false;
    // Reached only after the commit; a failed write has returned above, with its minutes still
    // pending for the next try.
    acc_.ClearPending();
    return true;
  }

 private:
  UsageStore& store_;
  MinuteAccumulator& acc_;
  std::vector<CounterRow> counters_;
  bool failing_ = false;
  int64_t failedAtMs_ = 0;
};

}  // namespace

// The flock belongs to the open descriptor, so the kernel drops it when the holder exits or dies.
// A lock file left behind does not block the next start.
std::optional<RecorderLock> RecorderLock::Acquire(const std::string& folder,
                                                  const std::string& dbPath, std::string* holder) {
  const std::string path = folder + "/recorder.lock";
  // Opened without O_TRUNC, since the lock is not yet ours and truncating would wipe the text of a
  // running holder.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw UsageStoreError("cannot open " + path + ": " + std::strerror(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char text[4200] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    close(fd);
    std::string s(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    const auto nl = s.find('\n');
    // The text "4711\n/x/u.sqlite3\n" becomes "pid 4711, /x/u.sqlite3". Without a second newline
    // the length wraps to a huge count and substr takes the rest.
    if (holder)
      *holder = nl == std::string::npos ? s
                                        : "pid " + s.substr(0, nl) + ", " +
                                              s.substr(nl + 1, s.find('\n', nl + 1) - nl - 1);
    return std::nullopt;
  }
  const std::string text = std::to_string(getpid()) + "\n" + dbPath + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) < 0) {
    close(fd);
    throw UsageStoreError("cannot write " + path + ": " + std::strerror(errno));
  }
  return RecorderLock(fd);
}

// Closing releases the flock. A moved-from lock holds -1 and closes nothing.
RecorderLock::~RecorderLock() {
  if (fd_ >= 0) close(fd_);
}

std::string ReadBootId() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id;
}

int RunRecorder(int argc, char** argv) {
  std::string db = DefaultDatabasePath();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--db=", 0) == 0 && a.size() > 5) {
      db = a.substr(5);
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "vorn-recorder: unknown argument %s (see --help)\n", a.c_str());
      return 2;
    }
  }
  // Signals are read from a descriptor between passes, so a stop never
  // lands inside a write.
  sigset_t stops;
  sigemptyset(&stops);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
  // Blocking comes before signalfd: an unblocked signal would take its default action and end the
  // process instead of waiting in the descriptor.
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  const int sigfd = signalfd(-1, &stops, SFD_CLOEXEC);

  try {
    const std::string folder = FolderOf(db);
    PrepareStateFolder(folder);
    std::string holder;
    // Taken before the store is opened, because opening may move a damaged file aside or migrate
    // it, which must not happen under a running recorder.
    auto lock = RecorderLock::Acquire(folder, db, &holder);
    if (!lock) {
      std::printf("vorn-recorder: already running (%s)\n", holder.c_str());
      return 0;
    }
    auto store = UsageStore::Open(db, UsageStore::Mode::Write);
    if (!store->MovedAside().empty())
      std::fprintf(stderr, "vorn-recorder: %s was damaged; moved aside to %s, starting anew\n",
                   db.c_str(), store->MovedAside().c_str());
    StoredState stored{store->BootId(), store->Counters(), store->LastMinute()};
    LinkIdentityReader identities;
    // Both callbacks hold references, so identities and store are declared earlier and outlive the
    // accumulator.
    MinuteAccumulator acc(
        ReadBootId(), std::move(stored),
        [&identities](const MIB_IFROW& row, std::string_view name) {
          const LinkIdentity id = identities.Read(row.dwIndex, name);
          LinkFacts f;
          f.mac = StoredAddress(row, id);
          f.kind = id.known ? LinkKindText(id) : "virtual";
          f.speedMbps = id.speedMbps;
          return f;
        },
        [&store](const std::string& name, const std::string& mac, const std::string& kind,
                 int64_t first, std::span<const int64_t> inUse) {
          return store->FindOrAddInterface(name, mac, kind, first, inUse);
        });
    Writer writer(*store, acc);
    RecorderQuota quota(db);  // the allowance notices
    TIfTableReader reader;

    int64_t next = NowMs(CLOCK_MONOTONIC);
    for (;;) {
      const auto rows = reader.Fetch();
      // An unreadable table is a stalled read: the next pass spans it.
      bool wrote = false;
      if (!rows.empty()) {
        acc.Pass(rows, ReadClocks());
        if (acc.MinuteClosed() && writer.Due(NowMs(CLOCK_MONOTONIC))) wrote = writer.Write();
      }
      quota.AfterPass(wrote);
      // Counted from the planned time, not from now, so the length of a pass does not add up:
      // after a pass of 40 ms the wait is 960 ms.
      next += 1000;
      const int64_t now = NowMs(CLOCK_MONOTONIC);
      if (next < now) next = now;  // late: the pace starts again from here
      pollfd p{sigfd, POLLIN, 0};
      // The line above keeps next at or after now, so the wait is not negative; 960 ms gives 0 s
      // and 960000000 ns.
      const timespec wait{static_cast<time_t>((next - now) / 1000),
                          static_cast<long>((next - now) % 1000) * 1000000};
      // A timeout (0) or an error (-1) goes on to the next pass; only a waiting signal ends the
      // loop.
      if (ppoll(&p, 1, &wait, nullptr) > 0) break;
    }
    // The minute in progress is closed early, and Due is not asked, so this last write is tried
    // even within the pause after a failure.
    acc.CloseOpenMinute();
    return writer.Write() ? 0 : 1;
  } catch (const UsageStoreError& e) {
    std::fprintf(stderr, "vorn-recorder: %s\n", e.what());
    return 1;
  }
}

}  // namespace vorn::usage
