// SPDX-License-Identifier: GPL-3.0-or-later
// vorn-trace as a user runs it: its options, and a short run on the real
// tables of the machine.

#include <QProcess>
#include <QtTest>

// Starts the built program as a child process and judges it only by its exit code and what it
// prints. Each test passes its arguments to Run() and checks the Result: a refused command line
// must exit with 2 and put the usage text on stderr, while help exits with 0 and puts it on
// stdout. The short run also parses the tab-separated rows, so it depends on the network links of
// the machine it runs on.
class TestVornTrace : public QObject {
  Q_OBJECT

 private slots:
  void badUsage_data();
  void badUsage();
  void help();
  void shortRun();

 private:
  struct Result {
    int exitCode = -1;
    QString out, err;
  };
  // A program that cannot start or exceeds 20 seconds leaves exitCode at -1 and both texts empty,
  // which matches no exit code the tests expect.
  static Result Run(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(VORN_TRACE_PATH), args);
    Result r;
    if (!p.waitForFinished(20000)) {
      p.kill();
      p.waitForFinished();
      return r;
    }
    // After a crash exitCode() has no meaning, so -1 stands in for it.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }
};

void TestVornTrace::badUsage_data() {
  QTest::addColumn<QStringList>("args");
  QTest::newRow("unknown option") << QStringList{"--bogus"};
  QTest::newRow("positional argument") << QStringList{"3"};
  QTest::newRow("passes without value") << QStringList{"--passes"};
  QTest::newRow("passes zero") << QStringList{"--passes", "0"};
  QTest::newRow("passes negative") << QStringList{"--passes", "-1"};
  QTest::newRow("passes not a number") << QStringList{"--passes", "two"};
  QTest::newRow("passes with trailing junk") << QStringList{"--passes=2x"};
  QTest::newRow("passes beyond 32 bits") << QStringList{"--passes", "99999999999"};
  QTest::newRow("interval negative") << QStringList{"--interval-ms", "-5"};
  // The equals sign passes an empty value, unlike the row above that leaves the value out.
  QTest::newRow("interval empty") << QStringList{"--interval-ms="};
  // A day is 86400000 ms, so this is one past it.
  QTest::newRow("interval above a day") << QStringList{"--interval-ms", "86400001"};
  QTest::newRow("good option, then a bad one")
      << QStringList{"--passes", "1", "--interval-ms", "x"};
}

void TestVornTrace::badUsage() {
  QFETCH(QStringList, args);
  const Result r = Run(args);
  QCOMPARE(r.exitCode, 2);
  QVERIFY2(r.err.startsWith("usage: vorn-trace"), qPrintable(r.err));
  QVERIFY(r.out.isEmpty());  // nothing ran
}

void TestVornTrace::help() {
  const Result r = Run({"--help"});
  QCOMPARE(r.exitCode, 0);
  QVERIFY(r.out.startsWith("usage: vorn-trace"));
}

void TestVornTrace::shortRun() {
  const Result r = Run({"--passes", "2", "--interval-ms=20"});
  QCOMPARE(r.exitCode, 0);
  // Dropping empty parts removes the one after the final newline, which would upset the line
  // counts below.
  const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
  QVERIFY2(!lines.isEmpty(), qPrintable(r.err));
  QCOMPARE(lines.first(), QString("pass 1"));
  QCOMPARE(lines.count("pass 1"), 1);
  QCOMPARE(lines.count("pass 2"), 1);
  QVERIFY(!lines.contains("pass 3"));

  // Every row has nine cells, and the first pass lists the loopback link.
  const int second = lines.indexOf("pass 2");
  // Index 0 is "pass 1", so this demands at least one row before "pass 2"; it also fails on -1,
  // when there is no such line.
  QVERIFY(second > 1);
  bool sawLoopback = false;
  for (int i = 1; i < second; ++i) {
    const QStringList cells = lines[i].split('\t');
    QCOMPARE(cells.size(), 9);
    if (cells[0] == "lo") {
      sawLoopback = true;
      QCOMPARE(cells[1], QString("00-00-00-00-00-00"));
      bool number = false;
      cells[3].toUInt(&number);
      QVERIFY2(number, qPrintable(lines[i]));
    }
  }
  QVERIFY(sawLoopback);
  // With 3 rows a pass, "pass 2" is at index 4 of 8 lines, and 8 - 4 = 4.
  QCOMPARE(lines.size() - second, second);  // both passes print the same rows
}

QTEST_GUILESS_MAIN(TestVornTrace)
#include "test_vorn_trace.moc"
