// SPDX-License-Identifier: GPL-3.0-or-later
// Where the settings file lies: the extension rule, the running
// executable's path, and the seam tests use.

#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <cerrno>

#include "settings/settings_path.h"
#include "support/scoped_overrides.h"

using namespace vorn;
using vorn::test::ScopedSettingsPath;

namespace {

// Checks the settings path inside this process, through ReplaceExtensionWithIni and
// SettingsFilePath, and from outside, by running copies of a helper program and comparing what
// they print. The copies are needed because the answer depends on where the running program lies.
// Tests that place copies in the shared tmp_ remove an older one first; locationRule builds a tree
// of its own, since it changes owners and modes. This id is the user and group that tree and the
// helper get when the runner is root.
constexpr uid_t kNobody = 65534;

// Permission, set-id and sticky bits only, without the file type; -1 if stat fails, which equals
// no mode a test expects. Links are followed.
int ModeOf(const QString& path) {
  struct stat st;
  return stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777)
                                                             : -1;
}

}  // namespace

class TestSettingsPath : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_;
  QString dir() const { return tmp_.path(); }

  // Runs a copy of the helper program placed at `where`.
  QString RunCopy(const QString& where) {
    // QFile::copy refuses to overwrite, so a copy left by an earlier run would make it fail.
    QFile::remove(where);
    // Failures come back as text in angle brackets: the caller's QCOMPARE then fails and shows the
    // reason in place of a path.
    if (!QFile::copy(VORN_SETTINGS_HELPER, where)) return "<copy failed>";
    QFile::setPermissions(where, QFile::permissions(where) | QFile::ExeOwner);
    QProcess p;
    p.start(where, {"path"});
    // Also false if the program could not be started at all, so "<timeout>" covers that case too.
    if (!p.waitForFinished(30000)) return "<timeout>";
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
  }

 private slots:
  void extensionRule_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("ini");
    QTest::newRow("no extension") << "/opt/vorn/vorn"
                                  << "/opt/vorn/vorn.ini";
    QTest::newRow("relative") << "build/vorn"
                              << "build/vorn.ini";
    QTest::newRow("extension") << "/opt/vorn/vorn.bin"
                               << "/opt/vorn/vorn.ini";
    // Only what follows the last dot is replaced: "vorn.tar.gz" keeps its ".tar".
    QTest::newRow("last dot counts") << "/opt/vorn/vorn.tar.gz"
                                     << "/opt/vorn/vorn.tar.ini";
    // The dot must be looked for in the last path component only; a search over the whole path
    // would turn this into "/a/b.ini".
    QTest::newRow("dot in a folder only") << "/a/b.d/vorn"
                                          << "/a/b.d/vorn.ini";
    QTest::newRow("dot in a folder and name") << "/a/b.d/vorn.x"
                                              << "/a/b.d/vorn.ini";
    QTest::newRow("trailing dot") << "/a/vorn."
                                  << "/a/vorn.ini";
    QTest::newRow("already ini") << "/a/vorn.ini"
                                 << "/a/vorn.ini";
    // A leading dot counts as the start of an extension, so the whole name is replaced and just
    // ".ini" is left.
    QTest::newRow("hidden name") << "/a/.vorn"
                                 << "/a/.ini";
    QTest::newRow("bare name") << "vorn"
                               << "vorn.ini";
    QTest::newRow("backslash is a name character") << "/a/b\\c.d"
                                                   << "/a/b\\c.ini";
  }
  void extensionRule() {
    QFETCH(QString, path);
    QFETCH(QString, ini);
    QCOMPARE(QString::fromStdString(ReplaceExtensionWithIni(path.toStdString())), ini);
  }

  void runningExecutable() {
    // The kernel's link to this process's program file gives the expected path independently of
    // the code under test.
    const QString exe = QFileInfo("/proc/self/exe").symLinkTarget();
    QVERIFY(!exe.isEmpty());
    QCOMPARE(QString::fromStdString(SettingsFilePath()), exe + ".ini");  // test names have no dot
  }

  void overrideAndBack() {
    // Taken before the override, so the last comparison shows that leaving the inner scope brings
    // the old path back.
    const std::string own = SettingsFilePath();
    {
      const ScopedSettingsPath elsewhere("/tmp/elsewhere/x.ini");
      QCOMPARE(QString::fromStdString(SettingsFilePath()), QString("/tmp/elsewhere/x.ini"));
    }
    QCOMPARE(SettingsFilePath(), own);
  }

  // Every copy of the program keeps settings of its own, beside itself.
  void copiesUnderOtherNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ini");
    QTest::newRow("vorn") << "vorn"
                          << "vorn.ini";
    QTest::newRow("with extension") << "monitor.bin"
                                    << "monitor.ini";
    QTest::newRow("two dots") << "my.tool.x"
                              << "my.tool.ini";
    QTest::newRow("blank in name") << "net meter"
                                   << "net meter.ini";
  }
  void copiesUnderOtherNames() {
    QFETCH(QString, name);
    QFETCH(QString, ini);
    QCOMPARE(RunCopy(dir() + "/" + name), dir() + "/" + ini);
  }

  // A link to the program: the kernel names the file it points at.
  void startedThroughLink() {
    const QString real = dir() + "/real.bin";
    // This run also puts real.bin in place, which the link below needs.
    QCOMPARE(RunCopy(real), dir() + "/real.ini");
    QVERIFY(QDir().mkpath(dir() + "/links"));
    QVERIFY(QFile::link(real, dir() + "/links/alias"));
    QProcess p;
    // Started directly and not with RunCopy, which would replace the link by a copy. The expected
    // file lies beside real.bin, not in links and not named alias.
    p.start(dir() + "/links/alias", {"path"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed(), dir() + "/real.ini");
  }

  // Where the file is when the folder beside the program is not the user's:
  // the per-user file, found again by reads. A tree of the unprivileged user
  // when run as root (root writes anything), of the runner otherwise.
  void locationRule_data() {
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<QString>("file");  // beside the program: "", "rw", "ro"
    QTest::addColumn<QString>(
        "xdg");  // XDG_CONFIG_HOME: "<unset>", a path below the tree, or as given
    QTest::addColumn<QString>("where");  // "bin/vorn.ini", "home/.config/vorn/vorn.ini", ...
    QTest::addColumn<bool>("writes");
    QTest::newRow("writable folder") << true << ""
                                     << "<unset>"
                                     << "bin/vorn.ini" << true;
    QTest::newRow("writable folder, XDG set") << true << ""
                                              << "<tree>/home/cfg"
                                              << "bin/vorn.ini" << true;
    // An existing writable file is enough for staying beside the program; the folder needn't be
    // writable.
    QTest::newRow("writable file, read-only folder") << false << "rw"
                                                     << "<unset>"
                                                     << "bin/vorn.ini" << true;
    // A writable folder keeps the settings beside the program even if the file there can't be
    // written. The write then fails with a message instead of moving to the per-user file, and
    // reads go on giving the old value.
    QTest::newRow("read-only file, writable folder: refused") << true << "ro"
                                                              << "<unset>"
                                                              << "bin/vorn.ini" << false;
    QTest::newRow("read-only folder") << false << ""
                                      << "<unset>"
                                      << "home/.config/vorn/vorn.ini" << true;
    QTest::newRow("read-only folder and file") << false << "ro"
                                               << "<unset>"
                                               << "home/.config/vorn/vorn.ini" << true;
    // The trailing slash must not show up doubled in the path, and cfg and x don't exist yet, so
    // several levels have to be made.
    QTest::newRow("read-only folder, XDG set") << false << ""
                                               << "<tree>/home/cfg/x/"
                                               << "home/cfg/x/vorn/vorn.ini" << true;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask; the default
    // below HOME is used.
    QTest::newRow("read-only folder, XDG relative") << false << ""
                                                    << "xdg"
                                                    << "home/.config/vorn/vorn.ini" << true;
    // Set but empty counts as unset. It needs a row of its own because run() really puts the empty
    // variable into the environment.
    QTest::newRow("read-only folder, XDG empty") << false << ""
                                                 << ""
                                                 << "home/.config/vorn/vorn.ini" << true;
  }
  void locationRule() {
    QFETCH(bool, folderWritable);
    QFETCH(QString, file);
    QFETCH(QString, xdg);
    QFETCH(QString, where);
    QFETCH(bool, writes);
    QTemporaryDir tmp;
    const QString t = tmp.path();
    const bool root = geteuid() == 0;
    QVERIFY(QDir().mkpath(t + "/bin") && QDir().mkpath(t + "/home"));
    QVERIFY(QFile::copy(VORN_SETTINGS_HELPER, t + "/bin/vorn"));
    const QString beside = t + "/bin/vorn.ini";
    // NIC=3 differs from the 5 written later, so a read tells which of the two values is in force.
    const QByteArray kept = "[General]\nNIC=3\n";
    if (!file.isEmpty()) {
      QFile f(beside);
      QVERIFY(f.open(QIODevice::WriteOnly) && f.write(kept) == kept.size());
    }
    // Modes are set only now, after the helper and the ini file are in place, because nothing
    // could be added to bin once it is 0555.
    for (const QString& p : {t, t + "/bin", t + "/home", t + "/bin/vorn", beside}) {
      const QByteArray n = QFile::encodeName(p);
      if (p == beside && file.isEmpty()) continue;
      // The top folder stays root's; its mode 0755 is what lets the unprivileged user through, as
      // a temporary folder starts out closed to others.
      if (root && p != t) QVERIFY(chown(n.constData(), kNobody, kNobody) == 0);
      const mode_t mode = p == beside                            ? (file == "ro" ? 0444 : 0644)
                          : (p == t + "/bin" && !folderWritable) ? 0555
                                                                 : 0755;
      QVERIFY(chmod(n.constData(), mode) == 0);
    }

    auto run = [&](const QStringList& args) {
      QProcess p;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("HOME", t + "/home");
      // Removed first so that a value from the runner's own environment can't decide the "<unset>"
      // rows.
      env.remove("XDG_CONFIG_HOME");
      if (xdg != "<unset>") env.insert("XDG_CONFIG_HOME", QString(xdg).replace("<tree>", t));
      p.setProcessEnvironment(env);
      p.setWorkingDirectory(t);
      if (root)
        p.setChildProcessModifier([] {
          // The group goes first: once the user id is given up, the process may no longer change
          // its group. On failure _exit ends the child at once, and run() reports "<failed 126>".
          if (setresgid(kNobody, kNobody, kNobody) != 0 ||
              setresuid(kNobody, kNobody, kNobody) != 0)
            _exit(126);
        });
      p.start(t + "/bin/vorn", args);
      if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString("<failed %1>").arg(p.exitCode());
      return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    };
    const QString expected = t + "/" + where;
    QCOMPARE(run({"path"}), expected);
    QCOMPARE(run({"write", "General", "NIC", "5"}),
             writes ? QString("written") : "Unable to write to " + expected);
    // The refused row has the prepared file with NIC=3, so 3 shows that the failed write left the
    // value alone.
    QCOMPARE(run({"read", "General", "NIC"}), writes ? QString("5") : QString("3"));
    QCOMPARE(run({"path"}), expected);  // decided again, same answer
    // True for the per-user results only: "bin/vorn.ini" has no folder named vorn.
    if (where.contains("/vorn/vorn.ini")) {
      // The folders it made are the user's alone; the file beside the
      // program is as it was.
      const QString made = t + (where.startsWith("home/.config") ? "/home/.config" : "/home/cfg");
      QCOMPARE(ModeOf(made), 0700);
      QCOMPARE(ModeOf(QFileInfo(expected).path()), 0700);
      QFile b(beside);
      QCOMPARE(b.open(QIODevice::ReadOnly) ? b.readAll() : QByteArray("<none>"),
               file.isEmpty() ? QByteArray("<none>") : kept);
    }
    // Without write permission on bin, a runner who isn't root could not delete its contents when
    // tmp goes out of scope.
    chmod(QFile::encodeName(t + "/bin").constData(), 0755);
  }

  // Replaced or removed while running (an upgrade): still the same file.
  void executableReplacedWhileRunning_data() {
    QTest::addColumn<bool>("replace");
    QTest::newRow("removed") << false;
    QTest::newRow("replaced") << true;
  }
  void executableReplacedWhileRunning() {
    QFETCH(bool, replace);
    const QString exe = dir() + "/upgraded";
    QFile::remove(exe);
    QVERIFY(QFile::copy(VORN_SETTINGS_HELPER, exe));
    QProcess p;
    p.start(exe, {"wait-path"});
    QVERIFY(p.waitForStarted(30000));
    // Linux lets a running program's file be removed, and /proc/self/exe then reads as the old
    // path with " (deleted)" after it. That ending must not get into the settings path.
    QVERIFY(QFile::remove(exe));
    // The new copy is another file under the old name; the running process still belongs to the
    // removed one, so the link keeps its ending in this row too.
    if (replace) QVERIFY(QFile::copy(VORN_SETTINGS_HELPER, exe));
    // Sent only after the file is gone or replaced, so the helper is held until then.
    p.write("go\n");
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed(), dir() + "/upgraded.ini");
  }
};

QTEST_GUILESS_MAIN(TestSettingsPath)
#include "test_settings_path.moc"
