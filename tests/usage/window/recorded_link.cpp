// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/window/recorded_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "support/netns.h"
#include "usage/store/usage_store.h"

namespace vorn::test {

namespace {

// Builds veth links between two network namespaces, pushes UDP through them and reads back what a
// recorder process stored. Make sets up a link and its sink socket in links_; Send finds the link
// there by device name, so Make has to succeed first. Interfaces are configured by ip commands in
// child processes, while sockets are opened on a short-lived thread inside the namespace.
// StoredCounterIs is meant for polling while the recorder runs, ExportFor for summing its rows
// through the command line tool.
constexpr std::size_t kPayload = 1400;

std::string Address(int net, int host) {
  return "10." + std::to_string(net) + ".0." + std::to_string(host);
}

// fn run on a thread of its own inside namespace ns.
template <typename Fn>
bool InNamespace(const std::string& ns, Fn fn) {
  // Stays false when the namespace cannot be entered, so fn's work not having run reads as
  // failure.
  bool ok = false;
  // Entering a network namespace changes the calling thread alone, so the caller stays where it
  // was. A socket opened by fn keeps belonging to ns after the thread has ended.
  std::thread t([&] {
    if (EnterNamespace(ns)) ok = fn();
  });
  t.join();
  return ok;
}

}  // namespace

RecordedLink::RecordedLink(const std::string& prefix) {
  const std::string pid = std::to_string(getpid());
  RemoveStaleNamespaces(prefix);
  nsA_ = prefix + pid + "-a";
  nsB_ = prefix + pid + "-b";
}

RecordedLink::~RecordedLink() {
  // Sinks go before the names: an open socket keeps its namespace alive.
  for (int i = 0; i < count_; ++i)
    if (links_[i].sink >= 0) close(links_[i].sink);
  DeleteNamespace(nsA_);
  DeleteNamespace(nsB_);
}

bool RecordedLink::Make(const std::string& dev, const std::string& mac, int net) {
  // A fifth link is refused before any command runs.
  if (count_ == static_cast<int>(std::size(links_))) return false;
  // The namespaces come with the first link. IPv6 is off before the link exists, as its own
  // discovery packets would move the counters.
  if (count_ == 0) {
    for (const std::string& ns : {nsA_, nsB_})
      if (RunQuiet("ip netns add " + ns) != 0 ||
          RunQuiet("ip netns exec " + ns +
                   " sysctl -qw net.ipv6.conf.all.disable_ipv6=1"
                   " net.ipv6.conf.default.disable_ipv6=1") != 0)
        return false;
  }
  // Interface names hold at most 15 characters, so dev may have 14.
  const std::string peer = dev + "p";
  const std::string a = "ip -n " + nsA_ + " ", b = "ip -n " + nsB_ + " ";
  // b knows a's address without asking: no ARP either way.
  for (const std::string& step :
       {a + "link add " + dev + " address " + mac + " type veth peer " + peer + " netns " + nsB_,
        a + "addr add " + Address(net, 1) + "/24 dev " + dev,
        b + "addr add " + Address(net, 2) + "/24 dev " + peer, a + "link set " + dev + " up",
        b + "link set " + peer + " up",
        b + "neigh replace " + Address(net, 1) + " lladdr " + mac + " dev " + peer +
            " nud permanent"})
    if (RunQuiet(step) != 0) return false;
  // The next free slot; count_ rises only after the bind, so Send cannot pick a half-made link.
  Link& l = links_[count_];
  l.dev = dev;
  l.net = net;
  // A bound socket that is never read: a full buffer drops in silence,
  // where a closed port would answer each datagram with ICMP.
  const std::string to = Address(net, 1);
  if (!InNamespace(nsA_, [&] {
        l.sink = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(9);
        inet_pton(AF_INET, to.c_str(), &at.sin_addr);
        return l.sink >= 0 && bind(l.sink, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
      }))
    return false;
  ++count_;
  return true;
}

// Sends whole datagrams, so the payload is rounded up: 40,000,000 bytes take 28,572 datagrams,
// 40,000,800 bytes. The link's counter grows by more still, as it includes the headers.
bool RecordedLink::Send(const std::string& dev, uint64_t bytes) {
  int net = -1;
  for (int i = 0; i < count_; ++i)
    if (links_[i].dev == dev) net = links_[i].net;
  if (net < 0) return false;
  const std::string to = Address(net, 1);
  return InNamespace(nsB_, [&] {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(9);
    inet_pton(AF_INET, to.c_str(), &at.sin_addr);
    const std::string data(kPayload, 'u');
    uint64_t sent = 0;
    while (sent < bytes) {
      // A full queue (ENOBUFS, EAGAIN) is tried again at once; another error ends the loop with
      // sent short of bytes, hence false.
      if (sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&at), sizeof at) > 0)
        sent += kPayload;
      else if (errno != ENOBUFS && errno != EAGAIN)
        break;
    }
    close(fd);
    return sent >= bytes;
  });
}

uint64_t RecordedLink::Sysfs(const std::string& dev, const char* which) const {
  const std::string cmd =
      "ip netns exec " + nsA_ + " cat /sys/class/net/" + dev + "/statistics/" + which;
  std::string out;
  if (FILE* f = popen((cmd + " 2>/dev/null").c_str(), "r")) {
    char buf[64];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
  }
  // Without output, as for a device that does not exist, the result is 0.
  return out.empty() ? 0 : std::stoull(out);
}

bool RecorderInNamespace::Start(const std::string& ns, const std::string& db,
                                const QProcessEnvironment& env) {
  p_.setProcessEnvironment(env);
  p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p_.setStandardOutputFile(QProcess::nullDevice());
  // ip execs the program: the process is the recorder itself.
  p_.start("ip", {"netns", "exec", QString::fromStdString(ns), VORN_RECORDER_BIN,
                  QString::fromStdString("--db=" + db)});
  // True means the process was launched, not that it has opened its database; StoredCounterIs
  // tells when it has stored something.
  return p_.waitForStarted(10000);
}

int RecorderInNamespace::Stop() {
  if (p_.state() == QProcess::NotRunning) return p_.exitCode();
  p_.terminate();
  // A crash counts as -1, like a kill, so 0 means a clean end after SIGTERM.
  if (p_.waitForFinished(30000))
    return p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1;
  p_.kill();
  p_.waitForFinished(5000);
  return -1;
}

bool StoredCounterIs(const std::string& db, const std::string& name, uint64_t rx) {
  using namespace vorn::usage;
  // A store that cannot be opened or read yet is a plain "no", which lets callers poll from before
  // the recorder has made it.
  try {
    auto s = UsageStore::Open(db, UsageStore::Mode::Read);
    for (const InterfaceInfo& i : s->Interfaces()) {
      if (i.name != name) continue;
      // The search goes on after a mismatch, since several stored interfaces may share a name.
      for (const CounterRow& c : s->Counters())
        if (c.interfaceId == i.id && c.rxBytes == rx) return true;
    }
  } catch (const UsageStoreError&) {
  }
  return false;
}

ExportSums ExportFor(const QString& usageBin, const std::string& db, const std::string& mac,
                     const QStringList& args) {
  QProcess p;
  p.start(usageBin, QStringList{QString::fromStdString("--db=" + db), "--export=csv"} + args);
  ExportSums s;
  // On a failed run ok stays false and the sums stay zero.
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return s;
  const auto lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  s.ok = !lines.isEmpty() && lines[0].startsWith("interface,mac,kind,start_utc");
  for (const QString& line : lines.mid(1)) {
    const auto f = line.split(',');
    // The MAC picks the rows, not the name; a line without exactly nine fields is passed over.
    if (f.size() != 9 || f[1] != QString::fromStdString(mac)) continue;
    s.rx += f[5].toULongLong();
    s.tx += f[6].toULongLong();
    s.lastStartUtc = std::max<int64_t>(s.lastStartUtc,
                                       QDateTime::fromString(f[3], Qt::ISODate).toSecsSinceEpoch());
    ++s.rows;
  }
  return s;
}

}  // namespace vorn::test
