// SPDX-License-Identifier: GPL-3.0-or-later
// The StatusNotifier host watch on a private session bus: a fake watcher
// on a connection of its own comes, goes, is replaced, registers and drops
// hosts, and a stranger sends the watcher's signals; the watch must follow
// the watcher of now and no one else.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include "desktop/sni_host_watch.h"

using vorn::StatusNotifierHostWatch;

namespace {

const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");

class FakeWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hosted)

 public:
  bool host = false;
  bool hosted() const { return host; }

 signals:
  void StatusNotifierHostRegistered();
  void StatusNotifierHostUnregistered();
};

// One connection of its own with a watcher object on it.
struct Party {
  QString name;
  QDBusConnection bus{QString()};
  FakeWatcher watcher;
  Party(const QString& address, const QString& n)
      : name(n), bus(QDBusConnection::connectToBus(address, n)) {
    bus.registerObject(kPath, &watcher,
                       QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties);
  }
  ~Party() {
    bus.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(name);
  }
  bool Own() { return bus.registerService(kService); }
  void Leave() { bus.unregisterService(kService); }
  bool OwnName(const QString& n) { return bus.registerService(n); }
  void LeaveName(const QString& n) { bus.unregisterService(n); }
};

}  // namespace

class TestSniHostWatch : public QObject {
  Q_OBJECT

  QProcess daemon_;
  QString address_;
  int round_ = 0;

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void follows_data();
  void follows();
};

void TestSniHostWatch::initTestCase() {
  if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
    QSKIP("needs dbus-daemon (Debian package dbus-daemon)");
  daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
  QVERIFY(daemon_.waitForStarted());
  QTRY_VERIFY(daemon_.canReadLine());
  address_ = QString::fromLatin1(daemon_.readLine().trimmed());
  QVERIFY(!address_.isEmpty());
}

void TestSniHostWatch::cleanupTestCase() {
  daemon_.terminate();
  daemon_.waitForFinished(3000);
}

void TestSniHostWatch::follows_data() {
  // Steps, each followed by the state the watch must reach (or keep):
  //   hostA / nohostA   watcher A's property says a host is (not) registered
  //   ownA / leaveA     A takes / gives up the watcher's name (also B)
  //   regA / unregA     A sends StatusNotifierHostRegistered / ...Unregistered
  //   regX              a stranger, not owning the name, sends Registered
  //   kdeX / nokdeX     X takes / gives up org.kde.StatusNotifierHost-<n>
  //                     (fdo: org.freedesktop.StatusNotifierHost-<n>; other:
  //                     org.kde.StatusNotifierHostile-<n>, no host's name)
  QTest::addColumn<QStringList>("steps");
  QTest::addColumn<QString>("states");

  QTest::newRow("no watcher") << QStringList{"hostX"} << "0";
  QTest::newRow("watcher with a host before the watch")
      << QStringList{"hostA", "ownA", "watch"} << "0 0 1";
  QTest::newRow("watcher without a host") << QStringList{"ownA", "watch"} << "0 0";
  QTest::newRow("watcher comes with a host") << QStringList{"watch", "hostA", "ownA"} << "0 0 1";
  QTest::newRow("a host registers later")
      << QStringList{"ownA", "watch", "hostA", "regA"} << "0 0 0 1";
  QTest::newRow("the host unregisters")
      << QStringList{"hostA", "ownA", "watch", "nohostA", "unregA"} << "0 0 1 1 0";
  QTest::newRow("one of two hosts unregisters")
      << QStringList{"hostA", "ownA", "watch", "unregA"} << "0 0 1 1";
  QTest::newRow("the watcher leaves")
      << QStringList{"hostA", "ownA", "watch", "leaveA"} << "0 0 1 0";
  QTest::newRow("a stranger's signal does not count")
      << QStringList{"ownA", "watch", "regX"} << "0 0 0";
  QTest::newRow("a new watcher without a host")
      << QStringList{"hostA", "ownA", "watch", "leaveA", "ownB"} << "0 0 1 0 0";
  QTest::newRow("a new watcher with a host")
      << QStringList{"hostA", "ownA", "watch", "leaveA", "hostB", "ownB"} << "0 0 1 0 0 1";
  QTest::newRow("the former watcher's signal does not count")
      << QStringList{"ownA", "watch", "leaveA", "ownB", "regA"} << "0 0 0 0 0";
  // The watcher says a host is registered throughout and never signals.
  QTest::newRow("the host's name leaves, the silent watcher stays")
      << QStringList{"hostA", "kdeX", "ownA", "watch", "nokdeX"} << "0 0 0 1 0";
  QTest::newRow("and a host's name comes back")
      << QStringList{"hostA", "kdeX", "ownA", "watch", "nokdeX", "fdoB"} << "0 0 0 1 0 1";
  QTest::newRow("a host's name seen after the watch, then gone")
      << QStringList{"hostA", "ownA", "watch", "fdoX", "nofdoX"} << "0 0 1 1 0";
  QTest::newRow("one of two hosts' names leaves")
      << QStringList{"hostA", "kdeX", "fdoB", "ownA", "watch", "nokdeX"} << "0 0 0 0 1 1";
  QTest::newRow("a name like a host's is none")
      << QStringList{"hostA", "ownA", "watch", "otherX", "nootherX"} << "0 0 1 1 1";
  QTest::newRow("a host's name without the watcher's word")
      << QStringList{"ownA", "watch", "kdeX"} << "0 0 0";
}

void TestSniHostWatch::follows() {
  QFETCH(QStringList, steps);
  QFETCH(QString, states);

  // Fresh connection names each round: a connection once closed stays
  // closed under its name.
  ++round_;
  Party a(address_, QStringLiteral("a%1").arg(round_));
  Party b(address_, QStringLiteral("b%1").arg(round_));
  Party stranger(address_, QStringLiteral("x%1").arg(round_));
  QDBusConnection client =
      QDBusConnection::connectToBus(address_, QStringLiteral("c%1").arg(round_));
  QVERIFY(a.bus.isConnected() && b.bus.isConnected() && client.isConnected());
  const auto done = qScopeGuard([&client] { QDBusConnection::disconnectFromBus(client.name()); });

  const QString n = QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(round_);
  const QMap<QString, QString> hostNames{{"kde", "org.kde.StatusNotifierHost-" + n},
                                         {"fdo", "org.freedesktop.StatusNotifierHost-" + n},
                                         {"other", "org.kde.StatusNotifierHostile-" + n}};
  std::unique_ptr<StatusNotifierHostWatch> watch;
  if (!steps.contains("watch")) watch = std::make_unique<StatusNotifierHostWatch>(client);
  QStringList seen;
  for (const QString& step : steps) {
    Party* party = step.endsWith('A') ? &a : step.endsWith('B') ? &b : &stranger;
    const QString verb = step.chopped(1);
    if (step == "watch")
      watch = std::make_unique<StatusNotifierHostWatch>(client);
    else if (verb == "host")
      party->watcher.host = true;
    else if (verb == "nohost")
      party->watcher.host = false;
    else if (verb == "own")
      QVERIFY(party->Own());
    else if (verb == "leave")
      party->Leave();
    else if (verb == "reg")
      emit party->watcher.StatusNotifierHostRegistered();
    else if (verb == "unreg")
      emit party->watcher.StatusNotifierHostUnregistered();
    else if (hostNames.contains(verb))
      QVERIFY(party->OwnName(hostNames[verb]));
    else if (verb.startsWith("no") && hostNames.contains(verb.mid(2)))
      party->LeaveName(hostNames[verb.mid(2)]);
    else
      QFAIL(qPrintable("unknown step " + step));
    // The bus answers within milliseconds; a state that is to change does
    // so well within this, and one that is to stay is given the same time.
    const bool want = states.split(' ').value(seen.size()) == "1";
    if (watch) (void)QTest::qWaitFor([&] { return watch->Present() == want; }, 500);
    QTest::qWait(100);
    seen << ((watch && watch->Present()) ? "1" : "0");
  }
  QCOMPARE(seen.join(' '), states);
}

QTEST_GUILESS_MAIN(TestSniHostWatch)
#include "test_sni_host_watch.moc"
