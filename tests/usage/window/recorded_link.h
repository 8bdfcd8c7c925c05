// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A veth pair between two network namespaces of the test's own (named
// with its pid), a known amount of UDP through it, and the real
// vorn-recorder reading one end: what the end-to-end tests of the usage
// window and of the allowance notices record before they look. Needs root.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <cstdint>
#include <string>

namespace vorn::test {

class RecordedLink {
 public:
  // Namespaces <prefix><pid>-a (the recorder's) and -b (the sender's).
  explicit RecordedLink(const std::string& prefix);
  ~RecordedLink();
  RecordedLink(const RecordedLink&) = delete;
  RecordedLink& operator=(const RecordedLink&) = delete;

  // Makes both namespaces and the link dev (in a, address 10.<net>.0.1,
  // MAC mac) with its peer in b; a socket in a takes the datagrams, so
  // nothing answers them and the link's tx stays still. False on failure.
  bool Make(const std::string& dev, const std::string& mac, int net);
  const std::string& NamespaceA() const { return nsA_; }

  // Sends at least bytes of UDP payload from b to dev; false if it could not.
  bool Send(const std::string& dev, uint64_t bytes);
  // dev's counter in a (rx_bytes or tx_bytes), from sysfs.
  uint64_t Sysfs(const std::string& dev, const char* which) const;

 private:
  std::string nsA_, nsB_;
  struct Link {
    std::string dev;
    int net = 0;
    int sink = -1;
  };
  Link links_[4];
  int count_ = 0;
};

// vorn-recorder in namespace ns over db, with env; SIGTERM ends it.
class RecorderInNamespace {
 public:
  ~RecorderInNamespace() { Stop(); }
  bool Start(const std::string& ns, const std::string& db, const QProcessEnvironment& env);
  // SIGTERM, then its exit code (-1 if it had to be killed).
  int Stop();
  bool Running() const { return p_.state() != QProcess::NotRunning; }

 private:
  QProcess p_;
};

// The counter row the recorder stored for the link named name holds rx:
// it has read the link at that value and written it (at its start, at
// each minute's write, at its end).
bool StoredCounterIs(const std::string& db, const std::string& name, uint64_t rx);

// rx and tx of the rows `vorn-usage --export=csv` prints for one MAC
// address, with extra arguments (--from, --to, --resolution).
struct ExportSums {
  uint64_t rx = 0, tx = 0;
  int rows = 0;
  int64_t lastStartUtc = 0;
  bool ok = false;  // the command ran and printed its header
};
ExportSums ExportFor(const QString& usageBin, const std::string& db, const std::string& mac,
                     const QStringList& args);

}  // namespace vorn::test
