// SPDX-License-Identifier: GPL-3.0-or-later
// Every row of the key tables: the default while the key is missing, its
// example written and read back as stored, unreadable or refused text read
// as the default; and the documentation's key tables against the code's.

#include <QtTest>
#include <span>

#include "settings/form_util.h"
#include "settings/general_settings.h"
#include "settings/ini_file.h"
#include "settings_fixture.h"
#include "usage/quota/quota_config.h"
#include "usage/quota/quota_notices.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// Turns the code's key tables into QtTest data rows, so a key added to a table gets the missing,
// round-trip and unreadable-text tests without new code here. The data functions pass on a table
// number and an index; RowAt turns them back into the row, and the test runs the row's own reading
// and writing against an ini file in a fresh SettingsDir. Rows without a section of their own are
// tested under one sample interface section. The last two tests compare the tables and the
// placement keys with the documentation, once in each direction.
struct Table {
  const char* file;
  std::span<const TSettingRow* const> rows;
};

const Table kTables[] = {
    {"vorn.ini", kGeneralKeys},
    {"usage.ini", usage::kQuotaKeys},
    {"quota-notices.ini", usage::kNoticeKeys},
};

// Where each interface has a section of its own, an interface's.
constexpr const char* kInterfaceSection = "eth0 52:54:00:12:34:56";

// Neither number is checked against its range; both come from AddEveryRow or a loop of the same
// bounds.
const TSettingRow& RowAt(int table, int index) {
  return *kTables[table].rows[static_cast<size_t>(index)];
}

// A null section marks a key that is kept per interface, so the sample interface stands in for it.
std::string SectionOf(const TSettingRow& row) {
  return row.section ? row.section : kInterfaceSection;
}

// How the documentation names a row's section.
QString DocSection(const char* section) {
  // "General" gives `[General]`; a null section gives `[<interface> <address>]`, the placeholder
  // the documentation has to use word for word.
  return QString("`[%1]`").arg(section ? section : "<interface> <address>");
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

void AddRowColumns() {
  QTest::addColumn<int>("table");
  QTest::addColumn<int>("index");
}

QString RowName(int table, int index) {
  return QString("%1 %2").arg(kTables[table].file, RowAt(table, index).name);
}

void AddEveryRow() {
  AddRowColumns();
  // Two plain ints travel as test data, and the row's name carries file and key, so a failure says
  // which key it was.
  for (int t = 0; t < int(std::size(kTables)); ++t)
    for (int i = 0; i < int(kTables[t].rows.size()); ++i)
      QTest::newRow(qPrintable(RowName(t, i))) << t << i;
}

// The key tables of the documentation: "| `[section]` | `key` | ...".
QStringList DocKeyLines() {
  QFile doc(VORN_SETTINGS_DOC);
  // A file that can't be opened gives an empty list, like one without key tables; both callers
  // have to fail on that themselves.
  if (!doc.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QStringList lines;
  for (const QString& line : QString::fromUtf8(doc.readAll()).split('\n'))
    if (line.startsWith("| `[")) lines << line;
  return lines;
}

// "`[section]` | `key`" of a documentation line.
QString DocKeyOf(const QString& line) {
  // "| `[General]` | `NIC` | `0` | ..." splits into "| `[General]`", "`NIC`" and so on; mid(2)
  // drops the leading bar and blank, which leaves "`[General]` | `NIC`". A line with fewer than
  // two cells gives a null string, which matches no known key and so fails the test.
  const QStringList cells = line.split(" | ");
  return cells.size() < 2 ? QString() : cells[0].mid(2) + " | " + cells[1];
}

}  // namespace

// Lets addColumn and QFETCH carry a row pointer as test data; it has to stand outside any
// namespace.
Q_DECLARE_METATYPE(const vorn::TSettingRow*)

class TestSettingKeys : public QObject {
  Q_OBJECT

 private slots:
  void missingKeyReadsDefault_data() { AddEveryRow(); }
  void missingKeyReadsDefault() {
    QFETCH(int, table);
    QFETCH(int, index);
    const TSettingRow& row = RowAt(table, index);
    SettingsDir d;
    const TIniFile ini(d.file);
    QCOMPARE(Q(row.ReadText(ini, SectionOf(row))), Q(row.DefaultText()));
    QVERIFY(!row.Stored(ini, SectionOf(row)));
    // Reading and asking for a missing key must not create the file.
    QVERIFY(!FileExists(d.file));
    // The section there with other keys, and the key in another section.
    WriteFileBytes(d.file, "[" + SectionOf(row) + "]\nOther=" + row.ExampleText() + "\n[Else]\n" +
                               row.name + "=" + row.ExampleText() + "\n");
    // The example differs from the default (exampleRoundTrip insists on it), so taking the value
    // from Other or from [Else] would show here.
    QCOMPARE(Q(row.ReadText(ini, SectionOf(row))), Q(row.DefaultText()));
    QVERIFY(!row.Stored(ini, SectionOf(row)));
  }

  void exampleRoundTrip_data() { AddEveryRow(); }
  void exampleRoundTrip() {
    QFETCH(int, table);
    QFETCH(int, index);
    const TSettingRow& row = RowAt(table, index);
    // Otherwise the round trip could not tell a write from none.
    QVERIFY(row.ExampleText() != row.DefaultText());
    SettingsDir d;
    TIniFile ini(d.file);
    row.WriteExample(ini, SectionOf(row));
    // The raw text is compared first, past the row's own parsing; otherwise a row that wrote and
    // read in the same wrong form would pass.
    QCOMPARE(Q(ini.ReadString(SectionOf(row), row.name, "<none>")), Q(row.ExampleText()));
    QCOMPARE(Q(row.ReadText(ini, SectionOf(row))), Q(row.ExampleText()));
    QVERIFY(row.Stored(ini, SectionOf(row)));
  }

  void unreadableValueReadsDefault_data() {
    AddRowColumns();
    // Four texts for each key: empty, no number at all, a number with letters after it, and twenty
    // nines, which is more than 64 bits hold. "12abc" must not be read as 12.
    QTest::addColumn<QString>("stored");
    for (int t = 0; t < int(std::size(kTables)); ++t)
      for (int i = 0; i < int(kTables[t].rows.size()); ++i)
        for (const char* bad : {"", "one", "12abc", "99999999999999999999"})
          QTest::newRow(qPrintable(RowName(t, i) + " '" + bad + "'")) << t << i << QString(bad);
  }
  void unreadableValueReadsDefault() {
    QFETCH(int, table);
    QFETCH(int, index);
    QFETCH(QString, stored);
    const TSettingRow& row = RowAt(table, index);
    SettingsDir d;
    TIniFile ini(d.file);
    ini.WriteString(SectionOf(row), row.name, stored.toStdString());
    // Stored tells whether the key is there, not whether its text is usable: it is true here while
    // ReadText still gives the default.
    QVERIFY(row.Stored(ini, SectionOf(row)));
    QCOMPARE(Q(row.ReadText(ini, SectionOf(row))), Q(row.DefaultText()));
  }

  // The keys that take only some numbers.
  void refusedNumberReadsDefault_data() {
    // The pointer itself is the data here, since these rows are picked by hand and not by walking
    // the tables.
    QTest::addColumn<const TSettingRow*>("row");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("read");
    const TSettingRow* day = &usage::kMonthStartDay;
    const TSettingRow* level = &usage::kNoticeLevel;
    // Days 1 to 28 are taken and others read as 1. "day 1" would read 1 even if refused, so 28 is
    // the row that shows a day being accepted, and 29 the first one past the end.
    QTest::newRow("day 0") << day << "0" << 1;
    QTest::newRow("day 1") << day << "1" << 1;
    QTest::newRow("day 28") << day << "28" << 28;
    QTest::newRow("day 29") << day << "29" << 1;
    QTest::newRow("day -5") << day << "-5" << 1;
    QTest::newRow("level 80") << level << "80" << 80;
    QTest::newRow("level 100") << level << "100" << 100;
    // 85 lies between two accepted levels, so a mere range check from 80 to 100 would not pass; a
    // refused level reads as 0.
    QTest::newRow("level 85") << level << "85" << 0;
    QTest::newRow("level 110") << level << "110" << 0;
    QTest::newRow("level -90") << level << "-90" << 0;
  }
  void refusedNumberReadsDefault() {
    QFETCH(const TSettingRow*, row);
    QFETCH(QString, stored);
    QFETCH(int, read);
    SettingsDir d;
    TIniFile ini(d.file);
    ini.WriteString(kInterfaceSection, row->name, stored.toStdString());
    QCOMPARE(Q(row->ReadText(ini, kInterfaceSection)), QString::number(read));
  }

  void namesDistinct() {
    for (const Table& table : kTables) {
      QSet<QString> seen;
      for (const TSettingRow* row : table.rows) {
        // Lower case makes two keys that differ only in case count as the same. The set starts
        // empty for each file, so different files may share a section and key.
        const QString key = (DocSection(row->section) + " " + row->name).toLower();
        QVERIFY2(!seen.contains(key), qPrintable(QString(table.file) + ": " + key));
        seen << key;
      }
    }
  }

  void documentationListsEveryKey() {
    const QStringList lines = DocKeyLines();
    QVERIFY2(!lines.isEmpty(), VORN_SETTINGS_DOC " has no key tables");
    QStringList expected;
    for (const Table& table : kTables)
      for (const TSettingRow* row : table.rows)
        expected << QString("| %1 | `%2` | `%3` | `%4` |")
                        .arg(DocSection(row->section), row->name, Q(row->DefaultText()),
                             Q(row->ExampleText()));
    for (const char* key : kPlacementKeys)
      expected << QString("| %1 | `%2` |").arg(DocSection(kPlacementSection), key);
    // Only the start of a line is compared, so further columns are free text. Table keys must show
    // their default and example as the code gives them; placement keys need only section and key.
    for (const QString& e : expected) {
      const bool listed = std::any_of(lines.begin(), lines.end(),
                                      [&](const QString& l) { return l.startsWith(e); });
      QVERIFY2(listed, qPrintable("not in the documentation: " + e));
    }
  }

  void documentationListsNoOtherKey() {
    QSet<QString> known;
    for (const Table& table : kTables)
      for (const TSettingRow* row : table.rows)
        known << QString("%1 | `%2`").arg(DocSection(row->section), row->name);
    for (const char* key : kPlacementKeys)
      known << QString("%1 | `%2`").arg(DocSection(kPlacementSection), key);
    const QStringList lines = DocKeyLines();
    // Without lines the loop below would check nothing and the test would pass.
    QVERIFY(!lines.isEmpty());
    for (const QString& line : lines)
      QVERIFY2(known.contains(DocKeyOf(line)), qPrintable("no such key: " + line));
  }
};

// Runs the tests without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestSettingKeys)
#include "test_setting_keys.moc"
