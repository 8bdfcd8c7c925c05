// SPDX-License-Identifier: GPL-3.0-or-later
// The fuzzer's seeds recorded from the kernel (tools/record-rtnl-corpus.sh)
// are what their names say: every whole datagram parses, and together they
// carry the links, addresses and counters of the recording namespace, so
// fuzzing starts from messages that reach the parsers' deep paths.

#include <linux/netlink.h>

#include <QtTest>
#include <cstring>

#include "interfaces/linux/rtnl_reply.h"

using namespace vorn;
using rtnl::DumpStep;

namespace {

// One recorded reply file, empty when there is none.
QByteArray RecordedReply(const QString& name) {
  // A file that cannot be opened and a file without content give the same empty array, so callers
  // take both as "not recorded".
  QFile f(QStringLiteral(VORN_RTNL_CORPUS "/") + name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Takes the expected sender from the datagram's own first header, so a recording matches whatever
// sequence number and port id it was made with. A datagram shorter than nlmsghdr gives a filter of
// zeros.
rtnl::ReplyFilter SenderOf(const QByteArray& b) {
  nlmsghdr h{};
  if (static_cast<size_t>(b.size()) >= sizeof h) std::memcpy(&h, b.constData(), sizeof h);
  return {h.nlmsg_seq, h.nlmsg_pid};
}

// The datagrams of one dump, in order.
QList<QByteArray> Dump(const QString& tag) {
  QList<QByteArray> out;
  // Numbering starts at 0 and must have no gaps: the first absent or empty file ends the dump, so
  // without link-full-1.bin a link-full-2.bin would not be read.
  for (int n = 0;; ++n) {
    const QByteArray b = RecordedReply(QStringLiteral("%1-%2.bin").arg(tag).arg(n));
    if (b.isEmpty()) return out;
    out << b;
  }
}

QString Name(const MIB_IFROW& r) {
  // dwDescrLen counts the terminating zero, so "lo" has 3 and gives 2 characters. A row without a
  // name has 0, which qMax keeps from becoming -1, the value fromLatin1 takes as "up to the zero".
  return QString::fromLatin1(reinterpret_cast<const char*>(r.bDescr),
                             qMax<int>(0, int(r.dwDescrLen) - 1));
}

}  // namespace

class TestRtnlCorpus : public QObject {
  Q_OBJECT

 private slots:
  void linkDumps_data() {
    QTest::addColumn<QString>("tag");
    QTest::newRow("with statistics") << "link-full";
    QTest::newRow("without statistics") << "link-nostats";
  }
  void linkDumps() {
    QFETCH(QString, tag);
    const QList<QByteArray> dump = Dump(tag);
    // Two datagrams at least, so that the comparison below meets both More and Done.
    QVERIFY(dump.size() >= 2);
    TMIBIfArray rows;
    for (int i = 0; i < dump.size(); ++i) {
      // The rows of all datagrams gather in one table, as the parser adds to what it is given.
      const DumpStep step =
          rtnl::ParseLinkReply(dump[i].constData(), dump[i].size(), SenderOf(dump[i]), rows);
      QCOMPARE(step, i + 1 == dump.size() ? DumpStep::Done : DumpStep::More);
    }
    QStringList names;
    bool traffic = false;
    for (const MIB_IFROW& r : rows) {
      names << Name(r);
      // One link must have counted in both directions; traffic spread over two links would not do.
      traffic |= r.dwInOctets != 0 && r.dwOutOctets != 0;
    }
    for (const char* want : {"lo", "veth-a", "veth-b", "a-long-name-15c", "ifb0", "br0"})
      QVERIFY2(names.contains(want), qPrintable(names.join(',')));
    if (tag == "link-full") QVERIFY(traffic);
  }

  void addressDump() {
    const QList<QByteArray> dump = Dump("addr");
    QVERIFY(!dump.isEmpty());
    TMibIPAddrArray rows;
    // The step left after the loop is the last datagram's, which has to end the dump.
    DumpStep step = DumpStep::More;
    for (const QByteArray& b : dump)
      step = rtnl::ParseAddrReply(b.constData(), b.size(), SenderOf(b), rows);
    QCOMPARE(step, DumpStep::Done);
    QSet<QString> seen;
    for (const MIB_IPADDRROW& r : rows) {
      // dwAddr holds the address in network byte order, so its bytes in memory are the dotted
      // octets from left to right on any host.
      const uint8_t* a = reinterpret_cast<const uint8_t*>(&r.dwAddr);
      seen << QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
    }
    for (const char* want : {"127.0.0.1", "10.9.0.1", "10.200.0.1", "10.200.0.2", "192.168.77.5"})
      QVERIFY2(seen.contains(want), qPrintable(QStringList(seen.values()).join(',')));
  }

  void countersDump() {
    const QList<QByteArray> dump = Dump("stats64");
    QVERIFY(!dump.isEmpty());
    rtnl::TLinkCounters counters;
    uint32_t links = 0;
    for (const QByteArray& b : dump) {
      // Both parsers read the same datagrams, so the number of entries and the number of links can
      // be compared afterwards.
      QVERIFY(rtnl::ParseStatsReply(b.constData(), b.size(), SenderOf(b), counters) !=
              DumpStep::Failed);
      QVERIFY(rtnl::ParseStatsCountReply(b.constData(), b.size(), SenderOf(b), links) !=
              DumpStep::Failed);
    }
    QCOMPARE(static_cast<uint32_t>(counters.size()), links);
    // Six is the number of links that linkDumps looks for by name.
    QVERIFY(links >= 6);
    QVERIFY(std::any_of(counters.begin(), counters.end(),
                        [](const auto& c) { return c.inOctets && c.outOctets; }));
  }

  // The kernel's own messages without the 64-bit set: each link counted,
  // none given counters, and the dump still whole.
  void countersLeftOut() {
    const QList<QByteArray> dump = Dump("stats-nolink64");
    QVERIFY(!dump.isEmpty());
    rtnl::TLinkCounters counters;
    uint32_t links = 0;
    for (int i = 0; i < dump.size(); ++i) {
      const QByteArray& b = dump[i];
      const DumpStep want = i + 1 == dump.size() ? DumpStep::Done : DumpStep::More;
      QCOMPARE(rtnl::ParseStatsReply(b.constData(), b.size(), SenderOf(b), counters), want);
      QCOMPARE(rtnl::ParseStatsCountReply(b.constData(), b.size(), SenderOf(b), links), want);
    }
    QVERIFY(links >= 6);
    // A link without the counters must not turn into an entry of zeros, which would pass for a
    // link that is idle.
    QVERIFY(counters.empty());
  }

  void refusal() {
    const QByteArray b = RecordedReply("stats-refused-0.bin");
    QVERIFY(!b.isEmpty());
    rtnl::TLinkCounters counters;
    QCOMPARE(rtnl::ParseStatsReply(b.constData(), b.size(), SenderOf(b), counters),
             DumpStep::Failed);
    // Failed alone also stands for malformed replies; RequestRefused is what tells the kernel's
    // "no" from those.
    QVERIFY(rtnl::RequestRefused(b.constData(), b.size(), SenderOf(b)));
  }
};

// No test here needs a display. The .moc file has to be included because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRtnlCorpus)
#include "test_rtnl_corpus.moc"
