// SPDX-License-Identifier: GPL-3.0-or-later
// Parsing of rtnetlink dump replies into table rows, and the size protocol
// the table calls answer with.

#include <net/if.h>

#include <QtTest>
#include <cerrno>

#include "interfaces/iphelper.h"
#include "interfaces/linux/rtnl_reply.h"
#include "interfaces/linux/rtnl_rows.h"
#include "interfaces/netlink_bytes.h"
#include "interfaces/table_buffer.h"
#include "monitor/accounting.h"
#include "support/fake_tables.h"

using namespace vorn;
using namespace vorn::test;
using rtnl::DumpStep;

// QTest columns and QFETCH pass their values through the metatype system, so the type must be
// declared before the templates below use it, and outside any namespace.
Q_DECLARE_METATYPE(vorn::rtnl::DumpStep)

namespace {

// Copies the message into the type the test columns use. The size is given explicitly because
// messages are full of zero bytes.
QByteArray Q(const Bytes& b) {
  return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// The sender the dump parsers are told to expect. Rows below that put kSeq + 1 or kPort + 1 into a
// message must therefore be refused.
const rtnl::ReplyFilter kFrom{kSeq, kPort};

// The address may have any length, so a short or a long one can be tested as well as the usual six
// bytes.
Bytes Mac(std::initializer_list<uint8_t> bytes) {
  return Attr(IFLA_ADDRESS, Bytes(bytes));
}

// A link as the kernel sends it, with neighbours of the attributes we read.
Bytes TypicalLink(int index, const std::string& name) {
  // The index also becomes the last byte of the hardware address, cut to 8 bits, so links made
  // with small different indices differ in both.
  uint32_t mtu = 1500;
  return LinkMsg(index, Cat({NameAttr(name), Attr(IFLA_MTU, Raw(mtu)),
                             Attr(IFLA_OPERSTATE, Bytes{6}), Mac({2, 0, 0, 0, 0, uint8_t(index)}),
                             Attr(IFLA_BROADCAST, Bytes(6, 0xFF)), Stats64Attr(1000, 2000)}));
}

// Hands one datagram to a dump parser and returns its step. The storage is rounded up to whole
// words: 10 bytes take (10 + 3) / 4 = 3 words, while the parser is still told 10. An empty reply
// becomes a null pointer with size 0.
template <typename Row, typename Parse>
DumpStep Run(const QByteArray& reply, Parse parse, std::vector<Row>& rows) {
  // Copy into 4-aligned storage as a receive buffer would be.
  std::vector<uint32_t> aligned(static_cast<std::size_t>(reply.size() + 3) / 4);
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!reply.isEmpty()) std::memcpy(aligned.data(), reply.constData(), reply.size());
  return parse(reply.isEmpty() ? nullptr : aligned.data(), static_cast<std::size_t>(reply.size()),
               kFrom, rows);
}

// An RTM_NEWSTATS message with the attributes given.
Bytes CountersMsg(uint32_t index, const Bytes& attrs, uint16_t flags = NLM_F_MULTI) {
  // The filter mask names the 64-bit set whatever attrs holds, so a message built with no
  // attributes announces counters it does not carry.
  if_stats_msg s{};
  s.ifindex = index;
  s.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
  return Msg(RTM_NEWSTATS, Cat({Raw(s), attrs}), flags);
}

// IFLA_STATS_LINK_64 with its byte counters, and neighbours set so an
// off-by-one read shows; keep cuts the payload to its first bytes.
Bytes Link64Attr(uint64_t rx, uint64_t tx, std::size_t keep = sizeof(rtnl_link_stats64)) {
  // The struct starts with rx_packets, tx_packets, rx_bytes and tx_bytes, eight bytes each, so the
  // byte counters lie at offsets 16 and 24. A read one place too early or too late gives 11, 13 or
  // 17, or the two counters swapped.
  rtnl_link_stats64 s{};
  s.rx_packets = 11;
  s.tx_packets = 13;
  s.rx_bytes = rx;
  s.tx_bytes = tx;
  s.rx_errors = 17;
  // Copied, not resized: g++ 12 takes a shrinking resize for a huge copy
  // further on (a false -Wstringop-overflow).
  const Bytes whole = Raw(s);
  // The attribute's length follows the cut payload, so the message stays well formed and the
  // parser meets a short struct, not a truncated datagram.
  return Attr(IFLA_STATS_LINK_64,
              Bytes(whole.begin(), whole.begin() + std::min(keep, whole.size())));
}

// An RTM_NEWROUTE message: a main-table unicast route of the family, the
// destination prefix length and attributes given.
Bytes RouteMsg(uint8_t dstLen, const Bytes& attrs, uint8_t family = AF_INET,
               uint8_t table = RT_TABLE_MAIN, uint8_t type = RTN_UNICAST, uint32_t flags = 0) {
  // Fields not set below stay 0. rtm_table has only eight bits, so a table number above 255 has to
  // come in an RTA_TABLE attribute.
  rtmsg r{};
  r.rtm_family = family;
  r.rtm_dst_len = dstLen;
  r.rtm_table = table;
  r.rtm_protocol = RTPROT_BOOT;
  r.rtm_scope = RT_SCOPE_UNIVERSE;
  r.rtm_type = type;
  r.rtm_flags = flags;
  return Msg(RTM_NEWROUTE, Cat({Raw(r), attrs}));
}

// The value goes in with the host's byte order, as rtnetlink has it for table numbers, interface
// indices and metrics.
Bytes U32Attr(uint16_t type, uint32_t v) {
  return Attr(type, Raw(v));
}

// RTA_MULTIPATH with one rtnexthop per interface (no attributes of their
// own); hopLen overrides the first hop's rtnh_len.
Bytes MultipathAttr(std::initializer_list<int> ifs, int hopLen = -1) {
  Bytes hops;
  bool first = true;
  for (int ifIndex : ifs) {
    rtnexthop h{};
    // A negative hopLen leaves the true length of 8. Only the length field changes, not the bytes
    // that follow: MultipathAttr({5, 6}, 40) has a first hop that claims 40 bytes in an attribute
    // holding 16.
    h.rtnh_len = static_cast<unsigned short>(first && hopLen >= 0 ? hopLen : sizeof h);
    h.rtnh_ifindex = ifIndex;
    // A bare rtnexthop is 8 bytes, already a multiple of the 4-byte alignment, so hops can follow
    // each other without padding.
    hops = Cat({hops, Raw(h)});
    first = false;
  }
  return Attr(RTA_MULTIPATH, hops);
}

// "table/dstLen/type/flags/oif/metric" of each row.
QStringList RouteTexts(const rtnl::TRouteRows& rows) {
  // Keeps the order of the rows, so a comparison of the texts also checks that routes stay in the
  // order of the dump.
  QStringList out;
  for (const auto& r : rows)
    out << QString("%1/%2/%3/%4/%5/%6")
               .arg(r.table)
               .arg(r.dstLen)
               .arg(r.type)
               .arg(r.flags)
               .arg(r.oif)
               .arg(r.priority);
  return out;
}

// The message with one header field overwritten.
template <typename T>
Bytes WithHeaderField(Bytes b, std::size_t offset, T value) {
  // The message is taken by value, so the caller's copy stays whole. The offset counts from the
  // start of the nlmsghdr, and T sets how many bytes are overwritten: a value for a 16-bit field
  // has to be a uint16_t, or its neighbour changes too.
  std::memcpy(b.data() + offset, &value, sizeof value);
  return b;
}

// Prints the bytes as they lie in memory, which for an address in network order is the usual
// dotted form.
std::string Dotted(uint32_t addr) {
  const auto* b = reinterpret_cast<const uint8_t*>(&addr);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

}  // namespace

// QtTest runs a _data slot first and then the test of the same name once per row, so the names and
// types in QFETCH must match the columns. Tests without a _data slot run once.
class TestRtnlReply : public QObject {
  Q_OBJECT

 private slots:
  void linkReplySteps_data();
  void linkReplySteps();
  void linkRowFields_data();
  void linkRowFields();
  void addrReply_data();
  void addrReply();
  void statsCount_data();
  void statsCount();
  void statsReply_data();
  void statsReply();
  void requestRefused_data();
  void requestRefused();
  void plainRow_data();
  void plainRow();
  void mergeCounters_data();
  void mergeCounters();
  void upperHalvesReachTheRows();
  void linkNotices_data();
  void linkNotices();
  void unalignedDatagram();
  void addressOrder_data();
  void addressOrder();
  void interfaceOrder();
  void sizeProtocol_data();
  void sizeProtocol();
  void routeReply_data();
  void routeReply();
  void linkStateReply_data();
  void linkStateReply();
};

// The rows column holds for failing replies too: rows parsed before the bad message stay in the
// table, so a caller has to look at the step before it uses them.
void TestRtnlReply::linkReplySteps_data() {
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<DumpStep>("step");
  QTest::addColumn<int>("rows");

  const Bytes a = TypicalLink(1, "lo");
  const Bytes b = TypicalLink(2, "eth0");
  // Offset of the first attribute: 16 bytes of nlmsghdr and 16 of ifinfomsg make 32. Its first two
  // bytes are the attribute's length, which the rows below overwrite.
  const std::size_t hdr = NLMSG_HDRLEN + sizeof(ifinfomsg);

  // A datagram that ends cleanly without NLMSG_DONE means that more are to come.
  QTest::newRow("two links, dump goes on") << Q(Cat({a, b})) << DumpStep::More << 2;
  QTest::newRow("links then done") << Q(Cat({a, b, DoneMsg()})) << DumpStep::Done << 2;
  QTest::newRow("done alone") << Q(DoneMsg()) << DumpStep::Done << 0;
  QTest::newRow("done without error payload") << Q(Msg(NLMSG_DONE, {})) << DumpStep::Done << 0;
  // The three bytes would fail as a cut header if they were looked at, so Done shows that reading
  // stopped at the end message.
  QTest::newRow("messages after done are not read")
      << Q(Cat({DoneMsg(), Bytes{1, 2, 3}})) << DumpStep::Done << 0;
  QTest::newRow("noop skipped") << Q(Cat({Msg(NLMSG_NOOP, {}), a})) << DumpStep::More << 1;
  // An address message from the right sender is no error in a link dump; it gives no row and the
  // link after it is still read.
  QTest::newRow("other rtnetlink type skipped")
      << Q(Cat({AddrMsg(1, Attr(IFA_LOCAL, Ipv4(1, 2, 3, 4))), a})) << DumpStep::More << 1;

  // No bytes at all is a failure and not More, as even the end of a dump is a message.
  QTest::newRow("empty datagram") << QByteArray() << DumpStep::Failed << 0;
  // 10 bytes do not hold the 16 of an nlmsghdr, so not even the length field may be used.
  QTest::newRow("header cut short") << Q(Bytes(a.begin(), a.begin() + 10)) << DumpStep::Failed << 0;
  QTest::newRow("message cut short") << Q(Bytes(a.begin(), a.end() - 4)) << DumpStep::Failed << 0;
  // 40 bytes hold the header, the ifinfomsg and 8 bytes of attributes, while the length field
  // still gives the full size. The first link keeps its row.
  QTest::newRow("second message cut short")
      << Q(Cat({a, Bytes(b.begin(), b.begin() + 40)})) << DumpStep::Failed << 1;
  QTest::newRow("length past the datagram")
      << Q(WithMessageLength(a, uint32_t(a.size() + 4))) << DumpStep::Failed << 0;
  // As a signed 32-bit number this length is -16, which would pass a signed check against the
  // bytes left; it has to be compared unsigned.
  QTest::newRow("length with the top bit set")
      << Q(WithMessageLength(a, 0xFFFFFFF0u)) << DumpStep::Failed << 0;
  // A length counts its own 16-byte header. With 8, the payload size would fall below zero and the
  // next message would start inside this one.
  QTest::newRow("length below the header") << Q(WithMessageLength(a, 8)) << DumpStep::Failed << 0;
  QTest::newRow("payload shorter than ifinfomsg")
      << Q(Msg(RTM_NEWLINK, Bytes(8, 0))) << DumpStep::Failed << 0;
  // Eight zero bytes are too few for another header. They are not forgiven as padding, yet the
  // link before them stays.
  QTest::newRow("trailing bytes after the last message")
      << Q(Cat({a, Bytes(8, 0)})) << DumpStep::Failed << 1;

  {
    Bytes bad = a;  // first attribute claims more than the message holds
    // The room for all attributes plus 4, written as the length of the first one, so that it
    // reaches 4 bytes beyond the message.
    const uint16_t len = static_cast<uint16_t>(a.size() - hdr + 4);
    std::memcpy(bad.data() + hdr, &len, sizeof len);
    QTest::newRow("attribute length past the message") << Q(bad) << DumpStep::Failed << 0;
  }
  {
    Bytes bad = a;
    // An attribute's length includes its own 4-byte header, so anything below 4 is impossible, and
    // stepping by it would not reach a next attribute.
    const uint16_t len = 2;
    std::memcpy(bad.data() + hdr, &len, sizeof len);
    QTest::newRow("attribute length below its header") << Q(bad) << DumpStep::Failed << 0;
  }
  {
    // The message ends two bytes into what would be the next attribute.
    const Bytes body = Cat({Raw(ifinfomsg{}), NameAttr("x"), Bytes{9, 9}});
    QTest::newRow("fragment after the attributes")
        << Q(Msg(RTM_NEWLINK, body)) << DumpStep::Failed << 0;
  }
  // The four letters fill the payload. A parser looking for the end of the string would run on
  // into whatever follows the attribute, so such a name fails the message.
  QTest::newRow("name without terminating zero")
      << Q(LinkMsg(3, Attr(IFLA_IFNAME, Bytes{'e', 't', 'h', '1'}))) << DumpStep::Failed << 0;
  QTest::newRow("name attribute empty")
      << Q(LinkMsg(3, Attr(IFLA_IFNAME, Bytes{}))) << DumpStep::Failed << 0;
  // 24 bytes reach to the end of rx_bytes at offset 16, but tx_bytes at 24 is missing.
  QTest::newRow("64-bit stats too short")
      << Q(LinkMsg(3, Attr(IFLA_STATS64, Bytes(24, 0)))) << DumpStep::Failed << 0;
  // The 32-bit struct has the same order with four bytes each: 12 bytes end after rx_bytes, just
  // before tx_bytes.
  QTest::newRow("32-bit stats too short")
      << Q(LinkMsg(3, Attr(IFLA_STATS, Bytes(12, 0)))) << DumpStep::Failed << 0;

  QTest::newRow("refused") << Q(ErrorMsg(-EPERM)) << DumpStep::Failed << 0;
  // An error in the middle of a dump fails it even though a good link came first, so a partial
  // table cannot pass for a full one.
  QTest::newRow("error after rows") << Q(Cat({a, ErrorMsg(-ENOBUFS)})) << DumpStep::Failed << 1;
  // Four bytes hold the error code, here 0, but not the request header that belongs to an
  // nlmsgerr, so this is malformed and no acknowledgement.
  QTest::newRow("error message cut short")
      << Q(Msg(NLMSG_ERROR, Bytes(4, 0))) << DumpStep::Failed << 0;
  // The end message carries the dump's result; a negative one means the dump broke off and the
  // links are not complete.
  QTest::newRow("done carrying an error") << Q(DoneMsg(-EMSGSIZE)) << DumpStep::Failed << 0;
  QTest::newRow("overrun") << Q(Msg(NLMSG_OVERRUN, {})) << DumpStep::Failed << 0;
  // Types below 16 are reserved for netlink's own control messages. An unknown one fails the
  // reply, unlike an unknown rtnetlink type, which is skipped.
  QTest::newRow("reserved control type") << Q(Msg(5, {})) << DumpStep::Failed << 0;
  QTest::newRow("other sequence") << Q(LinkMsg(1, NameAttr("lo"), NLM_F_MULTI, kSeq + 1))
                                  << DumpStep::Failed << 0;
  // Sequence 0 marks a notice and not an answer, so it must not slip into a dump as a row.
  QTest::newRow("unsolicited, sequence 0")
      << Q(LinkMsg(1, NameAttr("lo"), 0, 0)) << DumpStep::Failed << 0;
  QTest::newRow("other port") << Q(LinkMsg(1, NameAttr("lo"), NLM_F_MULTI, kSeq, kPort + 1))
                              << DumpStep::Failed << 0;
  // The kernel sets this flag when the table changed while it was being dumped, so links may be
  // missing or doubled. The flagged message gives no row; the one before it stays.
  QTest::newRow("dump interrupted")
      << Q(Cat({a, LinkMsg(2, NameAttr("x"), NLM_F_MULTI | NLM_F_DUMP_INTR)}))
      << DumpStep::Interrupted << 1;
}

void TestRtnlReply::linkReplySteps() {
  QFETCH(QByteArray, reply);
  QFETCH(DumpStep, step);
  QFETCH(int, rows);
  TMIBIfArray table;
  QCOMPARE(Run(reply, rtnl::ParseLinkReply, table), step);
  QCOMPARE(int(table.size()), rows);
}

void TestRtnlReply::linkRowFields_data() {
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<uint>("index");
  QTest::addColumn<QString>("mac");
  QTest::addColumn<uint>("macLen");
  QTest::addColumn<uint>("in");
  QTest::addColumn<uint>("out");
  QTest::addColumn<uint>("descrLen");
  QTest::addColumn<QString>("name");
  // Empty means that the row has no 64-bit counters and kCounters64 must be unset. "0:0" is
  // different: the counters are 64-bit and their upper halves happen to be 0.
  QTest::addColumn<QString>("high");  // upper halves "in:out" of 64-bit counters

  const Bytes mac6 = Mac({0x00, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E});
  // 0x123456789 splits into 0x23456789 and an upper half of 1; 0xFFFFFFFF00000001 into 1 and
  // 4294967295. The name's length of 5 counts its zero.
  QTest::newRow("ethernet, counters above 32 bits")
      << Q(LinkMsg(
             7, Cat({NameAttr("eth0"), mac6, Stats64Attr(0x123456789ull, 0xFFFFFFFF00000001ull)})))
      << 7u << "00-0A-1B-2C-3D-4E" << 6u << 0x23456789u << 1u << 5u << "eth0"
      << "1:4294967295";

  // Twenty different bytes, so the expected text shows that the first eight are kept. The length
  // is cut to 8 as well, as a length of 20 would send readers past the field.
  Bytes ib(20);
  for (std::size_t i = 0; i < ib.size(); ++i) ib[i] = uint8_t(0xA0 + i);
  QTest::newRow("infiniband address cut to the field")
      << Q(LinkMsg(8, Cat({NameAttr("ib0"), Attr(IFLA_ADDRESS, ib), Stats64Attr(5, 6)}))) << 8u
      << "A0-A1-A2-A3-A4-A5-A6-A7" << 8u << 5u << 6u << 4u << "ib0"
      << "0:0";
  // Without an address the length is 0, and FormatPhysAddress still gives six zero bytes as text.
  QTest::newRow("no hardware address")
      << Q(LinkMsg(9, Cat({NameAttr("tun0"), Stats64Attr(5, 6)}))) << 9u << "00-00-00-00-00-00"
      << 0u << 5u << 6u << 5u << "tun0"
      << "0:0";
  // A link is kept even when the message has no statistics. Its zeros are then told from real ones
  // by the missing kCounters64.
  QTest::newRow("no stats: counters 0, row kept")
      << Q(LinkMsg(10, Cat({NameAttr("nostat"), mac6}))) << 10u << "00-0A-1B-2C-3D-4E" << 6u << 0u
      << 0u << 7u << "nostat"
      << "";
  QTest::newRow("32-bit stats without the 64-bit set")
      << Q(LinkMsg(11, Cat({NameAttr("old"), Stats32Attr(1000, 2000)}))) << 11u
      << "00-00-00-00-00-00" << 0u << 1000u << 2000u << 4u << "old"
      << "";
  // 0x100000007 gives a low half of 7 and an upper half of 1. The 32-bit set comes second here, so
  // a parser that let the last attribute win would show 1 and 2.
  QTest::newRow("64-bit stats win over a later 32-bit set")
      << Q(LinkMsg(12, Cat({NameAttr("both"), Stats64Attr(0x100000007ull, 9), Stats32Attr(1, 2)})))
      << 12u << "00-00-00-00-00-00" << 0u << 7u << 9u << 5u << "both"
      << "1:0";
  {
    Bytes longer = Stats64Attr(0, 0);  // a newer kernel's longer struct
    // The header is cut off and the attribute built anew below, so that its length covers the 16
    // added bytes.
    Bytes payload(longer.begin() + NLA_HDRLEN, longer.end());
    payload.resize(payload.size() + 16, 0xEE);
    uint64_t rx = 31, tx = 32;
    // Offsets 16 and 24 are rx_bytes and tx_bytes. The struct grows at its end, so known fields
    // keep their places and the 0xEE bytes must not show anywhere.
    std::memcpy(payload.data() + 16, &rx, 8);
    std::memcpy(payload.data() + 24, &tx, 8);
    QTest::newRow("64-bit stats longer than known")
        << Q(LinkMsg(13, Cat({NameAttr("new"), Attr(IFLA_STATS64, payload)}))) << 13u
        << "00-00-00-00-00-00" << 0u << 31u << 32u << 4u << "new"
        << "0:0";
  }
  // A row without a name has length 0, not the 1 that an empty string with its zero would have.
  QTest::newRow("no name") << Q(LinkMsg(14, Stats64Attr(1, 2))) << 14u << "00-00-00-00-00-00" << 0u
                           << 1u << 2u << 0u << ""
                           << "0:0";
  QTest::newRow("name of 255 bytes fits with its zero")
      << Q(LinkMsg(15, NameAttr(std::string(255, 'n')))) << 15u << "00-00-00-00-00-00" << 0u << 0u
      << 0u << 256u << QString(255, 'n') << "";
  // All 256 bytes of the field are letters and no zero fits. The length of 257 still counts one,
  // so readers must limit themselves to the field.
  QTest::newRow("name of 256 bytes fills the field")
      << Q(LinkMsg(16, NameAttr(std::string(256, 'm')))) << 16u << "00-00-00-00-00-00" << 0u << 0u
      << 0u << 257u << QString(256, 'm') << "";
  // Cut to 256 letters, this row looks exactly like one whose name had 256 to begin with, the
  // length of 257 included.
  QTest::newRow("name of 300 bytes cut to the field")
      << Q(LinkMsg(17, NameAttr(std::string(300, 'k')))) << 17u << "00-00-00-00-00-00" << 0u << 0u
      << 0u << 257u << QString(256, 'k') << "";
  {
    // The last attribute of a message need not carry its padding.
    Bytes body =
        Cat({Raw(ifinfomsg{}), Stats64Attr(3, 4), Attr(IFLA_IFNAME, Bytes{'a', 0}, false)});
    // The name attribute takes 4 + 2 = 6 bytes instead of the padded 8. Stepping by the padded
    // size would overshoot the end, which must count as the end and not as a truncated message.
    Bytes m = Msg(RTM_NEWLINK, body);
    ifinfomsg ifi{};
    // The body was built around an empty ifinfomsg, so the index is written into the finished
    // message, right behind its header.
    ifi.ifi_index = 18;
    std::memcpy(m.data() + NLMSG_HDRLEN, &ifi, sizeof ifi);
    QTest::newRow("last attribute unpadded")
        << Q(m) << 18u << "00-00-00-00-00-00" << 0u << 3u << 4u << 2u << "a"
        << "0:0";
  }
}

void TestRtnlReply::linkRowFields() {
  QFETCH(QByteArray, reply);
  QFETCH(uint, index);
  QFETCH(QString, mac);
  QFETCH(uint, macLen);
  QFETCH(uint, in);
  QFETCH(uint, out);
  QFETCH(uint, descrLen);
  QFETCH(QString, name);
  QFETCH(QString, high);

  TMIBIfArray table;
  // Each reply holds one link and no end message, hence More and a single row.
  QCOMPARE(Run(reply, rtnl::ParseLinkReply, table), DumpStep::More);
  QCOMPARE(table.size(), std::size_t{1});
  const MIB_IFROW& row = table[0];
  QCOMPARE(row.dwIndex, index);
  QCOMPARE(row.dwPhysAddrLen, macLen);
  QCOMPARE(QString::fromStdString(FormatPhysAddress(row.bPhysAddr, row.dwPhysAddrLen)), mac);
  QCOMPARE(row.dwInOctets, in);
  QCOMPARE(row.dwOutOctets, out);
  QCOMPARE(row.dwDescrLen, descrLen);
  QCOMPARE(QString::fromStdString(AdapterName(row)), name);
  // The flag is compared as a whole value, so no other bit may be set either.
  QCOMPARE(row.dwCounterFlags, high.isEmpty() ? 0u : kCounters64);
  QCOMPARE(QString("%1:%2").arg(row.dwInOctetsHigh).arg(row.dwOutOctetsHigh),
           high.isEmpty() ? QString("0:0") : high);
  QCOMPARE(row.dwLinkGeneration, 0u);  // the reader's to give
  // Everything the row does not carry stays zero.
  const auto* raw = reinterpret_cast<const uint8_t*>(&row);
  // The check covers the bytes from the start of the row up to dwCounterFlags. PlainRow depends on
  // such bytes being zero, as the plainRow test shows.
  QVERIFY(std::all_of(raw, raw + offsetof(MIB_IFROW, dwCounterFlags),
                      [](uint8_t c) { return c == 0; }));
  // The terminating zero lies inside the field for lengths 1 to 256. At 257 the index would be
  // 256, one past the end of bDescr.
  if (descrLen > 0 && descrLen <= MAXLEN_IFDESCR) QCOMPARE(row.bDescr[descrLen - 1], uint8_t{0});
}

void TestRtnlReply::addrReply_data() {
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<DumpStep>("step");
  QTest::addColumn<QStringList>("rows");  // "dotted@index"

  // The label after the addresses is one of the attributes that give nothing to the row.
  const Bytes v4a =
      AddrMsg(2, Cat({Attr(IFA_ADDRESS, Ipv4(10, 9, 0, 1)), Attr(IFA_LOCAL, Ipv4(10, 9, 0, 1)),
                      NameAttr("vt0", IFA_LABEL)}));
  QTest::newRow("one address, then done")
      << Q(Cat({v4a, DoneMsg()})) << DumpStep::Done << QStringList{"10.9.0.1@2"};
  // On a point-to-point link IFA_ADDRESS is the other end and IFA_LOCAL the interface's own. The
  // peer comes first here, so the parser cannot simply take the first address it meets.
  QTest::newRow("point-to-point: own address, not the peer's")
      << Q(AddrMsg(
             5, Cat({Attr(IFA_ADDRESS, Ipv4(192, 0, 2, 9)), Attr(IFA_LOCAL, Ipv4(192, 0, 2, 1))})))
      << DumpStep::More << QStringList{"192.0.2.1@5"};
  // Without IFA_LOCAL the other attribute is taken instead of dropping the address.
  QTest::newRow("address attribute only") << Q(AddrMsg(6, Attr(IFA_ADDRESS, Ipv4(172, 16, 0, 3))))
                                          << DumpStep::More << QStringList{"172.16.0.3@6"};
  QTest::newRow("no address attribute: no row")
      << Q(AddrMsg(7, NameAttr("x", IFA_LABEL))) << DumpStep::More << QStringList{};
  // The family is looked at before the address: these 16 bytes would fail an IPv4 message, as the
  // next row shows, but here the message is merely passed over.
  QTest::newRow("IPv6 message skipped")
      << Q(Cat({AddrMsg(2, Attr(IFA_ADDRESS, Bytes(16, 0xFE)), AF_INET6), v4a})) << DumpStep::More
      << QStringList{"10.9.0.1@2"};
  QTest::newRow("address of 16 bytes in an IPv4 message")
      << Q(AddrMsg(2, Attr(IFA_LOCAL, Bytes(16, 1)))) << DumpStep::Failed << QStringList{};
  // The address must be exactly four bytes; with three, copying it would read one byte of padding.
  QTest::newRow("address of 3 bytes")
      << Q(AddrMsg(2, Attr(IFA_ADDRESS, Bytes(3, 1)))) << DumpStep::Failed << QStringList{};
  // An ifaddrmsg has 8 bytes, and the index in its second half would be missing.
  QTest::newRow("payload shorter than ifaddrmsg")
      << Q(Msg(RTM_NEWADDR, Bytes(4, 0))) << DumpStep::Failed << QStringList{};
  QTest::newRow("refused") << Q(ErrorMsg(-EACCES)) << DumpStep::Failed << QStringList{};
  QTest::newRow("cut short") << Q(Bytes(v4a.begin(), v4a.end() - 2)) << DumpStep::Failed
                             << QStringList{};
}

void TestRtnlReply::addrReply() {
  QFETCH(QByteArray, reply);
  QFETCH(DumpStep, step);
  QFETCH(QStringList, rows);
  TMibIPAddrArray table;
  QCOMPARE(Run(reply, rtnl::ParseAddrReply, table), step);
  QStringList got;
  for (const auto& r : table)
    got << QString::fromStdString(Dotted(r.dwAddr) + "@" + std::to_string(r.dwIndex));
  // The rows are compared in the order of the dump, since the parser does not sort;
  // OrderAddressRows does that separately.
  QCOMPARE(got, rows);
}

void TestRtnlReply::statsCount_data() {
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<DumpStep>("step");
  QTest::addColumn<uint>("links");

  // Links are counted by message, and no message here has to carry the 64-bit counters for that.
  QTest::newRow("three links") << Q(Cat({StatsMsg(1), StatsMsg(2), StatsMsg(3)})) << DumpStep::More
                               << 3u;
  QTest::newRow("links then done") << Q(Cat({StatsMsg(1), DoneMsg()})) << DumpStep::Done << 1u;
  QTest::newRow("payload shorter than if_stats_msg")
      << Q(Msg(RTM_NEWSTATS, Bytes(8, 0))) << DumpStep::Failed << 0u;
  {
    Bytes bad = StatsMsg(1);
    // 32767 bytes are far more than the message has. The count uses no attribute, yet it still
    // checks them, so a malformed reply does not yield a number.
    const uint16_t len = 0x7FFF;
    std::memcpy(bad.data() + NLMSG_HDRLEN + sizeof(if_stats_msg), &len, sizeof len);
    QTest::newRow("attribute past the message") << Q(bad) << DumpStep::Failed << 0u;
  }
  QTest::newRow("kernel without the request") << Q(ErrorMsg(-EOPNOTSUPP)) << DumpStep::Failed << 0u;
}

void TestRtnlReply::statsCount() {
  QFETCH(QByteArray, reply);
  QFETCH(DumpStep, step);
  QFETCH(uint, links);
  std::vector<uint32_t> aligned(static_cast<std::size_t>(reply.size() + 3) / 4);
  std::memcpy(aligned.data(), reply.constData(), reply.size());
  uint32_t count = 0;
  QCOMPARE(rtnl::ParseStatsCountReply(aligned.data(), reply.size(), kFrom, count), step);
  // After a failure the count has no agreed value, so the 0 in the failing rows is not compared.
  if (step != DumpStep::Failed) QCOMPARE(count, links);
}

void TestRtnlReply::statsReply_data() {
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<DumpStep>("step");
  QTest::addColumn<QStringList>("entries");  // "index:in:out"

  // 0x1'0000'0010 has 0x10 = 16 in its low half, and 0xFFFF'FFFF'0000'0020 has 0x20 = 32. Both
  // upper halves are non-zero, so a value that was clamped instead of split would show.
  const Bytes a = CountersMsg(1, Link64Attr(0x1'0000'0010ull, 0xFFFF'FFFF'0000'0020ull));
  const Bytes b = CountersMsg(7, Link64Attr(300, 400));
  QTest::newRow("counters cut to their low 32 bits")
      << Q(Cat({a, b})) << DumpStep::More << QStringList{"1:16:32", "7:300:400"};
  QTest::newRow("then done") << Q(Cat({b, DoneMsg()})) << DumpStep::Done
                             << QStringList{"7:300:400"};
  // The empty attribute is four bytes of header that move the 64-bit values to an 8-byte boundary.
  // It is stepped over like any set that is not wanted.
  QTest::newRow("64-bit alignment pad before the counters")
      << Q(CountersMsg(3, Cat({Attr(IFLA_STATS_UNSPEC, {}), Link64Attr(5, 6)}))) << DumpStep::More
      << QStringList{"3:5:6"};
  // Unwanted sets stand before and after the counters, so the search must neither stop at the
  // first attribute nor be upset by the last.
  QTest::newRow("other sets passed over")
      << Q(CountersMsg(4, Cat({Attr(IFLA_STATS_LINK_XSTATS, Bytes(12, 0xAB)), Link64Attr(8, 9),
                               Attr(IFLA_STATS_AF_SPEC, Bytes(8, 0xCD))})))
      << DumpStep::More << QStringList{"4:8:9"};
  {
    // A newer kernel's longer struct (sized up front: growing the vector
    // trips a false -Warray-bounds of g++ 12).
    const rtnl_link_stats64 known{};
    // The 24 extra bytes are 0xEE, and the attribute's length includes them. The counters are then
    // written at their known offsets, 16 and 24.
    Bytes longer = Join(&known, sizeof known, Bytes(24, 0xEE));
    const uint64_t rx = 41, tx = 42;
    std::memcpy(longer.data() + 16, &rx, 8);
    std::memcpy(longer.data() + 24, &tx, 8);
    QTest::newRow("counters longer than known")
        << Q(CountersMsg(5, Attr(IFLA_STATS_LINK_64, longer))) << DumpStep::More
        << QStringList{"5:41:42"};
  }
  // 32 bytes is the least that works: tx_bytes starts at 24 and is 8 long. Nothing behind it is
  // needed, so a shorter struct is still accepted.
  QTest::newRow("counters cut right after tx_bytes")
      << Q(CountersMsg(6, Link64Attr(50, 60, 32))) << DumpStep::More << QStringList{"6:50:60"};
  QTest::newRow("other rtnetlink type skipped")
      << Q(Cat({TypicalLink(2, "eth0"), b})) << DumpStep::More << QStringList{"7:300:400"};

  // One byte less than the row above, and tx_bytes is no longer whole.
  QTest::newRow("counters cut inside tx_bytes")
      << Q(CountersMsg(6, Link64Attr(50, 60, 31))) << DumpStep::Failed << QStringList{};
  QTest::newRow("counters attribute empty")
      << Q(CountersMsg(6, Attr(IFLA_STATS_LINK_64, {}))) << DumpStep::Failed << QStringList{};
  // Link 8 gives no entry, and that is no error. MergeCounters later drops the link for want of
  // one, instead of showing zeros as its traffic.
  QTest::newRow("link without the counters left out, the others kept")
      << Q(Cat({a, CountersMsg(8, {}), b, DoneMsg()})) << DumpStep::Done
      << QStringList{"1:16:32", "7:300:400"};
  QTest::newRow("link with another set only left out")
      << Q(Cat({CountersMsg(8, Attr(IFLA_STATS_LINK_XSTATS, Bytes(8, 0))), b})) << DumpStep::More
      << QStringList{"7:300:400"};
  QTest::newRow("payload shorter than if_stats_msg")
      << Q(Msg(RTM_NEWSTATS, Bytes(8, 0))) << DumpStep::Failed << QStringList{};
  {
    Bytes bad = b;  // the counters claim more than the message holds
    // The room behind the if_stats_msg plus 4, so the first attribute claims 4 bytes that the
    // message does not have.
    const uint16_t len = static_cast<uint16_t>(b.size() - NLMSG_HDRLEN - sizeof(if_stats_msg) + 4);
    std::memcpy(bad.data() + NLMSG_HDRLEN + sizeof(if_stats_msg), &len, sizeof len);
    QTest::newRow("attribute length past the message")
        << Q(bad) << DumpStep::Failed << QStringList{};
  }
  {
    Bytes bad = b;
    const uint16_t len = 3;
    std::memcpy(bad.data() + NLMSG_HDRLEN + sizeof(if_stats_msg), &len, sizeof len);
    QTest::newRow("attribute length below its header")
        << Q(bad) << DumpStep::Failed << QStringList{};
  }
  // The entry of the first message stays although the reply fails, as with the rows of a link
  // dump.
  QTest::newRow("second message cut short")
      << Q(Cat({a, Bytes(b.begin(), b.end() - 8)})) << DumpStep::Failed << QStringList{"1:16:32"};
  QTest::newRow("refused") << Q(ErrorMsg(-EOPNOTSUPP)) << DumpStep::Failed << QStringList{};
  QTest::newRow("done carrying an error")
      << Q(Cat({a, DoneMsg(-ENOBUFS)})) << DumpStep::Failed << QStringList{"1:16:32"};
  QTest::newRow("dump interrupted")
      << Q(Cat({a, CountersMsg(2, Link64Attr(1, 2), NLM_F_MULTI | NLM_F_DUMP_INTR)}))
      << DumpStep::Interrupted << QStringList{"1:16:32"};
}

void TestRtnlReply::statsReply() {
  QFETCH(QByteArray, reply);
  QFETCH(DumpStep, step);
  QFETCH(QStringList, entries);
  rtnl::TLinkCounters counters;
  QCOMPARE(Run(reply, rtnl::ParseStatsReply, counters), step);
  QStringList got;
  // Only the low halves are compared here; upperHalvesReachTheRows looks at the upper ones.
  for (const auto& c : counters)
    got << QString("%1:%2:%3").arg(c.index).arg(c.inOctets).arg(c.outOctets);
  QCOMPARE(got, entries);
}

void TestRtnlReply::requestRefused_data() {
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<bool>("refused");

  // A refusal is a whole error message from the expected sender with a non-zero code. Each of the
  // false rows below breaks one of these conditions.
  QTest::newRow("not supported") << Q(ErrorMsg(-EOPNOTSUPP)) << true;
  QTest::newRow("invalid request") << Q(ErrorMsg(-EINVAL)) << true;
  // The kernel acknowledges a request with the same message type and code 0, so the type alone
  // does not mean no.
  QTest::newRow("acknowledgement, error 0") << Q(ErrorMsg(0)) << false;
  // A header without a payload has no code to read, so nothing can be said about the request.
  QTest::newRow("error cut to its header") << Q(Msg(NLMSG_ERROR, {}, 0)) << false;
  QTest::newRow("length past the datagram")
      << Q(WithMessageLength(ErrorMsg(-EINVAL), 200)) << false;
  // Built by hand to carry a foreign sequence number. Somebody else's error must not make this
  // request look unsupported.
  QTest::newRow("error for another request")
      << Q(Msg(NLMSG_ERROR, Raw(nlmsgerr{-EINVAL, {}}), 0, kSeq + 1)) << false;
  QTest::newRow("error from another port")
      << Q(Msg(NLMSG_ERROR, Raw(nlmsgerr{-EINVAL, {}}), 0, kSeq, kPort + 1)) << false;
  // ParseStatsReply may fail on other replies for reasons of their own; a reply that is no error
  // message does not count as a refusal.
  QTest::newRow("malformed counters") << Q(CountersMsg(1, {})) << false;
  // Here the request was accepted and the dump failed later, which is a different thing from a
  // kernel that does not know the request.
  QTest::newRow("done carrying an error") << Q(DoneMsg(-EMSGSIZE)) << false;
  QTest::newRow("empty datagram") << QByteArray() << false;
}

void TestRtnlReply::requestRefused() {
  QFETCH(QByteArray, reply);
  QFETCH(bool, refused);
  std::vector<uint32_t> aligned(static_cast<std::size_t>(reply.size() + 3) / 4);
  if (!reply.isEmpty()) std::memcpy(aligned.data(), reply.constData(), reply.size());
  QCOMPARE(rtnl::RequestRefused(reply.isEmpty() ? nullptr : aligned.data(),
                                static_cast<std::size_t>(reply.size()), kFrom),
           refused);
}

// Plain rows are written from their fields; any other byte makes a row
// one that has to be copied whole.
void TestRtnlReply::plainRow_data() {
  QTest::addColumn<int>("poke");  // byte offset set to 1; -1 none
  QTest::addColumn<uint>("descrLen");
  QTest::addColumn<bool>("plain");
  QTest::newRow("as parsed") << -1 << 5u << true;
  // The name starts at offset 604, and 604 + 3 is the last letter of "eth0". Within the name any
  // value is allowed, as the name is written out anyway.
  QTest::newRow("name bytes only") << 604 + 3 << 5u << true;  // inside the name
  // Offset 604 + 4 is the terminating zero that the length of 5 already counts. A plain row has to
  // have a zero there, so another value calls for a full copy.
  QTest::newRow("after the name") << 604 + 4 << 5u << false;
  QTest::newRow("reserved at the start") << 0 << 5u << false;
  // Offset 560 lies in the part of the row that the link parser leaves zero, so a value there is
  // not among the fields that are written.
  QTest::newRow("reserved between counters") << 560 << 5u << false;
  // The test clears the name for this row; letters left behind a length of 0 would make it
  // anything but plain.
  QTest::newRow("no name") << -1 << 0u << true;
  QTest::newRow("link generation is a field") << 500 << 5u << true;
  QTest::newRow("upper half is a field") << 508 << 5u << true;
  // 604 + 255 = 859 is the last byte of the 860-byte row. A length of 300 goes past the field, so
  // the whole field counts as name.
  QTest::newRow("length past the field, last byte") << 859 << 300u << true;
}

void TestRtnlReply::plainRow() {
  QFETCH(int, poke);
  QFETCH(uint, descrLen);
  QFETCH(bool, plain);
  MIB_IFROW row = test::MakeIfRow(3, "eth0", 10, 20);
  row.dwDescrLen = descrLen;
  if (descrLen == 0) std::memset(row.bDescr, 0, sizeof row.bDescr);
  auto* bytes = reinterpret_cast<uint8_t*>(&row);
  if (poke >= 0) bytes[poke] = 1;
  QCOMPARE(rtnl::PlainRow(row), plain);
  // Either way the joined table carries the row byte for byte.
  const TMIBIfArray rows = {row};
  // The fields are index, low in, low out, upper in and upper out. The low halves equal the row's
  // 10 and 20, so the joined row differs from the original just by its flag and upper halves.
  rtnl::TLinkCounters counters = {{3, 10, 20, 7, 9}};
  // Four bytes of row count come before the row. The 0xCC filling makes any byte that the writer
  // leaves out visible in the comparison.
  std::vector<uint8_t> out(4 + sizeof row, 0xCC);
  uint32_t size = static_cast<uint32_t>(out.size());
  // The last argument is PlainRow's own answer, so a row with a stray byte is copied whole and the
  // byte arrives in the output.
  QCOMPARE(rtnl::WriteJoinedTable(rows, counters, out.data(), &size, rtnl::PlainRow(row)),
           NO_ERROR);
  MIB_IFROW joined = row;  // as MergeCounters leaves it
  joined.dwCounterFlags |= kCounters64;
  joined.dwInOctetsHigh = 7;
  joined.dwOutOctetsHigh = 9;
  QVERIFY(std::memcmp(out.data() + 4, &joined, sizeof joined) == 0);
}

void TestRtnlReply::mergeCounters_data() {
  QTest::addColumn<QList<uint>>("links");     // indices in dump order
  QTest::addColumn<QStringList>("counters");  // "index:in:out" in dump order
  QTest::addColumn<bool>("ok");
  QTest::addColumn<QStringList>("rows");  // "index:in:out" after the merge

  QTest::newRow("every link has its counters")
      << QList<uint>{1, 2, 3} << QStringList{"1:10:11", "2:20:21", "3:30:31"} << true
      << QStringList{"1:10:11", "2:20:21", "3:30:31"};
  // Link 2 has no entry, so its row goes. Keeping it with zeros would claim a link without
  // traffic.
  QTest::newRow("link without counters dropped, not zeroed")
      << QList<uint>{1, 2, 3} << QStringList{"1:10:11", "3:30:31"} << true
      << QStringList{"1:10:11", "3:30:31"};
  QTest::newRow("first and last links without counters")
      << QList<uint>{4, 5, 6, 7} << QStringList{"5:50:51", "6:60:61"} << true
      << QStringList{"5:50:51", "6:60:61"};
  // Links may come and go between the two dumps, so counters without a row are ignored and do not
  // fail the merge.
  QTest::newRow("counters of a link not dumped ignored")
      << QList<uint>{2, 9} << QStringList{"1:10:11", "2:20:21", "5:50:51", "9:90:91", "12:1:1"}
      << true << QStringList{"2:20:21", "9:90:91"};
  // The counters are sorted by index before the merge, but the rows stay in the order 30, 2, 1000,
  // 7 of the link dump.
  QTest::newRow("rows keep the link dump's order")
      << QList<uint>{30, 2, 1000, 7} << QStringList{"1000:3:4", "7:7:8", "2:1:2", "30:5:6"} << true
      << QStringList{"30:5:6", "2:1:2", "1000:3:4", "7:7:8"};
  // An entry of zero is a real count and keeps its row, unlike a missing entry.
  QTest::newRow("counters of zero kept as zero")
      << QList<uint>{1} << QStringList{"1:0:0"} << true << QStringList{"1:0:0"};
  QTest::newRow("no counters at all: no rows")
      << QList<uint>{1, 2} << QStringList{} << true << QStringList{};
  QTest::newRow("no links") << QList<uint>{} << QStringList{"1:1:1"} << true << QStringList{};
  // With two entries for link 2 it is unclear which one holds, so the merge reports failure and
  // leaves the rows as they were, the marker 99 still in them.
  QTest::newRow("index twice in the counters")
      << QList<uint>{1, 2} << QStringList{"2:20:21", "1:10:11", "2:22:23"} << false
      << QStringList{"1:99:99", "2:99:99"};
}

void TestRtnlReply::mergeCounters() {
  QFETCH(QList<uint>, links);
  QFETCH(QStringList, counters);
  QFETCH(bool, ok);
  QFETCH(QStringList, rows);

  // Rows as a link dump without statistics would give them, except for a
  // marker in the counters that the merge must overwrite.
  TMIBIfArray table;
  // Name and hardware address are both derived from the index, so a row mixed up with another is
  // noticed below: 1000 is 0x03E8 and gives the last bytes 3 and 0xE8.
  for (uint index : links)
    table.push_back(test::MakeIfRow(index, "if" + std::to_string(index), 99, 99,
                                    {0x02, 0, 0, 0, uint8_t(index >> 8), uint8_t(index)}));
  rtnl::TLinkCounters entries;
  for (const QString& c : counters) {
    const QStringList f = c.split(':');
    entries.push_back({f[0].toUInt(), f[1].toUInt(), f[2].toUInt()});
  }
  // Both the join and the merge get the entries in sorted order. The counters column is partly
  // unsorted, as in 1000, 7, 2, 30.
  rtnl::SortCounters(entries);  // as the reader does after the dump
  // The join the reader uses on its kept links writes the same bytes as the
  // merge and the copy, where every link has counters and no other link has.
  const TMIBIfArray kept = table;
  // The copies have to be made before the merge, which removes rows from table and overwrites the
  // counters of the others.
  rtnl::TLinkCounters keptEntries = entries;
  // Eight bytes more than the table needs. They must still be 0xCC afterwards, which the
  // comparison with the merged buffer covers.
  std::vector<uint8_t> joined(4 + kept.size() * sizeof(MIB_IFROW) + 8, 0xCC);
  uint32_t joinedSize = static_cast<uint32_t>(joined.size());
  const uint32_t joinStatus = rtnl::WriteJoinedTable(kept, keptEntries, joined.data(), &joinedSize);

  QCOMPARE(rtnl::MergeCounters(table, entries), ok);
  // The join is stricter than the merge: links 1, 2, 3 with counters for 1 and 3 merge into two
  // rows, but joining them gives ERROR_INVALID_DATA, as a kept set of links that does not match
  // the counters is out of date.
  const bool joinable = ok && table.size() == kept.size() && entries.size() == kept.size();
  QCOMPARE(joinStatus, joinable ? NO_ERROR : ERROR_INVALID_DATA);
  if (joinable) {
    std::vector<uint8_t> merged(joined.size(), 0xCC);
    uint32_t mergedSize = static_cast<uint32_t>(merged.size());
    QCOMPARE(WriteTable(table.data(), table.size(), sizeof(MIB_IFROW), merged.data(), &mergedSize),
             NO_ERROR);
    QVERIFY(joined == merged);
    // Rows built like the parser's are plain: written from their fields,
    // they give the same bytes.
    QVERIFY(std::all_of(kept.begin(), kept.end(), rtnl::PlainRow));
    // A third buffer with the same filling, so that bytes skipped by the writer for plain rows are
    // not hidden by an earlier result.
    std::vector<uint8_t> plain(joined.size(), 0xCC);
    uint32_t plainSize = static_cast<uint32_t>(plain.size());
    QCOMPARE(rtnl::WriteJoinedTable(kept, keptEntries, plain.data(), &plainSize, true), NO_ERROR);
    QVERIFY(plain == merged);
  }
  QStringList got;
  for (const auto& r : table) {
    got << QString("%1:%2:%3").arg(r.dwIndex).arg(r.dwInOctets).arg(r.dwOutOctets);
    // Every other field still belongs to the row's own link.
    QCOMPARE(QString::fromStdString(AdapterName(r)), QString("if%1").arg(r.dwIndex));
    // "if", the digits and the terminating zero: index 1000 gives 4 + 3 = 7.
    QCOMPARE(r.dwDescrLen, uint32_t(std::to_string(r.dwIndex).size() + 3));
    QCOMPARE(r.bPhysAddr[5], uint8_t(r.dwIndex));
    QCOMPARE(r.bPhysAddr[4], uint8_t(r.dwIndex >> 8));
  }
  QCOMPARE(got, rows);
}

// The counters dump's upper halves go with the low ones into the rows, and
// mark them as 64-bit, whatever the link dump's row carried.
void TestRtnlReply::upperHalvesReachTheRows() {
  rtnl::TLinkCounters counters;
  // Link 3 has non-zero upper halves and link 4 has none, so both a set and a cleared half are
  // checked.
  const Bytes reply = Cat({CountersMsg(3, Link64Attr(0x1'0000'0010ull, 0xFFFF'FFFF'0000'0020ull)),
                           CountersMsg(4, Link64Attr(7, 8))});
  QCOMPARE(Run(Q(reply), rtnl::ParseStatsReply, counters), DumpStep::More);
  QCOMPARE(counters.size(), std::size_t{2});
  QCOMPARE(counters[0].inHigh, 1u);
  QCOMPARE(counters[0].outHigh, 0xFFFFFFFFu);
  QCOMPARE(counters[1].inHigh, 0u);

  // The rows stand in the opposite order to the counters, so matching by position instead of by
  // index would swap them.
  TMIBIfArray table{test::MakeIfRow(4, "b", 0, 0), test::MakeIfRow(3, "a", 0, 0)};
  table[0].dwInOctetsHigh = 99;  // stale, from the link dump
  QVERIFY(rtnl::MergeCounters(table, counters));
  QCOMPARE(table[1].dwInOctets, 0x10u);
  QCOMPARE(table[1].dwInOctetsHigh, 1u);
  QCOMPARE(table[1].dwOutOctets, 0x20u);
  QCOMPARE(table[1].dwOutOctetsHigh, 0xFFFFFFFFu);
  // The merge replaced the stale 99 by link 4's own upper half of 0. Left alone it would have
  // added 99 times 2^32 bytes to the count.
  QCOMPARE(table[0].dwInOctetsHigh, 0u);
  // The mark depends on where the counters came from and not on their size, so link 4 has it too.
  for (const auto& row : table) QCOMPARE(row.dwCounterFlags, kCounters64);
}

void TestRtnlReply::linkNotices_data() {
  QTest::addColumn<QByteArray>("datagram");
  QTest::addColumn<bool>("ok");
  QTest::addColumn<QList<uint>>("removed");

  // Notices come from the kernel with sequence number and port id 0.
  const auto notice = [](uint16_t type, int index) {
    ifinfomsg ifi{};
    ifi.ifi_index = index;
    return Msg(type, Cat({Raw(ifi), NameAttr("veth9")}), 0, 0, 0);
  };
  const Bytes del = notice(RTM_DELLINK, 4);
  QTest::newRow("link deleted") << Q(del) << true << QList<uint>{4};
  // A new or changed link is a valid notice but removes nothing, so the list stays empty and the
  // result is still true.
  QTest::newRow("link added or changed") << Q(notice(RTM_NEWLINK, 4)) << true << QList<uint>{};
  // The removed indices come in the order of the datagram, 9 before 3, and not sorted.
  QTest::newRow("several in one datagram")
      << Q(Cat({notice(RTM_NEWLINK, 2), notice(RTM_DELLINK, 9), notice(RTM_DELLINK, 3)})) << true
      << QList<uint>{9, 3};
  // The fourth initializer is ifi_index. Sequence 12 and port 34 would be refused in a dump, but a
  // deletion is true for everybody.
  QTest::newRow("another request's sender still counts")
      << Q(Msg(RTM_DELLINK, Raw(ifinfomsg{0, 0, 0, 6, 0, 0}), 0, 12, 34)) << true << QList<uint>{6};
  {
    Bytes unpadded =
        Msg(RTM_DELLINK, Cat({Raw(ifinfomsg{0, 0, 0, 5, 0, 0}), Bytes{1, 2}}), 0, 0, 0);
    // Cut to 16 + 16 + 2 = 34 bytes, with the length field set to match. Rounded up to 4 the
    // message would end at 36, beyond the datagram, which is allowed for the last one.
    unpadded.resize(NLMSG_HDRLEN + sizeof(ifinfomsg) + 2);
    QTest::newRow("last message without its padding")
        << Q(WithMessageLength(unpadded, uint32_t(unpadded.size()))) << true << QList<uint>{5};
  }
  // A deletion needs a whole ifinfomsg of 16 bytes. Half of one fails the datagram instead of
  // reporting link 0 as removed.
  QTest::newRow("deletion too short to name its link")
      << Q(Msg(RTM_DELLINK, Bytes(8, 0), 0, 0, 0)) << false << QList<uint>{};
  QTest::newRow("datagram cut inside a message")
      << Q(Bytes(del.begin(), del.end() - 4)) << false << QList<uint>{};
  // The result is false, but the deletion of link 4 read before the cut is still reported, so the
  // caller can use the list even then.
  QTest::newRow("cut inside the second header")
      << Q(Cat({del, Bytes(8, 0)})) << false << QList<uint>{4};
  QTest::newRow("length below the header")
      << Q(WithMessageLength(del, 8)) << false << QList<uint>{};
  QTest::newRow("length with the top bit set")
      << Q(WithMessageLength(del, 0xFFFFFFF0u)) << false << QList<uint>{};
  QTest::newRow("empty") << QByteArray() << false << QList<uint>{};
}

void TestRtnlReply::linkNotices() {
  QFETCH(QByteArray, datagram);
  QFETCH(bool, ok);
  QFETCH(QList<uint>, removed);
  // At an odd address, as a receive buffer need not be aligned for headers.
  std::vector<uint8_t> store(static_cast<std::size_t>(datagram.size()) + 1);
  if (!datagram.isEmpty()) std::memcpy(store.data() + 1, datagram.constData(), datagram.size());
  std::vector<uint32_t> got;
  // The datagram starts at the second byte of the storage, so a parser that cast the pointer to a
  // header would read misaligned fields.
  QCOMPARE(rtnl::ParseLinkNotices(datagram.isEmpty() ? nullptr : store.data() + 1,
                                  static_cast<std::size_t>(datagram.size()), got),
           ok);
  QCOMPARE(QList<uint>(got.begin(), got.end()), removed);
}

void TestRtnlReply::unalignedDatagram() {
  // A datagram handed in at an odd address parses the same.
  const Bytes reply = Cat({TypicalLink(4, "veth1"), DoneMsg()});
  // One byte more than the reply, which is then placed at offset 1. Run aligns its storage, so
  // this case needs its own call.
  std::vector<uint8_t> store(reply.size() + 1);
  std::memcpy(store.data() + 1, reply.data(), reply.size());
  TMIBIfArray table;
  QCOMPARE(rtnl::ParseLinkReply(store.data() + 1, reply.size(), kFrom, table), DumpStep::Done);
  QCOMPARE(table.size(), std::size_t{1});
  QCOMPARE(table[0].dwIndex, 4u);
  QCOMPARE(QString::fromStdString(AdapterName(table[0])), QString("veth1"));
}

void TestRtnlReply::addressOrder_data() {
  QTest::addColumn<QStringList>("input");
  QTest::addColumn<QStringList>("sorted");
  QTest::newRow("first octet decides, not the lowest byte")
      << QStringList{"10.0.0.1@1", "9.0.0.2@2"} << QStringList{"9.0.0.2@2", "10.0.0.1@1"};
  QTest::newRow("last octet breaks the tie")
      << QStringList{"10.9.0.2@3", "10.9.0.1@3"} << QStringList{"10.9.0.1@3", "10.9.0.2@3"};
  QTest::newRow("mixed") << QStringList{"192.168.0.1@1", "255.255.255.255@2", "0.0.0.1@3",
                                        "10.0.0.1@4", "10.0.1.0@5"}
                         << QStringList{"0.0.0.1@3", "10.0.0.1@4", "10.0.1.0@5", "192.168.0.1@1",
                                        "255.255.255.255@2"};
  // The interface index does not break the tie: 7 stays before 2, so the sort has to be stable.
  QTest::newRow("equal addresses keep their order")
      << QStringList{"10.1.1.1@7", "10.1.1.1@2"} << QStringList{"10.1.1.1@7", "10.1.1.1@2"};
}

void TestRtnlReply::addressOrder() {
  QFETCH(QStringList, input);
  QFETCH(QStringList, sorted);
  TMibIPAddrArray rows;
  for (const QString& s : input) {
    const QStringList parts = s.split('@');
    const QStringList o = parts[0].split('.');
    MIB_IPADDRROW r{};
    const uint8_t b[4] = {uint8_t(o[0].toUInt()), uint8_t(o[1].toUInt()), uint8_t(o[2].toUInt()),
                          uint8_t(o[3].toUInt())};
    // Copying the octets from left to right gives network byte order on any host, as the parser
    // leaves it.
    std::memcpy(&r.dwAddr, b, 4);
    r.dwIndex = parts[1].toUInt();
    rows.push_back(r);
  }
  OrderAddressRows(rows);
  QStringList got;
  for (const auto& r : rows)
    got << QString::fromStdString(Dotted(r.dwAddr) + "@" + std::to_string(r.dwIndex));
  QCOMPARE(got, sorted);
}

void TestRtnlReply::interfaceOrder() {
  TMIBIfArray rows(4);
  // Unsorted, and with different numbers of digits: as text, 1000 would come before 2.
  const uint32_t indices[] = {30, 2, 1000, 7};
  for (int i = 0; i < 4; ++i) rows[i].dwIndex = indices[i];
  OrderInterfaceRows(rows);
  QCOMPARE(rows[0].dwIndex, 2u);
  QCOMPARE(rows[1].dwIndex, 7u);
  QCOMPARE(rows[2].dwIndex, 30u);
  QCOMPARE(rows[3].dwIndex, 1000u);
}

void TestRtnlReply::sizeProtocol_data() {
  QTest::addColumn<int>("rows");
  QTest::addColumn<bool>("withBuffer");
  QTest::addColumn<int>("sizeIn");  // -1: no size pointer
  QTest::addColumn<uint>("status");
  QTest::addColumn<uint>("sizeOut");

  // A count of 4 bytes and two rows of 860 make 1724.
  const int full = 4 + 2 * 860;
  QTest::newRow("size query") << 2 << false << 0 << ERROR_INSUFFICIENT_BUFFER << uint(full);
  // Without a buffer the size passed in means nothing, however large. The answer is the same as
  // for a query, and the size is lowered to what is needed.
  QTest::newRow("no buffer, large size")
      << 2 << false << 100000 << ERROR_INSUFFICIENT_BUFFER << uint(full);
  QTest::newRow("one byte short") << 2 << true << full - 1 << ERROR_INSUFFICIENT_BUFFER
                                  << uint(full);
  QTest::newRow("exact") << 2 << true << full << NO_ERROR << uint(full);
  // On success the size is left as the caller gave it, 1824 here, and not reduced to the 1724
  // bytes used.
  QTest::newRow("larger") << 2 << true << full + 100 << NO_ERROR << uint(full + 100);
  // A table without rows still has its count, so 4 bytes are needed and a query does not succeed
  // with 0.
  QTest::newRow("no rows: query") << 0 << false << 0 << ERROR_INSUFFICIENT_BUFFER << 4u;
  QTest::newRow("no rows: fill") << 0 << true << 4 << NO_ERROR << 4u;
  QTest::newRow("no size pointer") << 2 << true << -1 << ERROR_INVALID_PARAMETER << 0u;
}

void TestRtnlReply::sizeProtocol() {
  QFETCH(int, rows);
  QFETCH(bool, withBuffer);
  QFETCH(int, sizeIn);
  QFETCH(uint, status);
  QFETCH(uint, sizeOut);

  TMIBIfArray table(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    table[i].dwIndex = 100 + i;
    // dwDescrLen is 0 in these rows, so this byte lies outside the name and arrives only if the
    // row is copied in full.
    table[i].bDescr[255] = uint8_t(i + 1);  // the last byte of each row travels too
    table[i].dwCounterFlags = kCounters64;
  }
  std::vector<uint8_t> buffer(8192, 0xCC);
  // Without a size pointer the variable is not passed on and merely stays 0, which the comparison
  // with joinedSize relies on.
  uint32_t size = sizeIn < 0 ? 0 : uint32_t(sizeIn);
  QCOMPARE(WriteTable(table.data(), table.size(), sizeof(MIB_IFROW),
                      withBuffer ? buffer.data() : nullptr, sizeIn < 0 ? nullptr : &size),
           status);
  // The join of kept rows answers the same protocol and writes the same
  // bytes, for rows that have 64-bit counters as the join leaves them.
  {
    rtnl::TLinkCounters counters;
    // The entries are made in the order of the rows, whose indices 100 and 101 already ascend, so
    // they need no sorting.
    for (const auto& r : table) counters.push_back({r.dwIndex, r.dwInOctets, r.dwOutOctets});
    std::vector<uint8_t> joined(8192, 0xCC);
    uint32_t joinedSize = sizeIn < 0 ? 0 : uint32_t(sizeIn);
    QCOMPARE(rtnl::WriteJoinedTable(table, counters, withBuffer ? joined.data() : nullptr,
                                    sizeIn < 0 ? nullptr : &joinedSize),
             status);
    QCOMPARE(joinedSize, size);
    // Compared over all 8192 bytes, so this covers the untouched buffer after a failure as well as
    // the bytes behind the table.
    QVERIFY(joined == buffer);
  }
  // Skipped where no size pointer was given, as there is no size to report.
  if (sizeIn >= 0) QCOMPARE(size, sizeOut);
  if (status != NO_ERROR) {
    QCOMPARE(buffer[0], uint8_t{0xCC});  // nothing written
    return;
  }
  uint32_t entries = 0;
  std::memcpy(&entries, buffer.data(), 4);
  QCOMPARE(entries, uint32_t(rows));
  for (int i = 0; i < rows; ++i) {
    MIB_IFROW row;
    // Row i starts at 4 + i * 860, so the second one is at 864. Copying it out avoids reading a
    // row through a pointer into a byte buffer.
    std::memcpy(&row, buffer.data() + 4 + i * sizeof(MIB_IFROW), sizeof row);
    QCOMPARE(row.dwIndex, uint32_t(100 + i));
    QCOMPARE(row.bDescr[255], uint8_t(i + 1));
  }
  QCOMPARE(buffer[4 + rows * sizeof(MIB_IFROW)], uint8_t{0xCC});  // and nothing beyond
}

void TestRtnlReply::routeReply_data() {
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<DumpStep>("step");
  QTest::addColumn<QStringList>("rows");

  const Bytes gw = Attr(RTA_GATEWAY, Ipv4(10, 0, 0, 1));
  // Table 254 is the main table, given both in the rtmsg and as an attribute, as the kernel does.
  // Prefix length 0 makes it a default route.
  const Bytes deflt = RouteMsg(0, Cat({U32Attr(RTA_TABLE, 254), gw, U32Attr(RTA_OIF, 2)}));
  QTest::newRow("default route, then done")
      << Q(Cat({deflt, DoneMsg()})) << DumpStep::Done << QStringList{"254/0/1/0/2/0"};
  // A route without RTA_PRIORITY has metric 0, even when the route before it in the same datagram
  // had 600: nothing carries over between rows.
  QTest::newRow("metric and a subnet route")
      << Q(Cat({RouteMsg(0, Cat({gw, U32Attr(RTA_PRIORITY, 600), U32Attr(RTA_OIF, 3)})),
                RouteMsg(24, Cat({Attr(RTA_DST, Ipv4(10, 0, 0, 0)), U32Attr(RTA_OIF, 3)}))}))
      << DumpStep::More << QStringList{"254/0/1/0/3/600", "254/24/1/0/3/0"};
  // 1000 does not fit the eight bits of rtm_table, which then holds a placeholder. Taking that
  // instead would put the route into the wrong table.
  QTest::newRow("RTA_TABLE wins over rtm_table")
      << Q(RouteMsg(0, Cat({U32Attr(RTA_TABLE, 1000), U32Attr(RTA_OIF, 4)}), AF_INET,
                    RT_TABLE_COMPAT))
      << DumpStep::More << QStringList{"1000/0/1/0/4/0"};
  // 255 is the local table, type 2 is RTN_LOCAL and flag 1 is RTNH_F_DEAD. The parser does not
  // filter by any of them and leaves the choice to its caller.
  QTest::newRow("local table, type and flags kept")
      << Q(RouteMsg(32, U32Attr(RTA_OIF, 1), AF_INET, RT_TABLE_LOCAL, RTN_LOCAL, RTNH_F_DEAD))
      << DumpStep::More << QStringList{"255/32/2/1/1/0"};
  QTest::newRow("multipath: the first hop's interface")
      << Q(RouteMsg(0, MultipathAttr({5, 6}))) << DumpStep::More << QStringList{"254/0/1/0/5/0"};
  // RTA_OIF comes after the hops here, and it decides all the same.
  QTest::newRow("RTA_OIF wins over the hops")
      << Q(RouteMsg(0, Cat({MultipathAttr({5}), U32Attr(RTA_OIF, 7)}))) << DumpStep::More
      << QStringList{"254/0/1/0/7/0"};
  // A route that names a next-hop object has no interface of its own. The row is kept with 0,
  // which is no valid interface index.
  QTest::newRow("no interface: oif 0")
      << Q(RouteMsg(0, U32Attr(RTA_NH_ID, 9))) << DumpStep::More << QStringList{"254/0/1/0/0/0"};
  QTest::newRow("IPv6 routes skipped")
      << Q(Cat({RouteMsg(0, U32Attr(RTA_OIF, 2), AF_INET6), DoneMsg()})) << DumpStep::Done
      << QStringList{};
  QTest::newRow("other message types skipped")
      << Q(Cat({TypicalLink(1, "lo"), deflt})) << DumpStep::More << QStringList{"254/0/1/0/2/0"};

  // sizeof(rtmsg) is 12, so the payload is 8 bytes and ends before rtm_flags.
  QTest::newRow("payload shorter than rtmsg")
      << Q(Msg(RTM_NEWROUTE, Bytes(sizeof(rtmsg) - 4, 0))) << DumpStep::Failed << QStringList{};
  QTest::newRow("RTA_OIF of 2 bytes")
      << Q(RouteMsg(0, Attr(RTA_OIF, Bytes{2, 0}))) << DumpStep::Failed << QStringList{};
  // A metric must have exactly 4 bytes. Eight would be enough to read one from, but are refused as
  // well.
  QTest::newRow("RTA_PRIORITY of 8 bytes")
      << Q(RouteMsg(0, Attr(RTA_PRIORITY, Bytes(8, 1)))) << DumpStep::Failed << QStringList{};
  QTest::newRow("RTA_TABLE of 2 bytes")
      << Q(RouteMsg(0, Attr(RTA_TABLE, Bytes{254, 0}))) << DumpStep::Failed << QStringList{};
  // A hop's length counts its own 8-byte header. Stepping by 4 would take the second half of this
  // hop for the start of the next.
  QTest::newRow("hop shorter than its header")
      << Q(RouteMsg(0, MultipathAttr({5}, 4))) << DumpStep::Failed << QStringList{};
  QTest::newRow("hop longer than the attribute")
      << Q(RouteMsg(0, MultipathAttr({5, 6}, 40))) << DumpStep::Failed << QStringList{};
  // The first hop is complete and names interface 5, but two bytes remain that cannot be a hop.
  // The whole attribute is checked, not just the part that gives the interface.
  QTest::newRow("fragment after the last hop")
      << Q(RouteMsg(0, Attr(RTA_MULTIPATH, Cat({Raw(rtnexthop{8, 0, 0, 5}), Bytes{1, 2}}))))
      << DumpStep::Failed << QStringList{};
  // Parsing stops at the first bad message, so the good default route behind it gives no row.
  QTest::newRow("route after a malformed one is not read")
      << Q(Cat({RouteMsg(0, Attr(RTA_OIF, Bytes{2})), deflt})) << DumpStep::Failed << QStringList{};
  QTest::newRow("refused") << Q(ErrorMsg(-EPERM)) << DumpStep::Failed << QStringList{};
  QTest::newRow("reply to another request")
      << Q(WithHeaderField(deflt, offsetof(nlmsghdr, nlmsg_seq), kSeq + 1)) << DumpStep::Failed
      << QStringList{};
  // The value is a uint16_t because nlmsg_flags is 16 bits wide; a plain int would overwrite the
  // sequence number behind it.
  QTest::newRow("dump interrupted") << Q(WithHeaderField(deflt, offsetof(nlmsghdr, nlmsg_flags),
                                                         uint16_t{NLM_F_MULTI | NLM_F_DUMP_INTR}))
                                    << DumpStep::Interrupted << QStringList{};
}

void TestRtnlReply::routeReply() {
  QFETCH(QByteArray, reply);
  QFETCH(DumpStep, step);
  QFETCH(QStringList, rows);
  rtnl::TRouteRows got;
  QCOMPARE(Run(reply, rtnl::ParseRouteReply, got), step);
  QCOMPARE(RouteTexts(got), rows);
}

void TestRtnlReply::linkStateReply_data() {
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<DumpStep>("step");
  QTest::addColumn<QStringList>("links");  // "index:flags", flags in hex

  ifinfomsg up{};
  up.ifi_index = 2;
  // 0x1, 0x2 and 0x40 add up to 0x43, the "43" expected below; the loopback's 0x1 and 0x8 give 9.
  up.ifi_flags = IFF_UP | IFF_BROADCAST | IFF_RUNNING;
  ifinfomsg lo{};
  lo.ifi_index = 1;
  lo.ifi_flags = IFF_UP | IFF_LOOPBACK;
  const Bytes upMsg = Msg(RTM_NEWLINK, Cat({Raw(up), NameAttr("eth0")}));
  const Bytes loMsg = Msg(RTM_NEWLINK, Cat({Raw(lo), NameAttr("lo")}));
  QTest::newRow("two links, then done")
      << Q(Cat({loMsg, upMsg, DoneMsg()})) << DumpStep::Done << QStringList{"1:9", "2:43"};
  // The state lies in the ifinfomsg itself, so a link without a name is still a full entry.
  QTest::newRow("a link without attributes")
      << Q(Msg(RTM_NEWLINK, Raw(up))) << DumpStep::More << QStringList{"2:43"};
  QTest::newRow("payload shorter than ifinfomsg")
      << Q(Msg(RTM_NEWLINK, Bytes(8, 0))) << DumpStep::Failed << QStringList{};
  // The first two bytes behind the ifinfomsg are the length of the name attribute. The attributes
  // are not used here, but a wrong length still fails the message.
  QTest::newRow("attribute length past the message")
      << Q(WithHeaderField(upMsg, NLMSG_HDRLEN + sizeof up, uint16_t{200})) << DumpStep::Failed
      << QStringList{};
  QTest::newRow("message cut short")
      << Q(Bytes(upMsg.begin(), upMsg.end() - 4)) << DumpStep::Failed << QStringList{};
}

void TestRtnlReply::linkStateReply() {
  QFETCH(QByteArray, reply);
  QFETCH(DumpStep, step);
  QFETCH(QStringList, links);
  rtnl::TLinkFlags got;
  QCOMPARE(Run(reply, rtnl::ParseLinkStateReply, got), step);
  QStringList texts;
  // Base 16 without a prefix, to match the expected texts.
  for (const auto& l : got) texts << QString("%1:%2").arg(l.index).arg(l.flags, 0, 16);
  QCOMPARE(texts, links);
}

QTEST_GUILESS_MAIN(TestRtnlReply)
#include "test_rtnl_reply.moc"
