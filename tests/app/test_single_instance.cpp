// SPDX-License-Identifier: GPL-3.0-or-later
// The claim on a settings file: which paths name the same file, and who
// holds the claim when. (Two real starts: test_e2e_single_instance.)

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "app/single_instance.h"

using vorn::InstanceKey;
using vorn::TRunningCopy;

// Checks that InstanceKey gives two paths equal keys only when they lead to the same file, then
// that TRunningCopy::Claim marks a held file with a socket named after that key. The claim tests
// build on the key tests, since they work out the socket's path from InstanceKey. No state is
// shared between tests or data rows.
class TestSingleInstance : public QObject {
  Q_OBJECT

 private slots:
  void key_data() {
    QTest::addColumn<QString>("a");  // relative to a fresh folder
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("one path") << "x/vorn.ini"
                              << "x/vorn.ini" << true;
    QTest::newRow("through a symlinked folder") << "x/vorn.ini"
                                                << "link/vorn.ini" << true;
    QTest::newRow("with . and ..") << "x/vorn.ini"
                                   << "x/../x/./vorn.ini" << true;
    QTest::newRow("another folder") << "x/vorn.ini"
                                    << "y/vorn.ini" << false;
    QTest::newRow("another name") << "x/vorn.ini"
                                  << "x/vorn2.ini" << false;
  }
  void key() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("x") && QDir(dir.path()).mkpath("y"));
    // The link makes x/vorn.ini and link/vorn.ini two paths to one place. No vorn.ini is ever
    // created, so the key must come out right for a settings file that does not exist yet.
    QVERIFY(QFile::link(dir.filePath("x"), dir.filePath("link")));
    const std::string ka = InstanceKey(dir.filePath(a).toStdString());
    const std::string kb = InstanceKey(dir.filePath(b).toStdString());
    QCOMPARE(ka == kb, same);
    // The key serves as a file name, so nothing of the path, such as a slash, may show in it.
    QVERIFY(QString::fromStdString(ka).contains(QRegularExpression("^vorn-[0-9a-f]{16}$")));
  }

  // Held until its holder goes; other files are claimed beside it.
  void claim() {
    QTemporaryDir runtime;
    const std::string ini = runtime.filePath("vorn.ini").toStdString();
    std::string error;
    auto first = TRunningCopy::Claim(ini, runtime.path().toStdString(), &error);
    QVERIFY2(first, error.c_str());
    QVERIFY(QFile::exists(runtime.filePath(QString::fromStdString(InstanceKey(ini)) + ".socket")));
    // A second claim is refused even within the same process.
    QVERIFY(!TRunningCopy::Claim(ini, runtime.path().toStdString(), &error));
    QCOMPARE(error, std::string());  // held, not failed
    auto other = TRunningCopy::Claim(runtime.filePath("other.ini").toStdString(),
                                     runtime.path().toStdString(), &error);
    QVERIFY(other);
    // Dropping the holder must remove the socket file too, which leaves the same path free to be
    // claimed again.
    first.reset();
    QVERIFY(!QFile::exists(runtime.filePath(QString::fromStdString(InstanceKey(ini)) + ".socket")));
    QVERIFY(TRunningCopy::Claim(ini, runtime.path().toStdString(), &error));
  }

  void claimWithoutRuntimeFolder() {
    std::string error;
    QVERIFY(!TRunningCopy::Claim("/tmp/vorn.ini", "/nonexistent-vorn-runtime", &error));
    // A real failure also returns null, but fills the error, starting with the socket's path.
    QVERIFY2(error.find("/nonexistent-vorn-runtime/vorn-") == 0, error.c_str());
  }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
