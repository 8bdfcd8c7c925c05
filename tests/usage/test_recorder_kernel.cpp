// SPDX-License-Identifier: GPL-3.0-or-later
// vorn-recorder over the kernel's own tables: a veth pair between network
// namespaces the test makes and removes itself (named with its pid),
// traffic only inside them. The exported totals against sysfs; the link
// deleted and re-created, renamed, moved away and back; SIGKILL at random
// moments. Needs root; exits 77 (skipped) otherwise.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

#include "support/netns.h"
#include "usage/store/usage_store.h"

using namespace vorn::usage;
using vorn::test::DeleteNamespace;
using vorn::test::RemoveStaleNamespaces;
using vorn::test::RunQuiet;

namespace {

const std::string kPrefix = "vorn-ur-";
const std::string kPid = std::to_string(getpid());
const std::string kNsA = kPrefix + kPid + "-a";  // the recorder reads here
const std::string kNsB = kPrefix + kPid + "-b";  // the sender
const std::string kNsC = kPrefix + kPid + "-c";  // where the link is moved to
constexpr const char* kMacA = "02:00:00:00:77:01";
constexpr std::size_t kPayload = 1400;

std::string Capture(const std::string& cmd) {
  std::string out;
  if (FILE* f = popen((cmd + " 2>/dev/null").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

uint64_t Sysfs(const std::string& ns, const std::string& dev, const char* which) {
  const std::string t =
      Capture("ip netns exec " + ns + " cat /sys/class/net/" + dev + "/statistics/" + which);
  return t.empty() ? 0 : std::stoull(t);
}

// The pair va (in A, 10.77.0.1, a fixed address) and vb (in B), up, without
// IPv6 chatter, B knowing va's address without asking.
bool MakePair() {
  const std::string a = "ip -n " + kNsA + " ", b = "ip -n " + kNsB + " ";
  for (const std::string& step :
       {"ip -n " + kNsA + " link add va address " + kMacA + " type veth peer vb netns " + kNsB,
        "ip netns exec " + kNsA + " sysctl -qw net.ipv6.conf.va.disable_ipv6=1",
        "ip netns exec " + kNsB + " sysctl -qw net.ipv6.conf.vb.disable_ipv6=1",
        a + "addr add 10.77.0.1/24 dev va", b + "addr add 10.77.0.2/24 dev vb",
        a + "link set va up", b + "link set vb up",
        b + "neigh replace 10.77.0.1 lladdr " + kMacA + " dev vb nud permanent"})
    if (RunQuiet(step) != 0) return false;
  return true;
}

// Sends UDP from B to va until bytes of payload went out or stop is set,
// at most perSecond payload bytes a second (0: as fast as it goes).
class Sender {
 public:
  Sender(uint64_t bytes, uint64_t perSecond) : bytes_(bytes), perSecond_(perSecond) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Sender() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Until all bytes went out.
  void Wait() {
    if (thread_.joinable()) thread_.join();
  }
  bool Failed() const { return failed_; }

 private:
  void Run() {
    const int ns = open(("/run/netns/" + kNsB).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) {
      failed_ = true;
      return;
    }
    close(ns);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    inet_pton(AF_INET, "10.77.0.1", &to.sin_addr);
    const std::string data(kPayload, 'u');
    QElapsedTimer t;
    t.start();
    for (uint64_t sent = 0; sent < bytes_ && !stop_;) {
      if (sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
        sent += kPayload;
      else if (errno != ENOBUFS && errno != ECONNREFUSED && errno != EAGAIN)
        break;
      if (perSecond_ && sent * 1000 > perSecond_ * static_cast<uint64_t>(t.elapsed() + 1))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(fd);
  }
  uint64_t bytes_, perSecond_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

// vorn-recorder started inside A.
pid_t StartRecorder(const std::string& db) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int ns = open(("/run/netns/" + kNsA).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) _exit(99);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    const std::string arg = "--db=" + db;
    execl(VORN_RECORDER_BIN, "vorn-recorder", arg.c_str(), static_cast<char*>(nullptr));
    _exit(98);
  }
  return pid;
}

int Stop(pid_t& pid, int sig) {
  kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// A recorder a failed check leaves running is killed on the way out.
struct Running {
  pid_t pid;
  explicit Running(pid_t p) : pid(p) {}
  ~Running() {
    if (pid > 0) Stop(pid, SIGKILL);
  }
};

// Waits (10 s at most) until pred holds, checking every 20 ms.
template <typename Pred>
bool WaitFor(Pred pred, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The recorder read the counters and wrote its starting point: the
// counter row of the link named name holds what sysfs says now.
bool StoredCounterIs(const std::string& db, const std::string& name, uint64_t rx) {
  try {
    auto s = UsageStore::Open(db, UsageStore::Mode::Read);
    for (const InterfaceInfo& i : s->Interfaces()) {
      if (i.name != name) continue;
      for (const CounterRow& c : s->Counters())
        if (c.interfaceId == i.id && c.rxBytes == rx) return true;
    }
  } catch (const UsageStoreError&) {
  }
  return false;
}

// rx and tx of every row of the export for one MAC address, summed.
struct Sums {
  uint64_t rx = 0, tx = 0;
  int rows = 0;
};
Sums Export(const std::string& db, const char* resolution, const char* mac) {
  QProcess p;
  p.start(VORN_USAGE_BIN, {QString("--db=%1").arg(db.c_str()), "--export=csv",
                           QString("--resolution=%1").arg(resolution)});
  p.waitForFinished(60000);
  Sums s;
  const auto lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  for (const QString& line : lines.mid(1)) {
    const auto f = line.split(',');
    if (f.size() != 9 || f[1] != mac) continue;
    s.rx += f[5].toULongLong();
    s.tx += f[6].toULongLong();
    ++s.rows;
  }
  return s;
}

bool IntegrityOk(const std::string& db) {
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(h);
    return false;
  }
  sqlite3_stmt* s = nullptr;
  bool ok = sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW &&
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) == "ok";
  sqlite3_finalize(s);
  sqlite3_close(h);
  return ok;
}

}  // namespace

class TestRecorderKernel : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

 private slots:
  void initTestCase() {
    if (geteuid() != 0) QSKIP("needs root for network namespaces");
    if (RunQuiet("ip -V") != 0) QSKIP("needs the ip tool");
    RemoveStaleNamespaces(kPrefix);
    for (const std::string& ns : {kNsA, kNsB, kNsC}) QVERIFY(RunQuiet("ip netns add " + ns) == 0);
    QVERIFY(MakePair());
  }
  // Every case starts from the pair as MakePair leaves it.
  void init() {
    RunQuiet("ip -n " + kNsA + " link del va");
    RunQuiet("ip -n " + kNsA + " link del vr");
    RunQuiet("ip -n " + kNsC + " link del vr");
    QVERIFY(MakePair());
  }
  void cleanupTestCase() {
    for (const std::string& ns : {kNsA, kNsB, kNsC}) DeleteNamespace(ns);
  }

  // A known amount through va while the recorder runs: every tier's
  // export holds what sysfs counted, to the byte (0.1 % allowed).
  void exportMatchesSysfs() {
    const std::string db = dir_.path().toStdString() + "/sysfs/usage.sqlite3";
    const uint64_t rx0 = Sysfs(kNsA, "va", "rx_bytes"), tx0 = Sysfs(kNsA, "va", "tx_bytes");
    Running rec(StartRecorder(db));
    QVERIFY(WaitFor([&] { return StoredCounterIs(db, "va", rx0); }));
    QElapsedTimer t;
    t.start();
    {
      Sender send(kBytes, 0);
      send.Wait();
      QVERIFY(!send.Failed());
    }
    const qint64 sendMs = t.elapsed();
    const uint64_t rx1 = Sysfs(kNsA, "va", "rx_bytes");
    // The recorder has read the last datagrams once it stores these counters.
    QVERIFY(WaitFor([&] { return StoredCounterIs(db, "va", rx1); }, 75000));
    const uint64_t tx1 = Sysfs(kNsA, "va", "tx_bytes");
    QCOMPARE(Stop(rec.pid, SIGTERM), 0);
    qInfo("sent %llu payload bytes in %lld ms; sysfs rx %llu tx %llu", (unsigned long long)kBytes,
          sendMs, (unsigned long long)(rx1 - rx0), (unsigned long long)(tx1 - tx0));
    QVERIFY(rx1 - rx0 >= kBytes);
    for (const char* res : {"minute", "hour", "day"}) {
      const Sums s = Export(db, res, kMacA);
      QVERIFY(s.rows > 0);
      const double want = static_cast<double>(rx1 - rx0);
      QVERIFY2(std::abs(static_cast<double>(s.rx) - want) <= want * 0.001,
               qPrintable(QString("%1: export %2, sysfs %3").arg(res).arg(s.rx).arg(rx1 - rx0)));
      QVERIFY2(s.rx <= rx1 - rx0 && s.tx <= tx1 - tx0 + 1500, res);
    }
  }

  // The link deleted and made again, renamed, moved to another namespace
  // and back, while the recorder runs: it counts what moved while it could
  // read the link, and nothing of what moved while the link was away.
  void linkChangesInventNothing() {
    const std::string db = dir_.path().toStdString() + "/changes/usage.sqlite3";
    const std::string a = "ip -n " + kNsA + " ";
    Running rec(StartRecorder(db));
    uint64_t visible = 0;  // bytes va received while the recorder could see it
    // The recorder has read dev as it is now once it stores these counters
    // (at its next minute): before traffic it counts from there, after
    // traffic it has all of it.
    const auto readNow = [&](const std::string& ns, const std::string& dev) {
      const uint64_t rx = Sysfs(ns, dev, "rx_bytes");
      return WaitFor([&] { return StoredCounterIs(db, dev, rx); }, 75000);
    };
    const auto traffic = [&](const std::string& dev, uint64_t bytes) {
      const uint64_t before = Sysfs(kNsA, dev, "rx_bytes");
      Sender(bytes, 0).Wait();
      visible += Sysfs(kNsA, dev, "rx_bytes") - before;
    };
    QVERIFY(readNow(kNsA, "va"));
    traffic("va", 20'000'000);
    QVERIFY(readNow(kNsA, "va"));

    // Deleted and made again: the same name and address, counters from 0.
    QVERIFY(RunQuiet(a + "link del va") == 0);
    QVERIFY(MakePair());
    QVERIFY(readNow(kNsA, "va"));
    traffic("va", 20'000'000);

    // Renamed: the same link, read on under its new name.
    QVERIFY(RunQuiet(a + "link set va down") == 0);
    QVERIFY(RunQuiet(a + "link set va name vr") == 0);
    QVERIFY(RunQuiet(a + "link set vr up") == 0);
    traffic("vr", 20'000'000);
    QVERIFY(readNow(kNsA, "vr"));

    // Moved to C, traffic there, and back with its counters.
    QVERIFY(RunQuiet(a + "link set vr netns " + kNsC) == 0);
    QVERIFY(RunQuiet("ip -n " + kNsC + " link set vr up") == 0);
    const uint64_t awayBefore = Sysfs(kNsC, "vr", "rx_bytes");
    Sender(60'000'000, 0).Wait();
    const uint64_t away = Sysfs(kNsC, "vr", "rx_bytes") - awayBefore;
    QVERIFY(away >= 60'000'000);
    QVERIFY(RunQuiet("ip -n " + kNsC + " link set vr netns " + kNsA) == 0);
    QVERIFY(RunQuiet(a + "addr add 10.77.0.1/24 dev vr") == 0);
    QVERIFY(RunQuiet(a + "link set vr up") == 0);
    QVERIFY(readNow(kNsA, "vr"));
    traffic("vr", 20'000'000);
    QVERIFY(readNow(kNsA, "vr"));
    QCOMPARE(Stop(rec.pid, SIGTERM), 0);

    const Sums s = Export(db, "minute", kMacA);
    qInfo("visible %llu, away %llu, stored %llu", (unsigned long long)visible,
          (unsigned long long)away, (unsigned long long)s.rx);
    QVERIFY2(s.rx <= visible, "bytes invented");
    QVERIFY2(static_cast<double>(s.rx) >= static_cast<double>(visible) * 0.999, "bytes lost");
    // One interface throughout: the same address, renamed.
    auto store = UsageStore::Open(db, UsageStore::Mode::Read);
    int withMac = 0;
    for (const InterfaceInfo& i : store->Interfaces())
      if (i.mac == kMacA) {
        ++withMac;
        QCOMPARE(i.name, std::string("vr"));
        QCOMPARE(i.kind, std::string("virtual"));
      }
    QCOMPARE(withMac, 1);
  }

  // SIGKILL at random moments while traffic flows: the file always passes
  // its integrity check, never holds more than moved, and in the end has
  // lost no more than a minute of traffic over all the kills together.
  void killedAtRandom() {
    const std::string db = dir_.path().toStdString() + "/kill/usage.sqlite3";
    const uint64_t rx0 = Sysfs(kNsA, "va", "rx_bytes");
    Running rec(StartRecorder(db));
    QVERIFY(WaitFor([&] { return StoredCounterIs(db, "va", rx0); }));
    QCOMPARE(Stop(rec.pid, SIGKILL), -SIGKILL);
    constexpr uint64_t kRate = 5'000'000;  // payload bytes a second
    Sender send(UINT64_MAX, kRate);
    const unsigned seed = static_cast<unsigned>(QDateTime::currentMSecsSinceEpoch());
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> wait(0, 2500);
    qInfo("%d kills, seed %u", kKills, seed);
    for (int k = 0; k < kKills; ++k) {
      rec.pid = StartRecorder(db);
      std::this_thread::sleep_for(std::chrono::milliseconds(wait(random)));
      QCOMPARE(Stop(rec.pid, SIGKILL), -SIGKILL);
      QVERIFY2(IntegrityOk(db), qPrintable(QString("after kill %1").arg(k)));
      const uint64_t real = Sysfs(kNsA, "va", "rx_bytes") - rx0;
      const Sums s = Export(db, "minute", kMacA);
      QVERIFY2(s.rx <= real, qPrintable(QString("kill %1: %2 > %3").arg(k).arg(s.rx).arg(real)));
    }
    send.Stop();
    QVERIFY(!send.Failed());
    rec.pid = StartRecorder(db);
    // Its first minute written, the counters are the current ones; frames
    // still queued when the sender stopped may raise them after the stop.
    QVERIFY(WaitFor([&] { return StoredCounterIs(db, "va", Sysfs(kNsA, "va", "rx_bytes")); },
                    150000));
    const uint64_t real = Sysfs(kNsA, "va", "rx_bytes") - rx0;
    QCOMPARE(Stop(rec.pid, SIGTERM), 0);
    const Sums s = Export(db, "minute", kMacA);
    qInfo("real %llu, stored %llu", (unsigned long long)real, (unsigned long long)s.rx);
    QVERIFY(s.rx <= real);
    QVERIFY2(real - s.rx <= kRate * 60, "more than a minute lost");
    QVERIFY(IntegrityOk(db));
  }

  // One recorder per database folder: a second start names the first and
  // leaves with 0.
  void secondStartSaysWhere() {
    const std::string db = dir_.path().toStdString() + "/twice/usage.sqlite3";
    Running first(StartRecorder(db));
    QVERIFY(WaitFor([&] { return QFileInfo::exists(QString::fromStdString(db)); }));
    QVERIFY(WaitFor([&] {
      return Capture("cat " + dir_.path().toStdString() + "/twice/recorder.lock")
                 .rfind(std::to_string(first.pid), 0) == 0;
    }));
    QProcess second;
    second.start(VORN_RECORDER_BIN, {QString("--db=%1").arg(db.c_str())});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    const QString said = QString::fromUtf8(second.readAllStandardOutput());
    QVERIFY2(said.contains(QString::number(first.pid)) && said.contains(db.c_str()),
             qPrintable(said));
    // What the window asks: whether one runs, and which.
    QCOMPARE(RunningRecorder(db).value_or(-1), static_cast<long>(first.pid));
    QCOMPARE(Stop(first.pid, SIGTERM), 0);
    QVERIFY(!RunningRecorder(db));
  }

 private:
  static constexpr uint64_t kBytes = VORN_USAGE_TEST_BYTES;
  static constexpr int kKills = VORN_USAGE_TEST_KILLS;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The list of functions needs no root: the build checks it against its tests.
  if (geteuid() != 0 && !app.arguments().contains("-functions")) {
    std::fprintf(stderr, "test_recorder_kernel: needs root for network namespaces; skipped\n");
    return 77;
  }
  TestRecorderKernel t;
  return QTest::qExec(&t, argc, argv);
}
#include "test_recorder_kernel.moc"
