// SPDX-License-Identifier: GPL-3.0-or-later
// The adapter a start shows: without a "NIC" key the row of the interface
// that carries the default route, else the first up, non-loopback one with
// an IPv4 address, else none; a stored "NIC" always as stored. Nothing is
// written until the user's own Select NIC or the closing.

#include "monitor/test_tipform_fixture.h"

using namespace vorn;
using namespace vorn::test;

Q_DECLARE_METATYPE(vorn::NetworkFacts)

namespace {

constexpr uint32_t kUp = kLinkUp;
constexpr uint32_t kLoopback = kLinkLoopback;

// The fixture's rows: lo (1), eth0 (2, 10.0.0.2), wlan0 (3).
NetworkFacts Facts(std::vector<uint32_t> routes, std::vector<uint32_t> ipv4 = {1, 2},
                   uint32_t eth0Flags = kUp) {
  return NetworkFacts{
      std::move(routes), {{1, kUp | kLoopback}, {2, eth0Flags}, {3, kUp}}, std::move(ipv4)};
}

constexpr const char* kNoFile = "<no file>";

}  // namespace

class TestTIPFormFirstStart : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { InitApp(); }

  void startRow_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<NetworkFacts>("network");
    QTest::addColumn<int>("row");
    QTest::newRow("no file: the default route's row") << kNoFile << Facts({2}) << 2;
    QTest::newRow("no file: default route on a second interface")
        << kNoFile << Facts({3}, {1, 2, 3}) << 3;
    QTest::newRow("no file, no default route: first up with an address")
        << kNoFile << Facts({}) << 2;
    QTest::newRow("no file, no default route, eth0 down: the next")
        << kNoFile << Facts({}, {1, 2, 3}, 0) << 3;
    QTest::newRow("no file, route dump failed, nothing else up: none")
        << kNoFile << Facts({}, {1}) << 0;
    QTest::newRow("no file, every dump failed: none") << kNoFile << NetworkFacts{} << 0;
    QTest::newRow("no file, route through an interface that has no row")
        << kNoFile << Facts({9}, {1, 3}) << 3;
    QTest::newRow("a file without the key") << "[General]\nStayOnTop=1\n" << Facts({2}) << 2;
    QTest::newRow("NIC=0 is kept") << "[General]\nNIC=0\n" << Facts({2}) << 0;
    QTest::newRow("NIC=3 is kept") << "[General]\nNIC=3\n" << Facts({2}) << 3;
    QTest::newRow("an empty NIC is a stored 0") << "[General]\nNIC=\n" << Facts({2}) << 0;
  }
  void startRow() {
    QFETCH(QString, ini);
    QFETCH(NetworkFacts, network);
    QFETCH(int, row);
    FormFixture fx;
    fx.network = network;
    if (ini != kNoFile) fx.WriteIni(ini.toStdString());
    const std::string before = fx.IniText();
    TIPForm* f = fx.Create();
    QVERIFY(f);
    QCOMPARE(SelectedNIC, row);
    QCOMPARE(f->sgMIB->Row(), row);
    QCOMPARE(fx.errors.messages, QStringList());
    // Nothing stored at start.
    QCOMPARE(fx.IniExists(), ini != kNoFile);
    QCOMPARE(fx.IniText(), before);

    // The strip shows the chosen row's traffic.
    fx.Traffic(1, 125000, 250000);  // eth0: 1000 and 2000 kbps
    fx.Traffic(2, 375000, 500000);  // wlan0: 3000 and 4000 kbps
    Tick(f);
    const QString in = row == 2 ? "1000 " : row == 3 ? "3000 " : "0 ";
    const QString out = row == 2 ? "2000 " : row == 3 ? "4000 " : "0 ";
    QCOMPARE(f->lbCurrentIn->text(), in);
    QCOMPARE(f->lbCurrentOut->text(), out);
  }

  // Exit stores the row chosen at start as the user's own.
  void exitStoresTheChosenRow() {
    FormFixture fx;
    fx.network = Facts({3}, {1, 2, 3});
    TIPForm* f = fx.Create();
    QVERIFY(f);
    QVERIFY(!fx.IniExists());
    f->Exit1->trigger();
    QCOMPARE(fx.Ini("General", "NIC"), std::string("3"));
    QCOMPARE(fx.errors.messages, QStringList());
  }

  // Select NIC stores the user's row; the next start keeps it whatever the
  // routes say.
  void selectNicThenRestart() {
    FormFixture fx;
    fx.network = Facts({2});
    TIPForm* f = fx.Create();
    QVERIFY(f);
    f->sgMIB->SetRow(1);
    QTest::mouseClick(f->btnSelectNIC, Qt::LeftButton);
    QCOMPARE(fx.Ini("General", "NIC"), std::string("1"));
    delete f;
    SelectedNIC = 0;
    f = fx.Create();
    QVERIFY(f);
    QCOMPARE(SelectedNIC, 1);
  }
};

QTEST_MAIN(TestTIPFormFirstStart)
#include "test_tipform_firststart.moc"
