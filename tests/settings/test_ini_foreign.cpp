// SPDX-License-Identifier: GPL-3.0-or-later
// Writes that other users' files, links and folder swaps cannot turn
// elsewhere: the settings write either lands in the runner's own settings
// file or is refused, and nothing else in the tree changes, not a byte, not
// an owner, not a mode.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <map>

#include "common/vorn_error.h"
#include "settings/ini_file.h"
#include "settings_fixture.h"

using namespace vorn;
using namespace vorn::test;

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Everything under root as type, mode, owner and contents (or link text),
// keyed by the path below root.
using Snapshot = std::map<std::string, std::string>;

// Uses lstat, so a link is recorded as itself and never followed, even one that leads to a folder.
// A path that does not exist adds no entry.
void Walk(const std::string& root, const std::string& rel, Snapshot& out) {
  const std::string path = rel.empty() ? root : root + "/" + rel;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  std::string meta = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                     std::to_string(st.st_gid);
  if (S_ISLNK(st.st_mode)) {
    char buf[4096];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    // readlink adds no terminating null, so the length must come from its result; a failure gives
    // an empty text.
    meta += " -> " + std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
  } else if (S_ISREG(st.st_mode)) {
    meta += " = " + ReadFileBytes(path);
  }
  // The root is entered as ".", so a change to its own mode or owner shows as well.
  out[rel.empty() ? "." : rel] = meta;
  if (!S_ISDIR(st.st_mode)) return;
  DIR* d = opendir(path.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // Without this check the walk would go round in the same folder and up into its parent.
    if (name != "." && name != "..") Walk(root, rel.empty() ? name : rel + "/" + name, out);
  }
  closedir(d);
}

Snapshot Take(const std::string& root) {
  Snapshot s;
  Walk(root, "", s);
  return s;
}

// The first loop finds entries that changed or went, the second those that are new. Equal
// snapshots give an empty text.
QString Differences(const Snapshot& want, const Snapshot& got) {
  QStringList lines;
  for (const auto& [k, v] : want)
    if (!got.count(k) || got.at(k) != v)
      lines << Q(k + ": was " + v + ", now " + (got.count(k) ? got.at(k) : "<gone>"));
  for (const auto& [k, v] : got)
    if (!want.count(k)) lines << Q(k + ": new " + v);
  return lines.join("\n");
}

// The umask cuts the mode given to mkdir but not the one given to chmod, so modes such as 01777
// are set in a step of their own. A failed QVERIFY leaves only this helper; the caller has to
// check for it.
void MakeDir(const std::string& path, mode_t mode, uid_t uid) {
  QVERIFY(mkdir(path.c_str(), 0700) == 0);
  QVERIFY(chown(path.c_str(), uid, uid) == 0);
  QVERIFY(chmod(path.c_str(), mode) == 0);
}

void MakeFile(const std::string& path, const std::string& text, mode_t mode, uid_t uid) {
  WriteFileBytes(path, text);
  QVERIFY(chown(path.c_str(), uid, uid) == 0);
  QVERIFY(chmod(path.c_str(), mode) == 0);
}

// The owner is set on the link itself. Following it would change the target's owner, or fail where
// the target is missing.
void MakeLink(const std::string& path, const std::string& to, uid_t uid) {
  QVERIFY(symlink(to.c_str(), path.c_str()) == 0);
  QVERIFY(fchownat(AT_FDCWD, path.c_str(), uid, uid, AT_SYMLINK_NOFOLLOW) == 0);
}

const std::string kOwn = "; nobody's own\n[General]\nNIC=1\n";
const std::string kVictim = "root only\n";

}  // namespace

class TestIniForeign : public QObject {
  Q_OBJECT

 private slots:
  // The settings folder "app" is sticky and world-writable, like a copy of
  // the program in /tmp; "secret" is root's alone, "home" the unprivileged
  // user's, "pub" (open to all, not sticky) holds root files, one anyone may
  // write.
  void linksAndOwners_data() {
    // A setup reads "link OWNER TARGET" or "file OWNER" and describes app/vorn.ini. Targets are
    // relative to the "app" folder.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("runnerIsRoot");
    QTest::addColumn<QString>("written");  // the file that takes the write, or "" for refused
    // Root could write to the victim, so permission bits do not stop this; the refusal has to come
    // from the write's own checks.
    QTest::newRow("another user's link to a root-only file")
        << "link nobody ../secret/victim" << true << "";
    // If the link were followed, made.ini would turn up as a new entry in the snapshot.
    QTest::newRow("another user's link to a missing path")
        << "link nobody ../secret/made.ini" << true << "";
    // The target is the runner's own, so the link's owner alone is the reason to refuse.
    QTest::newRow("another user's link to the runner's file")
        << "link nobody ../pub/root.ini" << true << "";
    // The link's owner is acceptable here and the target's mode, 0666, lets anyone write. What
    // counts is that the target belongs to someone else.
    QTest::newRow("the folder owner's link to another user's file")
        << "link root ../pub/shared.ini" << false << "";
    QTest::newRow("own link to another user's writable file")
        << "link nobody ../pub/shared.ini" << false << "";
    // The runner could create this file in its own home, yet a link that leads nowhere is still
    // refused.
    QTest::newRow("own link to a missing path") << "link nobody ../home/made.ini" << false << "";
    QTest::newRow("another user's file in a sticky folder") << "file nobody" << true << "";
    // The write goes to the link's target, and the link itself must stay a link.
    QTest::newRow("own link to own file")
        << "link nobody ../home/own.ini" << false << "home/own.ini";
    QTest::newRow("the folder owner's link to own file")
        << "link root ../home/own.ini" << false << "home/own.ini";
    QTest::newRow("own file in a sticky folder") << "file nobody" << false << "app/vorn.ini";
  }
  void linksAndOwners() {
    QFETCH(QString, setup);
    QFETCH(bool, runnerIsRoot);
    QFETCH(QString, written);
    if (geteuid() != 0) QSKIP("needs root to make files of two users");
    QTemporaryDir tmp;
    const std::string t = tmp.path().toStdString();
    // QTemporaryDir makes its folder for the owner alone; the unprivileged child has to get
    // through it.
    QVERIFY(chmod(t.c_str(), 0755) == 0);
    MakeDir(t + "/app", 01777, 0);
    MakeDir(t + "/secret", 0700, 0);
    MakeFile(t + "/secret/victim", kVictim, 0600, 0);
    MakeDir(t + "/home", 0755, kNobody);
    MakeFile(t + "/home/own.ini", kOwn, 0644, kNobody);
    MakeDir(t + "/pub", 0777, 0);
    MakeFile(t + "/pub/shared.ini", "[General]\nNIC=2\n", 0666, 0);
    MakeFile(t + "/pub/root.ini", "[General]\nNIC=3\n", 0644, 0);
    const QStringList words = setup.split(' ');
    const uid_t owner = words[1] == "root" ? 0 : kNobody;
    if (words[0] == "link")
      MakeLink(t + "/app/vorn.ini", words[2].toStdString(), owner);
    else
      MakeFile(t + "/app/vorn.ini", kOwn, 0666, owner);
    // A QVERIFY that failed in one of the helpers returned only from that helper, so the test has
    // to stop here itself.
    if (QTest::currentTestFailed()) return;
    const Snapshot before = Take(t);

    const std::string file = t + "/app/vorn.ini";
    // The child gives up root for good, while this process keeps it and can still read every
    // folder for the second snapshot.
    const std::string report = RunInChild(
        [&]() -> std::string {
          try {
            TIniFile(file).WriteInteger("General", "NIC", 7);
            return "written";
          } catch (const EVornError& e) {
            return e.what();
          }
        },
        !runnerIsRoot);
    if (report.rfind("SKIP", 0) == 0) QSKIP(report.c_str());

    Snapshot expected = before;
    if (written.isEmpty()) {
      // The message names the settings file that was asked for, not the target of a link.
      QCOMPARE(Q(report), Q("Unable to write to " + file));
    } else {
      QCOMPARE(Q(report), QString("written"));
      std::string& e = expected[written.toStdString()];
      // Only the part after " = " is replaced. An entry "33188 65534:65534 = ..." keeps its mode
      // and owner, so the write must keep them too, along with the comment line in the file.
      e = e.substr(0, e.find(" = ")) + " = ; nobody's own\n[General]\nNIC=7\n";
    }
    const Snapshot after = Take(t);
    QVERIFY2(after == expected, qPrintable(Differences(expected, after)));
  }

  // The settings folder and a root-only folder trade places while a write
  // is under way: the write is refused and neither file changes. Without
  // root both folders are the runner's; the write must still not cross over.
  void folderSwappedDuringWrite_data() {
    QTest::addColumn<int>("step");
    QTest::newRow("after opening the folder") << static_cast<int>(IniWriteStep::FolderOpened);
    QTest::newRow("after checking the file") << static_cast<int>(IniWriteStep::TargetChecked);
    // The temporary file exists by now, so the refused write also has to remove it for the
    // snapshots to match.
    QTest::newRow("after writing the new file") << static_cast<int>(IniWriteStep::TempWritten);
    QTest::newRow("just before the rename") << static_cast<int>(IniWriteStep::BeforeRename);
  }
  void folderSwappedDuringWrite() {
    QFETCH(int, step);
    QTemporaryDir tmp;
    const std::string t = tmp.path().toStdString();
    const std::string app = t + "/app", secret = t + "/secret";
    QVERIFY(mkdir(app.c_str(), 0755) == 0 && mkdir(secret.c_str(), 0700) == 0);
    WriteFileBytes(app + "/vorn.ini", "[General]\nNIC=1\n");
    WriteFileBytes(secret + "/vorn.ini", kVictim);
    QVERIFY(chmod((secret + "/vorn.ini").c_str(), 0600) == 0);
    const Snapshot before = Take(t);

    const std::string report = RunInChild(
        [&]() -> std::string {
          // Keeps the swap to a single one, as a second would put the folders back. The flag lives
          // in the child, so the report has to carry it to the parent.
          bool swapped = false;
          const ScopedIniWriteHook hook([&](IniWriteStep s) {
            if (static_cast<int>(s) == step && !swapped)
              swapped =
                  renameat2(AT_FDCWD, app.c_str(), AT_FDCWD, secret.c_str(), RENAME_EXCHANGE) == 0;
          });
          std::string r;
          try {
            TIniFile(app + "/vorn.ini").WriteInteger("General", "NIC", 7);
            r = "written";
          } catch (const EVornError& e) {
            r = e.what();
          }
          return r + (swapped ? "|swapped" : "|not swapped");
        },
        false);
    // Puts the folders back before the second snapshot; otherwise their entries would differ
    // merely by name. "|not swapped" does not match this search, because of the bar.
    if (report.find("|swapped") != std::string::npos)
      QVERIFY(renameat2(AT_FDCWD, app.c_str(), AT_FDCWD, secret.c_str(), RENAME_EXCHANGE) == 0);
    // Asks for the swap as well as the refusal, so a hook that never fired cannot pass as a
    // success.
    QCOMPARE(Q(report), Q("Unable to write to " + app + "/vorn.ini|swapped"));
    const Snapshot after = Take(t);
    QVERIFY2(after == before, qPrintable(Differences(before, after)));
  }
};

QTEST_GUILESS_MAIN(TestIniForeign)
#include "test_ini_foreign.moc"
