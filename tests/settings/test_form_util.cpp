// SPDX-License-Identifier: GPL-3.0-or-later
// Saving and restoring a window's placement: keys and their order, show
// states, failed placement queries, the restore's defaults and its checked
// arithmetic.

#include <QtTest>

#include "common/vorn_error.h"
#include "fake_form.h"
#include "settings/form_util.h"
#include "settings/general_settings.h"
#include "settings/ini_file.h"
#include "settings_fixture.h"

using namespace vorn;
using namespace vorn::test;

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Renders the bounds as "left,top WxH" so one comparison covers all four: 300, 20, 412 and 46 give
// "300,20 412x46".
QString Geometry(const FakeForm& f) {
  return QString("%1,%2 %3x%4").arg(f.left).arg(f.top).arg(f.width).arg(f.height);
}

// Joins the form's logged calls in order, so a test can pin which setters ran and when. An entry
// holds the value asked for, which may differ from the edge the form settles on: "L-50" is logged
// even where the left edge ends at 0.
QString Log(const FakeForm& f) {
  QStringList l;
  for (const auto& e : f.log) l << Q(e);
  return l.join(' ');
}

QString Stored(const std::string& key) {
  return Q(TIniFile(SettingsFilePath()).ReadString(kPlacementSection, key, "<none>"));
}

}  // namespace

// Each test makes its own SettingsDir, so no test sees a file that another one wrote.
class TestFormUtil : public QObject {
  Q_OBJECT

 private slots:
  // The file holds edges, not sizes: Right is 300 + 412 = 712 and Bottom is 20 + 46 = 66.
  // Restoring subtracts again to get the width and height.
  void roundTrip() {
    SettingsDir d;
    FakeForm form(300, 20, 412, 46);
    SaveFormPlacement(form, kPlacementSection);
    // A fresh file shows the write order.
    QCOMPARE(Q(ReadFileBytes(d.file)),
             QString("[Placement]\nLeft=300\nTop=20\nRight=712\nBottom=66\n"
                     "Form State=Normal\nApplication State=Normal\n"));
    // All four bounds differ from the saved ones, so a value that was not restored would show.
    FakeForm other(5, 6, 100, 50);
    RestoreFormPlacement(other, kPlacementSection);
    QCOMPARE(Geometry(other), QString("300,20 412x46"));
    QCOMPARE(Log(other), QString("L300 T20 W412 H46"));
  }

  // Commands 1, 2 and 3 each have a text. The other numbers tried here have none and must leave
  // the stored text, "Old", as it was.
  void showStates_data() {
    QTest::addColumn<int>("formCmd");
    QTest::addColumn<int>("appCmd");
    QTest::addColumn<QString>("formState");
    QTest::addColumn<QString>("appState");
    QTest::newRow("normal") << 1 << 1 << "Normal"
                            << "Normal";
    QTest::newRow("minimized") << 2 << 2 << "Minimized"
                               << "Minimized";
    QTest::newRow("maximized") << 3 << 3 << "Maximized"
                               << "Maximized";
    // Two different states show that the form's and the application's are not mixed up.
    QTest::newRow("mixed") << 3 << 2 << "Maximized"
                           << "Minimized";
    QTest::newRow("hidden form") << 0 << 1 << "Old"
                                 << "Normal";
    QTest::newRow("other values") << 4 << 10 << "Old"
                                  << "Old";
    QTest::newRow("negative") << -1 << 3 << "Old"
                              << "Maximized";
  }
  void showStates() {
    QFETCH(int, formCmd);
    QFETCH(int, appCmd);
    QFETCH(QString, formState);
    QFETCH(QString, appState);
    SettingsDir d;
    // Both keys are seeded, so a key left alone can be told from one that was removed or
    // rewritten.
    WriteFileBytes(d.file, "[Placement]\nForm State=Old\nApplication State=Old\n");
    FakeForm form(1, 2, 3, 4);
    form.formShowCmd = formCmd;
    form.appShowCmd = appCmd;
    SaveFormPlacement(form, kPlacementSection);
    QCOMPARE(Stored(kFormStateKey), formState);
    QCOMPARE(Stored(kApplicationStateKey), appState);
    // The rectangle is stored even when the state has no text: 2 + 4 = 6.
    QCOMPARE(Stored(kBottomKey), QString("6"));
  }

  // The two queries stand alone. The form's gives the four edges and the form state, the
  // application's gives only its own state, and a failed one leaves its keys untouched.
  void failedQueries_data() {
    QTest::addColumn<bool>("formOk");
    QTest::addColumn<bool>("appOk");
    QTest::addColumn<QString>("stored");  // Left Top Right Bottom Form App
    QTest::newRow("both answer") << true << true << "300 20 712 66 Minimized Maximized";
    QTest::newRow("form fails") << false << true << "1 2 3 4 Old Maximized";
    QTest::newRow("application fails") << true << false << "300 20 712 66 Minimized Old";
    QTest::newRow("both fail") << false << false << "1 2 3 4 Old Old";
  }
  void failedQueries() {
    QFETCH(bool, formOk);
    QFETCH(bool, appOk);
    QFETCH(QString, stored);
    SettingsDir d;
    WriteFileBytes(
        d.file,
        "[Placement]\nLeft=1\nTop=2\nRight=3\nBottom=4\nForm State=Old\nApplication State=Old\n");
    FakeForm form(300, 20, 412, 46);
    form.formShowCmd = SW_SHOWMINIMIZED;
    form.appShowCmd = SW_SHOWMAXIMIZED;
    form.formPlacementOk = formOk;
    form.appPlacementOk = appOk;
    SaveFormPlacement(form, kPlacementSection);
    QStringList got;
    for (const char* k :
         {kLeftKey, kTopKey, kRightKey, kBottomKey, kFormStateKey, kApplicationStateKey})
      got << Stored(k);
    QCOMPARE(got.join(' '), stored);
    // A failed query is not repeated, and a failing form query does not keep the application from
    // being asked.
    QCOMPARE(form.formPlacementCalls, 1);
    QCOMPARE(form.appPlacementCalls, 1);
  }

  void failedQueriesWriteNoFile() {
    SettingsDir d;
    FakeForm form(300, 20, 412, 46);
    form.formPlacementOk = false;
    form.appPlacementOk = false;
    SaveFormPlacement(form, kPlacementSection);
    // With nothing to store, not even an empty file or a bare section header may appear.
    QVERIFY(!FileExists(d.file));
  }

  // Minimized (to the tray, say), the window's bounds are not its restored
  // ones; the normal rectangle is what is stored.
  void minimizedStoresNormalRectangle() {
    SettingsDir d;
    // Storing these bounds would give Left=-32000 and Right=-31840, and the next restore would put
    // the window out of sight.
    FakeForm form(-32000, -32000, 160, 24);
    form.normalRect = TPlacementRect{300, 20, 712, 66};
    form.formShowCmd = SW_SHOWMINIMIZED;
    form.appShowCmd = SW_SHOWMINIMIZED;
    SaveFormPlacement(form, kPlacementSection);
    QCOMPARE(Q(ReadFileBytes(d.file)),
             QString("[Placement]\nLeft=300\nTop=20\nRight=712\nBottom=66\n"
                     "Form State=Minimized\nApplication State=Minimized\n"));
  }

  // A value that is missing or does not convert falls back to the form's own: Left and Top to the
  // current position, Right and Bottom to the new left or top plus the current size.
  void restore_data() {
    QTest::addColumn<QString>("content");  // of "Placement"; "<none>" for no file
    QTest::addColumn<int>("minLeft");      // INT_MIN: no clamping
    QTest::addColumn<QString>("geometry");
    QTest::addColumn<QString>("log");
    const int none = INT_MIN;
    QTest::newRow("all four") << "Left=300\nTop=20\nRight=712\nBottom=66" << none << "300,20 412x46"
                              << "L300 T20 W412 H46";
    // Right defaults to 300 + 100 = 400 and Bottom to 20 + 50 = 70, so the window moves but keeps
    // its size.
    QTest::newRow("only Left and Top") << "Left=300\nTop=20" << none << "300,20 100x50"
                                       << "L300 T20 W100 H50";
    // The setters run even without a file, with the values the form already has.
    QTest::newRow("no file") << "<none>" << none << "5,6 100x50"
                             << "L5 T6 W100 H50";
    QTest::newRow("empty section") << "" << none << "5,6 100x50"
                                   << "L5 T6 W100 H50";
    // Text converts as a whole or not at all. Were "12 px" taken as 12, the height would come out
    // as 12 - 6 = 6.
    QTest::newRow("values that do not convert")
        << "Left=abc\nTop=\nRight=1e3\nBottom=12 px" << none << "5,6 100x50"
        << "L5 T6 W100 H50";
    // The prefixes $, 0x and x all mean hexadecimal, giving 16, 32 and 64, so the size is 64 - 16
    // = 48 by 64 - 32 = 32. Key names match in any case.
    QTest::newRow("hex and other case")
        << "left=$10\nTOP=0x20\nrIGHT=x40\nBottom=64" << none << "16,32 48x32"
        << "L16 T32 W48 H32";
    // The window keeps itself at left >= 0: the defaults and differences
    // use the edge in effect, not the one read.
    QTest::newRow("clamped left keeps size") << "Left=-50\nTop=10" << 0 << "0,10 100x50"
                                             << "L-50 T10 W100 H50";
    // Width is 350 - 0 = 350, from the clamped edge; the edge as read would give 400.
    QTest::newRow("clamped left with right")
        << "Left=-50\nTop=10\nRight=350\nBottom=60" << 0 << "0,10 350x50"
        << "L-50 T10 W350 H50";
    // Reversed edges are passed on as a negative width, 50 - 100 = -50, not corrected or refused.
    QTest::newRow("right left of left")
        << "Left=100\nTop=0\nRight=50\nBottom=0" << none << "100,0 -50x0"
        << "L100 T0 W-50 H0";
    // Both differences land exactly on a 32-bit limit: -2147483648 - 0, and 2147483646 - (-1) =
    // 2147483647. Neither may count as an overflow.
    QTest::newRow("extreme but in range") << "Left=0\nTop=-1\nRight=-2147483648\nBottom=2147483646"
                                          << none << "0,-1 -2147483648x2147483647"
                                          << "L0 T-1 W-2147483648 H2147483647";
  }
  void restore() {
    QFETCH(QString, content);
    QFETCH(int, minLeft);
    QFETCH(QString, geometry);
    QFETCH(QString, log);
    SettingsDir d;
    if (content != "<none>") WriteFileBytes(d.file, "[Placement]\n" + content.toStdString() + "\n");
    FakeForm form(5, 6, 100, 50);
    if (minLeft != INT_MIN) form.minLeft = minLeft;
    RestoreFormPlacement(form, kPlacementSection);
    QCOMPARE(Geometry(form), geometry);
    QCOMPARE(Log(form), log);
    // Restoring only reads: it must not create a settings file where there was none.
    QCOMPARE(FileExists(d.file), content != "<none>");
  }

  // Overflowing sums and differences raise "Integer overflow"; what was set
  // before stays set.
  void overflow_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("start");  // l t w h
    QTest::addColumn<QString>("geometry");
    QTest::addColumn<QString>("log");
    // 2147483600 + 100 is past 2147483647. Top is already set by then, so the log ends with T0.
    QTest::newRow("default right") << "Left=2147483600"
                                   << "0 0 100 50"
                                   << "2147483600,0 100x50"
                                   << "L2147483600 T0";
    // The default is worked out before the key is read, so it overflows even though a usable Right
    // is stored.
    QTest::newRow("default right, stored right") << "Left=2147483600\nRight=5"
                                                 << "0 0 100 50"
                                                 << "2147483600,0 100x50"
                                                 << "L2147483600 T0";
    // Here the default fits, but the difference does not: 2147483647 - (-10) = 2147483657.
    QTest::newRow("width") << "Left=-10\nTop=0\nRight=2147483647"
                           << "0 0 100 50"
                           << "-10,0 100x50"
                           << "L-10 T0";
    // The lower limit is checked too: -2147483647 - 10 is below -2147483648.
    QTest::newRow("negative width") << "Left=10\nRight=-2147483647"
                                    << "0 0 100 50"
                                    << "10,0 100x50"
                                    << "L10 T0";
    // The width is set before the default bottom is worked out, so W10 stays when 2147483647 + 1
    // overflows.
    QTest::newRow("default bottom") << "Left=0\nTop=2147483647\nRight=10"
                                    << "0 0 100 1"
                                    << "0,2147483647 10x1"
                                    << "L0 T2147483647 W10";
    QTest::newRow("height") << "Top=-2\nBottom=2147483647"
                            << "0 0 100 50"
                            << "0,-2 100x50"
                            << "L0 T-2 W100";
  }
  void overflow() {
    QFETCH(QString, content);
    QFETCH(QString, start);
    QFETCH(QString, geometry);
    QFETCH(QString, log);
    SettingsDir d;
    WriteFileBytes(d.file, "[Placement]\n" + content.toStdString() + "\n");
    const QStringList s = start.split(' ');
    FakeForm form(s[0].toInt(), s[1].toInt(), s[2].toInt(), s[3].toInt());
    try {
      RestoreFormPlacement(form, kPlacementSection);
      QFAIL("no error");
    } catch (const EVornError& e) {
      QCOMPARE(QString(e.what()), QString("Integer overflow"));
    }
    QCOMPARE(Geometry(form), geometry);
    QCOMPARE(Log(form), log);
  }

  // The section is the caller's: another one leaves "Placement" alone.
  void otherSection() {
    SettingsDir d;
    FakeForm form(1, 2, 3, 4);
    SaveFormPlacement(form, "Second");
    QCOMPARE(Stored(kLeftKey), QString("<none>"));
    QCOMPARE(Q(TIniFile(d.file).ReadString("Second", "Right", "")), QString("4"));
    FakeForm other;
    // The lower-case name finds "Second", since section names match in any case.
    RestoreFormPlacement(other, "second");
    QCOMPARE(Geometry(other), QString("1,2 3x4"));
  }
};

QTEST_GUILESS_MAIN(TestFormUtil)
#include "test_form_util.moc"
