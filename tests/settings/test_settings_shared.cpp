// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user settings folder in a config folder others may write to, and
// the file beside a program on a read-only file system. Root only (other
// users' files and links, a private mount namespace): skipped otherwise.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <cstdio>

#include "settings_fixture.h"

using vorn::test::kNobody;
using vorn::test::MountPrivateTmpfs;

namespace {

// The user whose settings these are; the other one is nobody.
constexpr uid_t kRunner = 4242;

bool Own(const QString& path, uid_t uid, mode_t mode) {
  const QByteArray n = QFile::encodeName(path);
  return lchown(n.constData(), uid, uid) == 0 && chmod(n.constData(), mode) == 0;
}

bool Put(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray Contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

struct Run {
  QString out, err;
};

// The helper installed at exe, run with this config folder as the given user.
Run RunHelper(const QString& exe, const QString& home, const QString& xdg, uid_t uid,
              const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.remove("XDG_CONFIG_HOME");
  if (!xdg.isEmpty()) env.insert("XDG_CONFIG_HOME", xdg);
  p.setProcessEnvironment(env);
  p.setWorkingDirectory("/");
  p.setChildProcessModifier([uid] {
    if (uid != 0 && (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)) _exit(126);
  });
  p.start(exe, args);
  if (!p.waitForFinished(30000) || p.exitCode() != 0)
    return {QString("<failed %1>").arg(p.exitCode()), {}};
  return {QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed(),
          QString::fromLocal8Bit(p.readAllStandardError()).trimmed()};
}

}  // namespace

class TestSettingsShared : public QObject {
  Q_OBJECT

 private slots:
  // $XDG_CONFIG_HOME is a sticky folder everyone may write to (root's, as
  // /tmp). What stands at its "vorn" decides whether the settings go there.
  void sharedConfigFolder_data() {
    QTest::addColumn<QString>("entry");  // "", "dir", "link:<target>", "file"
    QTest::addColumn<uid_t>("owner");    // of that entry
    QTest::addColumn<QString>("lands");  // where the file is written, "" for refused
    QTest::newRow("nothing yet: made for the runner") << "" << kRunner << "shared/vorn";
    QTest::newRow("the runner's folder") << "dir" << kRunner << "shared/vorn";
    QTest::newRow("another user's folder") << "dir" << kNobody << "";
    QTest::newRow("another user's link to the runner's private folder")
        << "link:home/private" << kNobody << "";
    QTest::newRow("another user's link to their own folder") << "link:theirs" << kNobody << "";
    QTest::newRow("another user's link to nowhere") << "link:nowhere" << kNobody << "";
    QTest::newRow("the runner's link to the runner's folder")
        << "link:home/private" << kRunner << "home/private";
    QTest::newRow("the config folder owner's link to the runner's folder")
        << "link:home/private" << uid_t{0} << "home/private";
    QTest::newRow("the runner's link to another user's folder") << "link:theirs" << kRunner << "";
    QTest::newRow("another user's file in its place") << "file" << kNobody << "";
  }
  void sharedConfigFolder() {
    QFETCH(QString, entry);
    QFETCH(uid_t, owner);
    QFETCH(QString, lands);
    QTemporaryDir tmp;
    const QString t = tmp.path();
    QVERIFY(QDir().mkpath(t + "/bin") && QDir().mkpath(t + "/home/private") &&
            QDir().mkpath(t + "/shared") && QDir().mkpath(t + "/theirs"));
    QVERIFY(QFile::copy(VORN_SETTINGS_HELPER, t + "/bin/vorn"));
    QVERIFY(Own(t, 0, 0755) && Own(t + "/bin", 0, 0755) && Own(t + "/bin/vorn", 0, 0755));
    QVERIFY(Own(t + "/home", kRunner, 0700) && Own(t + "/home/private", kRunner, 0700));
    QVERIFY(Own(t + "/shared", 0, 01777));
    const QByteArray planted = "[General]\nNIC=7\n";
    QVERIFY(Put(t + "/theirs/vorn.ini", planted));
    QVERIFY(Own(t + "/theirs", kNobody, 0777) && Own(t + "/theirs/vorn.ini", kNobody, 0666));

    const QString vorn = t + "/shared/vorn";
    const QByteArray v = QFile::encodeName(vorn);
    if (entry == "dir") {
      QVERIFY(QDir().mkdir(vorn));
      QVERIFY(Put(vorn + "/vorn.ini", planted));
      QVERIFY(Own(vorn + "/vorn.ini", owner, 0666) && Own(vorn, owner, 0777));
    } else if (entry == "file") {
      QVERIFY(Put(vorn, planted) && Own(vorn, owner, 0666));
    } else if (entry.startsWith("link:")) {
      const QByteArray target = QFile::encodeName(t + "/" + entry.mid(5));
      QVERIFY(symlink(target.constData(), v.constData()) == 0);
      QVERIFY(lchown(v.constData(), owner, owner) == 0);
    }

    const QString exe = t + "/bin/vorn";
    const QString file = vorn + "/vorn.ini";
    const auto run = [&](const QStringList& args) {
      return RunHelper(exe, t + "/home", t + "/shared", kRunner, args).out;
    };
    QCOMPARE(run({"path"}), file);
    QCOMPARE(run({"write", "General", "NIC", "5"}),
             lands.isEmpty() ? "Unable to write to " + file : QString("written"));
    QCOMPARE(run({"read", "General", "NIC"}), lands.isEmpty() ? QString("<none>") : "5");
    // Nothing anywhere else: the planted files as they were, no new file in
    // the private folder unless it is where the settings belong.
    QCOMPARE(Contents(t + "/theirs/vorn.ini"), planted);
    if (entry == "dir" && lands.isEmpty()) QCOMPARE(Contents(vorn + "/vorn.ini"), planted);
    if (lands != "home/private") QCOMPARE(Contents(t + "/home/private/vorn.ini"), "<none>");
    QVERIFY(!QFileInfo::exists(t + "/nowhere"));
    if (!lands.isEmpty()) {
      const QString landed = t + "/" + lands + "/vorn.ini";
      QCOMPARE(Contents(landed), QByteArray("[General]\nNIC=5\n"));
      QCOMPARE(QFileInfo(landed).ownerId(), kRunner);
      if (entry.isEmpty()) {
        struct stat st;
        QVERIFY(lstat(v.constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, kRunner);
        QCOMPARE(static_cast<int>(st.st_mode & 07777), 0700);
      }
    }
  }

  // The program on a file system mounted read-only: the file beside it is
  // read, the writes go to the per-user file, which starts as a copy of it,
  // and that is said once on standard error.
  void readOnlyBeside_data() {
    QTest::addColumn<bool>("beside");
    QTest::newRow("file beside the program") << true;
    QTest::newRow("no file beside the program") << false;
  }
  void readOnlyBeside() {
    QFETCH(bool, beside);
    QTemporaryDir tmp;
    const QString t = tmp.path();
    const QString ro = t + "/ro";
    QVERIFY(QDir().mkpath(ro) && QDir().mkpath(t + "/home"));
    if (!MountPrivateTmpfs(QFile::encodeName(ro).toStdString(), "size=4m"))
      QSKIP("no private mount namespace here");
    const QByteArray ro8 = QFile::encodeName(ro);
    struct Unmount {
      QByteArray dir;
      ~Unmount() { umount2(dir.constData(), MNT_DETACH); }
    } unmount{ro8};
    QVERIFY(QFile::copy(VORN_SETTINGS_HELPER, ro + "/vorn"));
    QVERIFY(Own(ro + "/vorn", 0, 0755));
    const QByteArray kept = "[General]\nNIC=3\nStayOnTop=1\n";
    if (beside) QVERIFY(Put(ro + "/vorn.ini", kept));
    QVERIFY(mount(nullptr, ro8.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);

    const QString perUser = t + "/home/.config/vorn/vorn.ini";
    const auto run = [&](const QStringList& args) {
      return RunHelper(ro + "/vorn", t + "/home", {}, 0, args);
    };
    QCOMPARE(run({"path"}).out, perUser);
    QCOMPARE(run({"read", "General", "NIC"}).out, beside ? QString("3") : "<none>");
    const Run wrote = run({"write", "General", "NIC", "5", "Left", "41"});
    QCOMPARE(wrote.out, QString("written"));
    if (beside) {
      const QStringList lines = wrote.err.split('\n');
      QCOMPARE(lines.size(), 1);
      QVERIFY2(lines[0].contains(ro + "/vorn.ini") && lines[0].contains(perUser) &&
                   lines[0].contains(strerror(EROFS)),
               qPrintable(wrote.err));
    } else {
      QCOMPARE(wrote.err, QString());
    }
    QCOMPARE(run({"read", "General", "NIC"}).out, QString("5"));
    QCOMPARE(run({"read", "General", "Left"}).out, QString("41"));
    QCOMPARE(run({"read", "General", "StayOnTop"}).out, beside ? QString("1") : "<none>");
    QCOMPARE(Contents(ro + "/vorn.ini"), beside ? kept : QByteArray("<none>"));
  }
};

int main(int argc, char** argv) {
  if (geteuid() != 0) {
    std::puts("SKIP: needs root (other users' files, a private mount namespace)");
    return 77;
  }
  TestSettingsShared t;
  return QTest::qExec(&t, argc, argv);
}

#include "test_settings_shared.moc"
