// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the settings file: the integer and boolean rules, names,
// missing pieces, long values and files that are no settings file.

#include <sys/stat.h>
#include <sys/types.h>

#include <QtTest>
#include <climits>

#include "settings/general_settings.h"
#include "settings/ini_file.h"
#include "settings_fixture.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// Marks a row that runs with no file at all. It differs from an empty content, for which
// generalKeys writes a file of zero bytes.
constexpr const char* kNoFile = "<no file>";

// Gives QCOMPARE a type whose text it prints when the two sides differ.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once per row
// it added. Rows state the file's text or a case name; the slot builds a fresh SettingsDir and
// reads through TIniFile, so one row's file cannot reach the next. integerRule alone calls the
// parser directly, without a file.
class TestIniRead : public QObject {
  Q_OBJECT

 private slots:
  void integerRule_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    // integerRule passes the same -7 as a literal, so the two must change together. A row
    // expecting d says that the text is refused as a whole and the caller's default comes back.
    const int d = -7;  // a default no row parses to
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("decimal") << "42" << 42;
    QTest::newRow("plus") << "+42" << 42;
    QTest::newRow("minus") << "-42" << -42;
    QTest::newRow("minus zero") << "-0" << 0;
    QTest::newRow("leading zeros") << "007" << 7;
    QTest::newRow("max") << "2147483647" << INT_MAX;
    QTest::newRow("min") << "-2147483648" << INT_MIN;
    // Decimal text outside the int range gives the default rather than wrapping round: 2147483648
    // must not come out as INT_MIN.
    QTest::newRow("max + 1") << "2147483648" << d;
    QTest::newRow("min - 1") << "-2147483649" << d;
    QTest::newRow("eleven digits") << "12345678901" << d;
    QTest::newRow("very long decimal") << "99999999999999999999999999" << d;
    QTest::newRow("leading blanks") << "   12" << 12;
    QTest::newRow("leading tab") << "\t12" << 12;
    QTest::newRow("trailing blank") << "12 " << d;
    QTest::newRow("trailing letters") << "12abc" << d;
    QTest::newRow("letters") << "abc" << d;
    QTest::newRow("empty") << "" << d;
    QTest::newRow("blanks only") << "   " << d;
    QTest::newRow("sign only") << "-" << d;
    QTest::newRow("plus only") << "+" << d;
    QTest::newRow("two signs") << "--1" << d;
    QTest::newRow("exponent") << "1e3" << d;
    QTest::newRow("fraction") << "12.0" << d;
    QTest::newRow("dollar hex") << "$10" << 16;
    QTest::newRow("dollar lower hex") << "$ff" << 255;
    // Hex digits are taken as a 32-bit pattern, not as a positive number, so the top bit makes the
    // result negative: $FFFFFFFF is -1 and $80000000 is INT_MIN, though the same amounts in
    // decimal would be out of range.
    QTest::newRow("eight F digits") << "$FFFFFFFF" << -1;
    QTest::newRow("top bit") << "$80000000" << INT_MIN;
    // The limit is on the value and not on the digit count: these nine digits need 33 bits and are
    // refused, while the ten digits of $0000000001 give 1.
    QTest::newRow("33 bits") << "$100000000" << d;
    QTest::newRow("hex leading zeros") << "$0000000001" << 1;
    QTest::newRow("0x") << "0x10" << 16;
    QTest::newRow("0X mixed case") << "0X1f" << 31;
    QTest::newRow("0x eight F") << "0xFFFFFFFF" << -1;
    QTest::newRow("0x zero") << "0x0" << 0;
    QTest::newRow("0x alone") << "0x" << d;
    // Blanks are skipped before a decimal number or a dollar sign, but not before the 0x form:
    // this row gives the default while " $10" further down gives 16.
    QTest::newRow("0x after blanks") << "  0x10" << d;
    QTest::newRow("00x") << "00x10" << d;
    QTest::newRow("lone x") << "x10" << 16;
    QTest::newRow("lone X") << "X1A" << 26;
    QTest::newRow("x without digits") << "x" << d;
    QTest::newRow("dollar without digits") << "$" << d;
    QTest::newRow("blanks then dollar") << " $10" << 16;
    // A sign and a hex prefix do not mix, whichever comes first; this row and the four after it
    // all give the default.
    QTest::newRow("minus before dollar") << "-$10" << d;
    QTest::newRow("plus before dollar") << "+$10" << d;
    QTest::newRow("minus before x") << "-x10" << d;
    QTest::newRow("minus after dollar") << "$-1" << d;
    QTest::newRow("0x then minus") << "0x-1" << d;
    QTest::newRow("hex non-digit") << "$1g" << d;
    QTest::newRow("hex trailing blank") << "$10 " << d;
  }
  void integerRule() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(ParseIniInteger(text.toStdString(), -7), expected);
  }

  // The settings' own keys through the file, with their real defaults.
  void generalKeys_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("expected");  // StayOnTop: 0/1 for false/true
    // Puts the value into a [General] section of its own, so that a row needs just the text after
    // the equals sign.
    auto stay = [](const char* name, const char* value, int expected) {
      QTest::newRow(name) << QString("[General]\nStayOnTop=%1\n").arg(value) << "StayOnTop"
                          << expected;
    };
    stay("StayOnTop 0", "0", 0);
    stay("StayOnTop 1", "1", 1);
    // A boolean is read by the integer rule, and a result other than 0 is true. Words are not
    // understood: "false" is no integer, so it yields the default, which is true here.
    stay("StayOnTop 2", "2", 1);
    stay("StayOnTop -1", "-1", 1);
    stay("StayOnTop false", "false", 1);
    stay("StayOnTop yes", "yes", 1);
    stay("StayOnTop empty", "", 1);
    // The hex form of zero turns the setting off too, which shows that the boolean goes through
    // the integer rule and not through a comparison with "0".
    stay("StayOnTop $0", "$0", 0);
    QTest::newRow("StayOnTop missing key") << "[General]\nNIC=2\n"
                                           << "StayOnTop" << 1;
    QTest::newRow("StayOnTop missing section") << "[Placement]\nStayOnTop=0\n"
                                               << "StayOnTop" << 1;
    QTest::newRow("StayOnTop missing file") << kNoFile << "StayOnTop" << 1;

    auto nic = [](const char* name, const char* value, int expected) {
      QTest::newRow(name) << QString("[General]\nNIC=%1\n").arg(value) << "NIC" << expected;
    };
    nic("NIC 2", "2", 2);
    nic("NIC abc", "abc", 0);
    nic("NIC eleven digits", "12345678901", 0);
    nic("NIC 0x10", "0x10", 16);
    nic("NIC $10", "$10", 16);
    nic("NIC eight F digits", "$FFFFFFFF", -1);
    nic("NIC leading blanks", "    3", 3);
    nic("NIC trailing characters", "3 rows", 0);
    nic("NIC negative", "-5", -5);
    QTest::newRow("NIC missing key") << "[General]\nStayOnTop=0\n"
                                     << "NIC" << 0;
    QTest::newRow("NIC missing section") << "[Other]\nNIC=4\n"
                                         << "NIC" << 0;
    QTest::newRow("NIC missing file") << kNoFile << "NIC" << 0;
    QTest::newRow("NIC empty file") << ""
                                    << "NIC" << 0;
    QTest::newRow("names in other case") << "[gEnErAl]\nnic=6\n"
                                         << "NIC" << 6;
    QTest::newRow("blanks around name and value") << "[ General ]\n  NIC  =  7  \n"
                                                  << "NIC" << 7;
    QTest::newRow("CRLF lines") << "[General]\r\nNIC=8\r\n"
                                << "NIC" << 8;
    QTest::newRow("UTF-8 mark") << "\xEF\xBB\xBF[General]\nNIC=9\n"
                                << "NIC" << 9;
    // Names are matched without regard to case, so NIC and nic are one key here, and the later
    // line wins: 2, not 1.
    QTest::newRow("last of duplicate keys") << "[General]\nNIC=1\nnic=2\n"
                                            << "NIC" << 2;
    // Both General parts count as one section. NIC is found in the first although the second lacks
    // it, and the 5 under [Other] is not picked up.
    QTest::newRow("section given twice")
        << "[General]\nNIC=1\n[Other]\nNIC=5\n[GENERAL]\nStayOnTop=0\n"
        << "NIC" << 1;
    // A key above the first header belongs to no section, so General has no NIC and the default 0
    // is read.
    QTest::newRow("key before any section") << "NIC=4\n[General]\n"
                                            << "NIC" << 0;
    // The broken header still ends General: the NIC=2 below it is not General's, and the earlier 1
    // stands.
    QTest::newRow("after an unclosed header") << "[General]\nNIC=1\n[Oops\nNIC=2\n"
                                              << "NIC" << 1;
    QTest::newRow("commented out") << "[General]\n;NIC=4\n#NIC=5\n"
                                   << "NIC" << 0;
    QTest::newRow("no equals sign") << "[General]\nNIC 4\n"
                                    << "NIC" << 0;
  }
  void generalKeys() {
    QFETCH(QString, content);
    QFETCH(QString, key);
    QFETCH(int, expected);
    SettingsDir d;
    if (content != kNoFile) WriteFileBytes(d.file, content.toStdString());
    // Opened through SettingsFilePath() while the content went to d.file, so the rows with a value
    // also check that both name the same file.
    TIniFile ini(SettingsFilePath());
    if (key == "StayOnTop")
      QCOMPARE(ini.ReadBool(kGeneralSection, kStayOnTop.name, kStayOnTop.def) ? 1 : 0, expected);
    else
      QCOMPARE(ini.ReadInteger(kGeneralSection, kNic.name, kNic.def), expected);
    QCOMPARE(FileExists(d.file), content != kNoFile);  // reading never creates it
  }

  void boolUsesItsDefault() {
    SettingsDir d;
    // A is no integer and follows whichever default is passed, hence the two reads of it below. B
    // is a nonzero integer and is true even against a default of false.
    WriteFileBytes(d.file, "[General]\nA=yes\nB=7\n");
    TIniFile ini(d.file);
    QCOMPARE(ini.ReadBool("General", "A", false), false);
    QCOMPARE(ini.ReadBool("General", "A", true), true);
    QCOMPARE(ini.ReadBool("General", "B", false), true);
    QCOMPARE(ini.ReadBool("General", "Missing", false), false);
  }

  // A read yields at most 2047 characters, and the rest is dropped without an error. The rows sit
  // just below, at and above that length, with one far beyond it.
  void longValues_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("readLength");
    QTest::newRow("2046") << 2046 << 2046;
    QTest::newRow("2047") << 2047 << 2047;
    QTest::newRow("2048") << 2048 << 2047;
    QTest::newRow("100000") << 100000 << 2047;
  }
  void longValues() {
    QFETCH(int, length);
    QFETCH(int, readLength);
    SettingsDir d;
    std::string value;
    // The running alphabet makes the position of the cut visible: a value of one repeated letter
    // would compare equal even if the reader had returned a different stretch of it.
    for (int i = 0; i < length; ++i) value.push_back(static_cast<char>('a' + i % 26));
    WriteFileBytes(d.file, "[S]\nK=" + value + "\n");
    TIniFile ini(d.file);
    QCOMPARE(Q(ini.ReadString("S", "K", "")), Q(value.substr(0, readLength)));
    QCOMPARE(Q(ini.ReadString("S", "Missing", "dflt")), QString("dflt"));
  }

  // The integer rule sees only what a read yields: a number whose digits
  // start past the 2047th character is cut to its leading zeros.
  void integerOfLongValue() {
    SettingsDir d;
    WriteFileBytes(d.file,
                   "[S]\nA=" + std::string(2046, '0') + "5\nB=" + std::string(2047, '0') + "5\n");
    // A has 2046 zeros and a 5, which is the 2047th character and survives, so it reads 5. In B
    // the 5 is the 2048th and is cut off; the zeros left are a valid number, so the result is 0
    // and not the default -7.
    TIniFile ini(d.file);
    QCOMPARE(ini.ReadInteger("S", "A", -7), 5);
    QCOMPARE(ini.ReadInteger("S", "B", -7), 0);
  }

  // Files that are no settings file read as defaults, quickly and quietly;
  // each holds a valid key that a careless reader would return.
  void unusableFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("NUL byte") << "nul";
    QTest::newRow("over 1 MiB") << "large";
    QTest::newRow("folder in its place") << "dir";
    QTest::newRow("FIFO in its place") << "fifo";
    QTest::newRow("not readable") << "unreadable";
    QTest::newRow("dangling link") << "dangling";
  }
  void unusableFiles() {
    QFETCH(QString, kind);
    SettingsDir d;
    const std::string valid = "[General]\nNIC=5\n";
    // The explicit length 6 keeps the NUL and what follows it; built from the plain literal, the
    // string would end after "; x".
    if (kind == "nul") WriteFileBytes(d.file, valid + std::string("; x\0y\n", 6));
    // The valid part is 16 bytes; with the semicolon, 1048576 letters and the line break the file
    // is 18 bytes over 1 MiB.
    if (kind == "large") WriteFileBytes(d.file, valid + ";" + std::string(1u << 20, 'p') + "\n");
    if (kind == "dir") QVERIFY(mkdir(d.file.c_str(), 0755) == 0);
    // Opening a FIFO for reading normally waits for a writer. None exists here, so a reader that
    // simply opened the path would hang the test instead of failing it.
    if (kind == "fifo") QVERIFY(mkfifo(d.file.c_str(), 0644) == 0);
    if (kind == "dangling") QVERIFY(symlink("nowhere.ini", d.file.c_str()) == 0);
    if (kind == "unreadable") {
      WriteFileBytes(d.file, valid);
      QVERIFY(chmod(d.file.c_str(), 0) == 0);
      // The folder is the unprivileged child's own; only the file is closed to it.
      QVERIFY(chown(d.dir.c_str(), kNobody, kNobody) == 0 || geteuid() != 0);
      // Mode 0 does not stop root, so the read has to run in a child without privileges. Its
      // result comes back as text and is compared here in the parent; a text starting with SKIP
      // means the child could not be set up.
      const std::string out = RunInChild(
          [&] { return std::to_string(TIniFile(d.file).ReadInteger("General", "NIC", -7)); }, true);
      if (out.rfind("SKIP", 0) == 0) QSKIP(out.c_str());
      QCOMPARE(Q(out), QString("-7"));
      return;
    }
    TIniFile ini(d.file);
    QCOMPARE(ini.ReadInteger("General", "NIC", -7), -7);
    // The valid NIC=5 would read as true, so false shows that the default was used.
    QCOMPARE(ini.ReadBool("General", "NIC", false), false);
    QCOMPARE(Q(ini.ReadString("General", "NIC", "d")), QString("d"));
  }

  // Up to the cap a file is a settings file.
  void fileAtTheCap() {
    SettingsDir d;
    std::string text = "[General]\nNIC=5\n;";
    // The start is 17 characters; 1048558 letters and the line break bring the text to exactly
    // 1048576 bytes, the largest size still read.
    text += std::string((1u << 20) - text.size() - 1, 'p') + "\n";
    QCOMPARE(text.size(), size_t(1u << 20));
    WriteFileBytes(d.file, text);
    QCOMPARE(TIniFile(d.file).ReadInteger("General", "NIC", -7), 5);
  }

  // Pins the default values themselves. The rows in generalKeys that lack NIC expect 0 because
  // kNic.def is 0.
  void generalDefaults() {
    QCOMPARE(StayOnTopSetting, true);
    QCOMPARE(kNic.def, 0);
  }
};

// Runs the class without a GUI application, so no display is needed. The .moc include below has to
// stay, because Q_OBJECT is used in a class defined in this source file.
QTEST_GUILESS_MAIN(TestIniRead)
#include "test_ini_read.moc"
