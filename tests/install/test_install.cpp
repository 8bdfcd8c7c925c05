// SPDX-License-Identifier: GPL-3.0-or-later
// Installs the build into a fresh prefix, as a user would into ~/.local,
// and checks what a desktop needs to find and show the program.
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the build's install step once into a temporary folder, then checks the programs, desktop
// entry, icons and recorder unit found there. initTestCase has to succeed first: QtTest runs none
// of the other tests when it fails. They only read below prefix_, so their order does not matter,
// and the folder goes with the test object. This parser keeps the keys of the [Desktop Entry]
// group alone, so a Name in an action's group cannot replace the program's; an unreadable file
// gives an empty map, which fails the caller's first comparison.
QMap<QString, QString> ReadDesktopEntry(const QString& path) {
  QMap<QString, QString> keys;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
  bool inEntry = false;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    if (line.startsWith('[')) {
      inEntry = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    // Only the first '=' splits, so "Exec=a --b=c" gives the value "a --b=c". Lines without '=' or
    // with nothing before it are dropped, and a repeated key keeps its last value.
    const qsizetype eq = line.indexOf('=');
    if (inEntry && eq > 0) keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
  }
  return keys;
}

}  // namespace

class TestInstall : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void program();
  void desktopEntry();
  void desktopEntryValid();
  void icons_data();
  void icons();
  void usageProgramsAndUnit();

 private:
  QTemporaryDir prefix_;
};

void TestInstall::initTestCase() {
  QVERIFY(prefix_.isValid());
  QProcess cmake;
  // Merged, so that a failed install shows its errors along with the steps before them.
  cmake.setProcessChannelMode(QProcess::MergedChannels);
  // --prefix replaces the prefix the build was configured with for this run only; the build tree
  // keeps its own.
  cmake.start(QStringLiteral(VORN_CMAKE_COMMAND),
              {QStringLiteral("--install"), QStringLiteral(VORN_BUILD_DIR),
               QStringLiteral("--prefix"), prefix_.path()});
  QVERIFY(cmake.waitForFinished(120000));
  QVERIFY2(cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0,
           cmake.readAll().constData());
}

void TestInstall::program() {
  const QFileInfo exe(prefix_.filePath(QStringLiteral("bin/vorn")));
  QVERIFY(exe.isFile());
  QVERIFY(exe.isExecutable());
}

void TestInstall::desktopEntry() {
  const auto keys =
      ReadDesktopEntry(prefix_.filePath(QStringLiteral("share/applications/vorn.desktop")));
  QCOMPARE(keys.value("Type"), QStringLiteral("Application"));
  QCOMPARE(keys.value("Name"), QStringLiteral("VORN"));
  QCOMPARE(keys.value("Exec"), QStringLiteral("vorn"));
  QCOMPARE(keys.value("Icon"), QStringLiteral("vorn"));
  QCOMPARE(keys.value("Terminal"), QStringLiteral("false"));
  // The list may end in ';', which would leave an empty last entry. Matching whole entries means
  // that a longer word holding "Network" does not pass.
  const QStringList categories = keys.value("Categories").split(';', Qt::SkipEmptyParts);
  QVERIFY(categories.contains("Network"));
  QVERIFY(categories.contains("Monitor"));
  // Exec names the installed program.
  QVERIFY(QFileInfo(prefix_.filePath("bin/" + keys.value("Exec"))).isExecutable());
}

void TestInstall::desktopEntryValid() {
  const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  if (validator.isEmpty()) QSKIP("desktop-file-validate is not installed (desktop-file-utils)");
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(validator, {prefix_.filePath(QStringLiteral("share/applications/vorn.desktop"))});
  QVERIFY(p.waitForFinished(30000));
  const QByteArray said = p.readAll();
  // The exit code alone would let remarks through that do not make the file invalid, hence the
  // second check on the output.
  QVERIFY2(p.exitCode() == 0, said.constData());
  QVERIFY2(said.trimmed().isEmpty(), said.constData());  // not even a hint
}

void TestInstall::icons_data() {
  QTest::addColumn<int>("size");
  // One row for each size, its name and its path both made from n: 48 gives the row "48x48" and
  // the folder 48x48.
  for (int n : {16, 24, 32, 48, 64, 128, 256}) QTest::addRow("%dx%d", n, n) << n;
}

void TestInstall::icons() {
  QFETCH(int, size);
  const QString path =
      prefix_.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/vorn.png").arg(size));
  QImage img;
  QVERIFY2(img.load(path, "PNG"), qPrintable(path));
  QCOMPARE(img.size(), QSize(size, size));
  // A picture with a transparent surround, not a blank or an opaque square.
  QVERIFY(img.hasAlphaChannel());
  // QRgb includes alpha, so the same colour at two opacities counts twice.
  QSet<QRgb> colours;
  bool transparent = false, opaque = false;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const QRgb c = img.pixel(x, y);
      colours.insert(c);
      // Pixels that are partly transparent set neither flag. A blank picture fails on opaque and a
      // filled square on transparent.
      transparent |= qAlpha(c) == 0;
      opaque |= qAlpha(c) == 255;
    }
  }
  QVERIFY(transparent && opaque);
  // A flat shape of one colour on a clear ground has only two values; four ask for more of a
  // picture.
  QVERIFY(colours.size() >= 4);
}

// The recorder's user unit runs the recorder this install put in place.
void TestInstall::usageProgramsAndUnit() {
  for (const char* exe : {"bin/vorn-recorder", "bin/vorn-usage"})
    QVERIFY2(QFileInfo(prefix_.filePath(exe)).isExecutable(), exe);
  QFile unit(prefix_.filePath(QStringLiteral("lib/systemd/user/vorn-recorder.service")));
  QVERIFY(unit.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(unit.readAll());
  // The newlines on both sides demand the whole line: the absolute path under this temporary
  // prefix, with no arguments after it.
  QVERIFY2(text.contains("\nExecStart=" + prefix_.filePath("bin/vorn-recorder") + "\n"),
           qPrintable(text));
  QVERIFY(text.contains("WantedBy=default.target"));
  const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
  // Without the tool the test passes on the text checks above, where desktopEntryValid would
  // report a skip.
  if (analyze.isEmpty()) return;
  QProcess verify;
  verify.setProcessChannelMode(QProcess::MergedChannels);
  // The system manager's checks (keys, the program there): --user needs a
  // user manager, which a bare test shell does not have.
  verify.start(analyze, {QStringLiteral("verify"), unit.fileName()});
  QVERIFY(verify.waitForFinished(60000));
  const QString said = QString::fromUtf8(verify.readAll());
  // Output counts as failure even with exit code 0, so a mere warning about the unit is caught and
  // shown.
  QVERIFY2(verify.exitCode() == 0 && said.trimmed().isEmpty(), qPrintable(said));
}

// A QCoreApplication is enough, as QImage loads and reads pixels without a display.
QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
