// SPDX-License-Identifier: GPL-3.0-or-later
// vorn-recorder as a program, on files it must not use or must move aside:
// one line on stderr each, the exit status, and nothing of what was there
// lost. It reads the host's table here; nothing is sent anywhere.

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QtTest>
#include <fstream>

#include "usage/store/usage_store.h"

using namespace vorn::usage;

namespace {

// Returns the file's bytes unchanged. A file that cannot be opened gives an empty string, not an
// error.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

class TestRecorderProgram : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  // The setup column picks the branch in refused() that prepares the files. A bad argument is
  // expected to end with status 2, a refused database or folder with 1.
  void refused_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("unknown argument") << "arg" << 2 << "unknown argument --dbx";
    QTest::newRow("linked state folder") << "link" << 1 << "symbolic link";
    QTest::newRow("folder others may write") << "open" << 1 << "writable by other users";
    QTest::newRow("newer schema") << "newer" << 1 << "newer";
    QTest::newRow("database of another user") << "other" << 1 << "another user";
  }
  // Each row makes a good database under real/, spoils one thing about it, runs the recorder on it
  // and compares the file's bytes before and after. The row's tag names its folder, so tags must
  // differ or mkdir fails.
  void refused() {
    QFETCH(QString, setup);
    QFETCH(int, code);
    QFETCH(QString, says);
    if (setup == "other" && geteuid() != 0) QSKIP("needs root to give a file to another user");
    const std::string base = dir_.path().toStdString() + "/" + QTest::currentDataTag();
    QVERIFY(mkdir(base.c_str(), 0700) == 0);
    const std::string real = base + "/real";
    {
      // The store opens in its own block so that it is closed before the file is altered and read.
      // Opening for writing also creates the folder real/.
      auto s = UsageStore::Open(real + "/usage.sqlite3", UsageStore::Mode::Write);
      s->FindOrAddInterface("kept", "", "physical", 0);
    }
    std::string db = real + "/usage.sqlite3";
    QStringList args;
    if (setup == "arg") {
      args << "--dbx=1";
    } else if (setup == "link") {
      QVERIFY(symlink(real.c_str(), (base + "/vorn").c_str()) == 0);
      db = base + "/vorn/usage.sqlite3";
    } else if (setup == "open") {
      QVERIFY(chmod(real.c_str(), 0777) == 0);
    } else if (setup == "newer") {
      sqlite3* h = nullptr;
      QCOMPARE(sqlite3_open(db.c_str(), &h), SQLITE_OK);
      // The number has to stay above the store's own schema version, or this row no longer stands
      // for a newer file.
      QCOMPARE(sqlite3_exec(h, "PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(h);
    } else if (setup == "other") {
      QVERIFY(chown(db.c_str(), 65534, 65534) == 0);
    }
    if (args.isEmpty()) args << QString::fromStdString("--db=" + db);
    const std::string before = Slurp(real + "/usage.sqlite3");
    QProcess p;
    p.start(VORN_RECORDER_BIN, args);
    QVERIFY(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), code);
    QVERIFY2(err.count('\n') == 1 && err.contains(says), qPrintable(err));
    QCOMPARE(Slurp(real + "/usage.sqlite3"), before);
    chmod(real.c_str(), 0700);
  }

  // A damaged file: moved aside byte for byte, said in one line, a new
  // database started; SIGTERM then ends the run with 0.
  void damagedMovedAside() {
    const std::string folder = dir_.path().toStdString() + "/damaged";
    QVERIFY(mkdir(folder.c_str(), 0700) == 0);
    const std::string db = folder + "/usage.sqlite3";
    const std::string garbage(5000, 'g');
    // The temporary stream is closed at the end of this statement, so all 5000 bytes are on file
    // before the recorder starts.
    std::ofstream(db, std::ios::binary) << garbage;
    QProcess p;
    p.start(VORN_RECORDER_BIN, {QString::fromStdString("--db=" + db)});
    QVERIFY(p.waitForStarted());
    QString err;
    // The recorder keeps running here, so the test polls instead of waiting for an exit. Each read
    // drains the pipe, hence the pieces are added up in err.
    QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(p.readAllStandardError())).contains('\n'),
                             30000);
    QVERIFY2(err.contains("moved aside to ") && err.count('\n') == 1, qPrintable(err));
    // Takes the text after "moved aside to " up to the next comma, so the path itself must hold no
    // comma.
    const QString aside = err.section("moved aside to ", 1).section(',', 0, 0);
    QCOMPARE(Slurp(aside.toStdString()), garbage);
    // Running on a fresh database: it has written its starting point.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          // Opening or reading can throw until the new database is ready. That counts as not yet,
          // and the poll tries again.
          try {
            return !UsageStore::Open(db, UsageStore::Mode::Read)->Interfaces().empty();
          } catch (const UsageStoreError&) {
            return false;
          }
        }(),
        30000);
    p.terminate();
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
  }
};

QTEST_GUILESS_MAIN(TestRecorderProgram)
#include "test_recorder_program.moc"
