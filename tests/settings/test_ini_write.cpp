// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the settings file: what changes and what stays, value forms,
// permissions and links, and writes that are refused.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <climits>

#include "common/vorn_error.h"
#include "fake_form.h"
#include "settings/form_util.h"
#include "settings/general_settings.h"
#include "settings/ini_file.h"
#include "settings_fixture.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// Turns file bytes and messages into text that QCOMPARE can print when a comparison fails.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Follows links, since it uses stat. The mask drops the file type and keeps the permission, set-id
// and sticky bits. A path that cannot be examined gives 0, the same as a file with no permissions.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A file as people leave it after editing by hand.
const std::string kHandEdited =
    "; VORN settings, edited by hand\n"
    "# another comment style\n"
    "\n"
    "[Display]\n"
    "Theme = dark\n"
    "junk line without equals sign\n"
    "\n"
    "[general]\n"
    "  nic = 3\n"
    "stayontop=1\n"
    "; end of general\n"
    "\n"
    "[Placement]\n"
    "Left=10\n"
    "; closing remark, no line break";

}  // namespace

// Most tests here compare the whole file after a write, not just the value written, so a line that
// was moved, reformatted or lost fails them as well. Many then read the value back through
// TIniFile, because a write has to land where the reader looks. Refusals arrive as EVornError, and
// the file must then be what it was before.
class TestIniWrite : public QObject {
  Q_OBJECT

 private slots:
  // One write into a given file: the exact bytes that result.
  void singleWrite_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("after");
    // An empty "before" means that no file is created, so the write has to make the file, the
    // section and the key.
    QTest::newRow("no file yet") << ""
                                 << "General"
                                 << "NIC"
                                 << "2"
                                 << "[General]\nNIC=2\n";
    // Just the value is exchanged. The file's own spelling of section and key, the indent, the
    // blanks around the equals sign and those at the line's end all stay.
    QTest::newRow("replace keeps the line's blanks and case") << "[general]\n  nic = 3  \nX=1\n"
                                                              << "General"
                                                              << "NIC"
                                                              << "12"
                                                              << "[general]\n  nic = 12  \nX=1\n";
    QTest::newRow("empty value") << "[General]\nNIC=\n"
                                 << "General"
                                 << "NIC"
                                 << "5"
                                 << "[General]\nNIC=5\n";
    // A semicolon after a value does not start a comment: the old value is "3 ; remark" and is
    // replaced whole.
    QTest::newRow("value to the end of the line is replaced") << "[General]\nNIC=3 ; remark\n"
                                                              << "General"
                                                              << "NIC"
                                                              << "4"
                                                              << "[General]\nNIC=4\n";
    // The new line goes right after the last key and not at the end of the section, so that a
    // comment standing above the next header stays next to it.
    QTest::newRow("new key after the section's last key")
        << "[General]\nA=1\n; about Other\n[Other]\nB=2\n"
        << "General"
        << "NIC"
        << "7"
        << "[General]\nA=1\nNIC=7\n; about Other\n[Other]\nB=2\n";
    QTest::newRow("new key under a bare header") << "[General]\n[Other]\nB=2\n"
                                                 << "General"
                                                 << "NIC"
                                                 << "7"
                                                 << "[General]\nNIC=7\n[Other]\nB=2\n";
    QTest::newRow("new section after a final line break") << "[Other]\nB=2\n"
                                                          << "General"
                                                          << "NIC"
                                                          << "1"
                                                          << "[Other]\nB=2\n[General]\nNIC=1\n";
    // The missing line break has to be added first; without it the new header would join the last
    // line as "B=2[General]" and become part of B's value.
    QTest::newRow("new section without a final line break") << "[Other]\nB=2"
                                                            << "General"
                                                            << "NIC"
                                                            << "1"
                                                            << "[Other]\nB=2\n[General]\nNIC=1\n";
    // Added lines take over the line break the file already uses; a plain \n here would leave a
    // file of mixed endings.
    QTest::newRow("CRLF file stays CRLF") << "[General]\r\nA=1\r\n"
                                          << "General"
                                          << "NIC"
                                          << "1"
                                          << "[General]\r\nA=1\r\nNIC=1\r\n";
    QTest::newRow("CRLF new section") << "[Other]\r\nB=2\r\n"
                                      << "Placement"
                                      << "Form State"
                                      << "Normal"
                                      << "[Other]\r\nB=2\r\n[Placement]\r\nForm State=Normal\r\n";
    // The reader takes the last of the duplicates, so that is the one to change. Had the first NIC
    // been set to 9, a read would still return 2.
    QTest::newRow("last of duplicate keys") << "[General]\nNIC=1\n[X]\n[GENERAL]\nnic=2\n"
                                            << "General"
                                            << "NIC"
                                            << "9"
                                            << "[General]\nNIC=1\n[X]\n[GENERAL]\nnic=9\n";
    // Neither the NIC above the first header nor the one under [Other] is General's, so both stay
    // and a new section is added at the end.
    QTest::newRow("key of the same name elsewhere") << "NIC=1\n[Other]\nNIC=2\n"
                                                    << "General"
                                                    << "NIC"
                                                    << "3"
                                                    << "NIC=1\n[Other]\nNIC=2\n[General]\nNIC=3\n";
    QTest::newRow("UTF-8 mark kept") << "\xEF\xBB\xBF[General]\nNIC=1\n"
                                     << "General"
                                     << "NIC"
                                     << "2"
                                     << "\xEF\xBB\xBF[General]\nNIC=2\n";
    // A blank inside a key name is allowed, and the name is matched in another case while the
    // file's spelling is kept.
    QTest::newRow("key with a blank") << "[Placement]\nForm State=Normal\n"
                                      << "Placement"
                                      << "form state"
                                      << "Minimized"
                                      << "[Placement]\nForm State=Minimized\n";
  }
  void singleWrite() {
    QFETCH(QString, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, after);
    SettingsDir d;
    if (!before.isEmpty()) WriteFileBytes(d.file, before.toStdString());
    TIniFile ini(SettingsFilePath());
    ini.WriteString(section.toStdString(), key.toStdString(), value.toStdString());
    QCOMPARE(Q(ReadFileBytes(d.file)), after);
    // No row writes "?", so a key that cannot be found again shows up as a mismatch.
    QCOMPARE(Q(ini.ReadString(section.toStdString(), key.toStdString(), "?")), value);
    // Lists what is in the folder besides vorn.ini; a temporary file left behind by the write
    // would appear here.
    QCOMPARE(OtherEntries(d.dir, {"vorn.ini"}), QStringList());
  }

  // A close's worth of writes into a hand-edited file: the new values are
  // in, every other line is as it was.
  void handEditedFileSurvives() {
    SettingsDir d;
    WriteFileBytes(d.file, kHandEdited);
    TIniFile ini(SettingsFilePath());
    // Left, top, width and height, as the expected text shows: Right is 300 + 412 = 712 and Bottom
    // is 20 + 46 = 66.
    FakeForm form(300, 20, 412, 46);
    SaveFormPlacement(form, kPlacementSection);
    ini.WriteInteger(kGeneralSection, kNic.name, 2);
    ini.WriteBool(kGeneralSection, kStayOnTop.name, false);
    // Left exists and is replaced where it stands. Top, Right, Bottom and the two states are new,
    // and each goes after the section's last key so far, which puts them in the order written and
    // above the closing remark. That remark still ends without a line break.
    const std::string expected =
        "; VORN settings, edited by hand\n"
        "# another comment style\n"
        "\n"
        "[Display]\n"
        "Theme = dark\n"
        "junk line without equals sign\n"
        "\n"
        "[general]\n"
        "  nic = 2\n"
        "stayontop=0\n"
        "; end of general\n"
        "\n"
        "[Placement]\n"
        "Left=300\n"
        "Top=20\n"
        "Right=712\n"
        "Bottom=66\n"
        "Form State=Normal\n"
        "Application State=Normal\n"
        "; closing remark, no line break";
    QCOMPARE(Q(ReadFileBytes(d.file)), Q(expected));
    QCOMPARE(Q(ini.ReadString("DISPLAY", "theme", "")), QString("dark"));
  }

  void valueForms_data() {
    QTest::addColumn<int>("kind");  // 0 integer, 1 boolean
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << 0 << "0";
    QTest::newRow("positive") << 0 << 12345 << "12345";
    QTest::newRow("negative") << 0 << -1 << "-1";
    QTest::newRow("max") << 0 << INT_MAX << "2147483647";
    QTest::newRow("min") << 0 << INT_MIN << "-2147483648";
    QTest::newRow("true") << 1 << 1 << "1";
    QTest::newRow("false") << 1 << 0 << "0";
  }
  void valueForms() {
    QFETCH(int, kind);
    QFETCH(int, value);
    QFETCH(QString, text);
    SettingsDir d;
    TIniFile ini(d.file);
    if (kind == 0) {
      ini.WriteInteger("General", "NIC", value);
      // The default is chosen to differ from the value, 1 for a value of 0 and otherwise 0, so a
      // read that failed and returned its default could not pass. The boolean branch does the same
      // by passing the opposite.
      QCOMPARE(ini.ReadInteger("General", "NIC", value == 0 ? 1 : 0), value);
    } else {
      ini.WriteBool("General", "NIC", value != 0);
      QCOMPARE(ini.ReadBool("General", "NIC", value == 0), value != 0);
    }
    QCOMPARE(Q(ReadFileBytes(d.file)), "[General]\nNIC=" + text + "\n");
  }

  // Nothing is held between calls: a change made behind the object's back
  // is what its next read sees and what its next write builds on.
  void everyCallUsesTheFileAsItIsNow() {
    SettingsDir d;
    TIniFile ini(d.file);
    ini.WriteInteger("General", "NIC", 1);
    // Replaces the file while the object still exists. A copy kept from the first write would make
    // the next read return 1, and the next write would drop Other and bring the old NIC back.
    WriteFileBytes(d.file, "[General]\nNIC=4\nOther=x\n");
    QCOMPARE(ini.ReadInteger("General", "NIC", 0), 4);
    ini.WriteBool("General", "StayOnTop", true);
    QCOMPARE(Q(ReadFileBytes(d.file)), QString("[General]\nNIC=4\nOther=x\nStayOnTop=1\n"));
  }

  void newFileMode_data() {
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("mode");
    // A new file gets 0666 less the umask's bits: 022 leaves 0644, 077 leaves 0600 and 002 leaves
    // 0664.
    QTest::newRow("umask 022") << 022 << 0644;
    QTest::newRow("umask 077") << 077 << 0600;
    QTest::newRow("umask 002") << 002 << 0664;
  }
  void newFileMode() {
    QFETCH(int, mask);
    QFETCH(int, mode);
    SettingsDir d;
    // The umask belongs to the whole process, so it is put back right after the write and before
    // the comparison, which leaves the function when it fails.
    const mode_t old = umask(static_cast<mode_t>(mask));
    TIniFile(d.file).WriteInteger("General", "NIC", 1);
    umask(old);
    QCOMPARE(static_cast<int>(ModeOf(d.file)), mode);
  }

  void permissionsAndOwnerKept_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("0640") << 0640;
    QTest::newRow("0600") << 0600;
    QTest::newRow("0666") << 0666;
  }
  // The mode stays, and so does a group the writer may give (root may give
  // any); the owner is the writer, whose file it must be.
  void permissionsAndOwnerKept() {
    QFETCH(int, mode);
    SettingsDir d;
    WriteFileBytes(d.file, "[General]\nNIC=1\n");
    // Set by chmod because the mode of a newly created file is cut by the umask, which would
    // usually turn 0666 into something narrower.
    QVERIFY(chmod(d.file.c_str(), static_cast<mode_t>(mode)) == 0);
    const bool root = geteuid() == 0;
    // Root alone can give a file to an arbitrary group, so the group check below is made for root
    // only. The owner stays 0, the writer itself.
    if (root) QVERIFY(chown(d.file.c_str(), 0, kNobody) == 0);
    TIniFile(d.file).WriteInteger("General", "NIC", 2);
    struct stat st;
    QVERIFY(stat(d.file.c_str(), &st) == 0);
    // A write that swapped in a new file without copying the mode would show the umask's result
    // here instead of the row's mode.
    QCOMPARE(static_cast<int>(st.st_mode & 07777), mode);
    QCOMPARE(st.st_uid, geteuid());
    if (root) QCOMPARE(st.st_gid, static_cast<gid_t>(kNobody));
    QCOMPARE(Q(ReadFileBytes(d.file)), QString("[General]\nNIC=2\n"));
  }

  void symbolicLink_data() {
    QTest::addColumn<QString>("link");  // what vorn.ini points at
    QTest::addColumn<QString>("target");
    QTest::newRow("relative") << "conf/real.ini"
                              << "conf/real.ini";
    QTest::newRow("absolute") << "<dir>/conf/real.ini"
                              << "conf/real.ini";
    // Two links in a row: vorn.ini points at hop.ini, which points at conf/real.ini.
    QTest::newRow("chain") << "hop.ini"
                           << "conf/real.ini";
    QTest::newRow("target not there yet: refused, nothing made") << "conf/new.ini"
                                                                 << "conf/new.ini";
  }
  void symbolicLink() {
    QFETCH(QString, link);
    QFETCH(QString, target);
    SettingsDir d;
    QVERIFY(mkdir(d.path("conf").c_str(), 0755) == 0);
    std::string linkText = link.toStdString();
    // The test folder's name is not known when the rows are built, so the row holds a marker.
    // Dropping its five characters and putting the folder in front gives an absolute path ending
    // in /conf/real.ini.
    if (linkText.rfind("<dir>", 0) == 0) linkText = d.dir + linkText.substr(5);
    const std::string targetPath = d.path(target.toStdString());
    if (target != "conf/new.ini") WriteFileBytes(targetPath, "; mine\n[General]\nNIC=1\n");
    if (link == "hop.ini") QVERIFY(symlink("conf/real.ini", d.path("hop.ini").c_str()) == 0);
    QVERIFY(symlink(linkText.c_str(), d.file.c_str()) == 0);

    const bool missing = target == "conf/new.ini";
    // The same block serves both outcomes: a write that succeeds is an error for the missing
    // target, and an exception is an error for the other rows.
    try {
      TIniFile(SettingsFilePath()).WriteInteger("General", "NIC", 5);
      QVERIFY2(!missing, "a write through a link created its target");
    } catch (const EVornError& e) {
      QVERIFY2(missing, e.what());
      QCOMPARE(QString(e.what()), Q("Unable to write to " + d.file));
    }

    char buf[4096];
    // Checks that vorn.ini is still a link with its old text, since a write that renamed a new
    // file over it would have replaced the link. readlink adds no terminating NUL, so the string
    // is built from the returned length.
    const ssize_t n = readlink(d.file.c_str(), buf, sizeof buf);
    QVERIFY(n > 0);
    QCOMPARE(Q(std::string(buf, static_cast<size_t>(n))), Q(linkText));
    if (missing)
      QVERIFY(!FileExists(targetPath));
    else
      QCOMPARE(Q(ReadFileBytes(targetPath)), QString("; mine\n[General]\nNIC=5\n"));
    // Looks in the target's folder, where a temporary file made beside the real file would be
    // left. In the refused row it also shows that new.ini was not created.
    QCOMPARE(OtherEntries(d.path("conf"), {"real.ini"}), QStringList());
  }

  // Refused writes: the exact message, the file as it was, no temporary
  // file left, and the placement routine stopped at its first write (it
  // never got as far as asking for the application window).
  // The reason goes with the message where no box shows it (standard error).
  void refusedWrite_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // Shared by three rows: a file owned by someone else, a folder under the file's name and a
    // link that leads back to itself.
    const QString notOwn = "not a plain file of the user's own";
    QTest::newRow("read-only file") << "ro-file"
                                    << "the file is read-only";
    QTest::newRow("read-only file, privileged writer") << "ro-file-priv"
                                                       << "the file is read-only";
    QTest::newRow("file of another user") << "foreign" << notOwn;
    QTest::newRow("read-only folder without the file") << "ro-dir"
                                                       << "Permission denied";
    QTest::newRow("missing folder") << "no-dir"
                                    << "No such file or directory";
    QTest::newRow("full disk") << "full"
                               << "No space left on device";
    QTest::newRow("file is not text") << "binary"
                                      << "unreadable as text";
    QTest::newRow("folder in its place") << "is-dir" << notOwn;
    QTest::newRow("link loop") << "loop" << notOwn;
  }
  void refusedWrite() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    SettingsDir d;
    const bool root = geteuid() == 0;
    std::string file = d.file;
    std::string original = "; keep me\n[General]\nNIC=3\n[Placement]\nLeft=1\n";
    // Says whether the child gives up root before it writes. The cases that rest on permissions or
    // ownership need that, as root would pass over them.
    bool drop = false;
    if (kind == "ro-file" || kind == "ro-dir") {
      // (A writable file in a read-only folder is written in place: the
      // location rule's test has it.)
      if (kind == "ro-dir") original.clear();
      WriteFileBytes(file, original);
      if (kind == "ro-dir") QVERIFY(unlink(file.c_str()) == 0);
      // The child writes as kNobody. Owning the folder and the file, it has nothing but the mode
      // bits set next in its way, so the refusal cannot come from ownership.
      if (root)
        QVERIFY(chown(d.dir.c_str(), kNobody, kNobody) == 0 &&
                (kind == "ro-dir" || chown(file.c_str(), kNobody, kNobody) == 0));
      // The file case takes write permission from the file itself. The folder case takes it from
      // the folder, in which no new file can then be created.
      QVERIFY(chmod(kind == "ro-file" ? file.c_str() : d.dir.c_str(),
                    kind == "ro-file" ? 0444 : 0555) == 0);
      drop = true;
    } else if (kind == "ro-file-priv") {
      // Root may write any file; one without write permission stays alone.
      WriteFileBytes(file, original);
      QVERIFY(chmod(file.c_str(), 0444) == 0);
    } else if (kind == "foreign") {
      // Writable for its owner only, and the writer is someone else.
      if (!root) QSKIP("needs root to hand the folder to another user");
      WriteFileBytes(file, original);
      // The folder goes to the child's user, so creating a file there would work; just the file
      // stays root's. The refusal must therefore come from the file's owner.
      QVERIFY(chmod(file.c_str(), 0644) == 0 && chown(d.dir.c_str(), kNobody, kNobody) == 0);
      drop = true;
    } else if (kind == "no-dir") {
      file = d.path("missing/vorn.ini");
      original.clear();
    } else if (kind == "full") {
      if (!root) QSKIP("a full disk needs a private tmpfs, which needs root");
    } else if (kind == "binary") {
      // The length 19 counts 16 bytes of valid text and the three bytes after it. Without it the
      // string would stop before the NUL and be an ordinary settings file.
      original = std::string("[General]\nNIC=3\n\0\x01\x02", 19);
      WriteFileBytes(file, original);
    } else if (kind == "is-dir") {
      QVERIFY(mkdir(file.c_str(), 0755) == 0);
      original.clear();
    } else if (kind == "loop") {
      // The link names itself, so following it never reaches a file.
      QVERIFY(symlink("vorn.ini", file.c_str()) == 0);
      original.clear();
    }

    // The child has its own memory and its checks would not reach this test, so it packs what it
    // saw into one string: message, reason and number of application placement calls, separated by
    // bars. The comparison is made afterwards in the parent.
    const std::string report = RunInChild(
        [&]() -> std::string {
          if (kind == "full") {
            // A small file system of 64 KiB can be filled quickly and leaves the real disk alone.
            // If it cannot be mounted, the test is skipped and not failed.
            if (!MountPrivateTmpfs(d.dir, "size=64k")) return "SKIP cannot mount a tmpfs";
            // Written before the filler, while there is still room for it.
            WriteFileBytes(file, original);
            const int fd = open(d.path("filler").c_str(), O_WRONLY | O_CREAT, 0644);
            const std::string block(4096, 'f');
            // Writes blocks of 4096 bytes until a write no longer succeeds, which leaves no space
            // for the new version of the settings.
            while (write(fd, block.data(), block.size()) > 0) {
            }
            close(fd);
          }
          // SaveFormPlacement takes no path, so the file to use has to be set beforehand. For the
          // missing folder it differs from the path SettingsDir provides.
          const ScopedSettingsPath path(file);
          FakeForm form(300, 20, 412, 46);
          std::string message = "no error";
          try {
            SaveFormPlacement(form, kPlacementSection);
          } catch (const EVornError& e) {
            message = e.what();
            message += "|";
            // The message holds just the path; the reason is kept apart in Detail(), and both are
            // part of the comparison.
            message += e.Detail();
          }
          std::string r = message + "|" + std::to_string(form.appPlacementCalls);
          if (kind == "full") {  // the mount goes with this process: look now
            r += ReadFileBytes(file) == original ? "|same" : "|changed";
            // The filler is the test's own file and is left out of the list. With no temporary
            // file around the list is empty, so the report ends in "|same|".
            r += "|" + OtherEntries(d.dir, {"vorn.ini", "filler"}).join(",").toStdString();
          }
          return r;
        },
        drop);
    if (report.rfind("SKIP", 0) == 0) QSKIP(report.c_str());

    // For the read-only file this makes "Unable to write to", the path, "|the file is read-only"
    // and "|0". The 0 says that the application window was not asked for its placement.
    std::string expected = "Unable to write to " + file + "|" + reason.toStdString() + "|0";
    if (kind == "full") expected += "|same|";
    QCOMPARE(Q(report), Q(expected));
    // The small file system was seen by the child alone, so the parent's folder has nothing to
    // check.
    if (kind == "full") return;
    // Gives the folder its write permission back, because an ordinary user could not remove
    // entries from a folder left at 0555.
    chmod(d.dir.c_str(), 0755);
    if (kind == "ro-dir") QVERIFY(!FileExists(file));
    if (kind.startsWith("ro-file") || kind == "binary" || kind == "foreign") {
      QCOMPARE(Q(ReadFileBytes(file)), Q(original));
      QCOMPARE(static_cast<int>(ModeOf(file)), kind.startsWith("ro-file") ? 0444 : 0644);
    }
    // A refused write must not create the missing folder on its way either.
    if (kind == "no-dir") QVERIFY(!FileExists(d.path("missing")));
    QCOMPARE(OtherEntries(d.dir, {"vorn.ini"}), QStringList());
  }

  // Odd layouts the reader has its own view of: a write lands where the
  // reader looks, or is refused when no added line would read back.
  void oddLayouts_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");  // "<refused>" when refused
    // The reader lets a bracketed name run over a line break and drops the blanks around it, so
    // this is the section Placement. The new key goes under Top, and no second header is added.
    QTest::newRow("header split over two lines") << "[\nPlacement]\nTop=1\n"
                                                 << "[\nPlacement]\nTop=1\nLeft=7\n";
    // The bracket at the end is still open, so a header added after it would be taken into it and
    // the new key would not be found. The write has to be refused and the file left alone.
    QTest::newRow("unclosed bracket at the end") << "[General]\nNIC=1\n["
                                                 << "<refused>";
    // Here the name stands on the bracket's own line and is not closed, so its Left=1 belongs to
    // no section. A proper Placement section is added below it.
    QTest::newRow("unclosed header is no section") << "[Placement\nLeft=1\n"
                                                   << "[Placement\nLeft=1\n[Placement]\nLeft=7\n";
    // The broken header ends Placement, and the Left=1 under it is not Placement's. The new line
    // is therefore added after Top=1 instead of replacing the later one.
    QTest::newRow("keys after an unclosed header") << "[Placement]\nTop=1\n[Oops\nLeft=1\n"
                                                   << "[Placement]\nTop=1\nLeft=7\n[Oops\nLeft=1\n";
    // A lone carriage return counts as a line break and is also used for the added line.
    QTest::newRow("old Mac line breaks") << "[Placement]\rTop=1\r"
                                         << "[Placement]\rTop=1\rLeft=7\r";
  }
  void oddLayouts() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    SettingsDir d;
    WriteFileBytes(d.file, before.toStdString());
    TIniFile ini(d.file);
    // Both ways out compare with "after": a write that goes through does not match "<refused>",
    // and an exception does not match a row that expects a text.
    try {
      ini.WriteInteger("Placement", "Left", 7);
      QCOMPARE(Q(ReadFileBytes(d.file)), after);
      QCOMPARE(ini.ReadInteger("Placement", "Left", 0), 7);
    } catch (const EVornError& e) {
      QCOMPARE(QString("<refused>"), after);
      QCOMPARE(Q(ReadFileBytes(d.file)), before);
    }
  }

  // What cannot be stored so that it reads back is refused, not garbled.
  void unstorable_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // The break would end the value early, and the rest would be read back as a section header of
    // its own.
    QTest::newRow("line break in value") << "General"
                                         << "NIC"
                                         << "1\n[Evil]";
    QTest::newRow("carriage return in value") << "General"
                                              << "NIC"
                                              << "1\r";
    // The bracket inside the name would close the header too soon: "[Gen]eral]" reads as the
    // section Gen.
    QTest::newRow("bracket in section") << "Gen]eral"
                                        << "NIC"
                                        << "1";
    // Stored as "N=C=1" this would read back as the key N with the value "C=1".
    QTest::newRow("equals in key") << "General"
                                   << "N=C"
                                   << "1";
    // The stored line would begin with a semicolon and be read as a comment.
    QTest::newRow("comment key") << "General"
                                 << ";NIC"
                                 << "1";
    QTest::newRow("empty key") << "General"
                               << ""
                               << "1";
    QTest::newRow("empty section") << ""
                                   << "NIC"
                                   << "1";
    // Blanks around a name are dropped on reading, so " NIC" would change the existing NIC. A
    // blank within a name, as in "Form State", is fine.
    QTest::newRow("blank around key") << "General"
                                      << " NIC"
                                      << "1";
  }
  void unstorable() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    SettingsDir d;
    const std::string original = "[General]\nNIC=3\n";
    WriteFileBytes(d.file, original);
    TIniFile ini(SettingsFilePath());
    try {
      // The file already holds NIC=3, so a write that cleaned up the names or the value instead of
      // refusing them would not throw and would reach QFAIL.
      ini.WriteString(section.toStdString(), key.toStdString(), value.toStdString());
      QFAIL("write was not refused");
    } catch (const EVornError& e) {
      QCOMPARE(QString(e.what()), Q("Unable to write to " + d.file));
    }
    // The refusal has to come before the file is touched; a partly written or emptied file fails
    // here.
    QCOMPARE(Q(ReadFileBytes(d.file)), Q(original));
  }
};

// FakeForm takes the place of a real window, so the placement tests too run without a GUI
// application.
QTEST_GUILESS_MAIN(TestIniWrite)
#include "test_ini_write.moc"
