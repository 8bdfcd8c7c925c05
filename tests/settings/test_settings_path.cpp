// Where the settings file lies: the extension rule, the running
// executable's path, and the seam tests use.

#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>

#include "settings/settings_path.h"

using namespace vorn;

class TestSettingsPath : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_;
  QString dir() const { return tmp_.path(); }

  // Runs a copy of the helper program placed at `where`.
  QString RunCopy(const QString& where) {
    QFile::remove(where);
    if (!QFile::copy(VORN_SETTINGS_HELPER, where)) return "<copy failed>";
    QFile::setPermissions(where, QFile::permissions(where) | QFile::ExeOwner);
    QProcess p;
    p.start(where, {"path"});
    if (!p.waitForFinished(30000)) return "<timeout>";
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
  }

 private slots:
  void extensionRule_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("ini");
    QTest::newRow("no extension") << "/opt/vorn/vorn" << "/opt/vorn/vorn.ini";
    QTest::newRow("relative") << "build/vorn" << "build/vorn.ini";
    QTest::newRow("extension") << "/opt/vorn/vorn.bin" << "/opt/vorn/vorn.ini";
    QTest::newRow("last dot counts") << "/opt/vorn/vorn.tar.gz" << "/opt/vorn/vorn.tar.ini";
    QTest::newRow("dot in a folder only") << "/a/b.d/vorn" << "/a/b.d/vorn.ini";
    QTest::newRow("dot in a folder and name") << "/a/b.d/vorn.x" << "/a/b.d/vorn.ini";
    QTest::newRow("trailing dot") << "/a/vorn." << "/a/vorn.ini";
    QTest::newRow("already ini") << "/a/vorn.ini" << "/a/vorn.ini";
    QTest::newRow("hidden name") << "/a/.vorn" << "/a/.ini";
    QTest::newRow("bare name") << "vorn" << "vorn.ini";
    QTest::newRow("backslash is a name character") << "/a/b\\c.d" << "/a/b\\c.ini";
  }
  void extensionRule() {
    QFETCH(QString, path);
    QFETCH(QString, ini);
    QCOMPARE(QString::fromStdString(ReplaceExtensionWithIni(path.toStdString())), ini);
  }

  void runningExecutable() {
    const QString exe = QFileInfo("/proc/self/exe").symLinkTarget();
    QVERIFY(!exe.isEmpty());
    QCOMPARE(QString::fromStdString(SettingsFilePath()), exe + ".ini");  // test names have no dot
  }

  void overrideAndBack() {
    const std::string own = SettingsFilePath();
    SetSettingsPathOverride("/tmp/elsewhere/x.ini");
    QCOMPARE(QString::fromStdString(SettingsFilePath()), QString("/tmp/elsewhere/x.ini"));
    SetSettingsPathOverride(std::nullopt);
    QCOMPARE(SettingsFilePath(), own);
  }

  // Every copy of the program keeps settings of its own, beside itself.
  void copiesUnderOtherNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ini");
    QTest::newRow("vorn") << "vorn" << "vorn.ini";
    QTest::newRow("with extension") << "monitor.bin" << "monitor.ini";
    QTest::newRow("two dots") << "my.tool.x" << "my.tool.ini";
    QTest::newRow("blank in name") << "net meter" << "net meter.ini";
  }
  void copiesUnderOtherNames() {
    QFETCH(QString, name);
    QFETCH(QString, ini);
    QCOMPARE(RunCopy(dir() + "/" + name), dir() + "/" + ini);
  }

  // A link to the program: the kernel names the file it points at.
  void startedThroughLink() {
    const QString real = dir() + "/real.bin";
    QCOMPARE(RunCopy(real), dir() + "/real.ini");
    QVERIFY(QDir().mkpath(dir() + "/links"));
    QVERIFY(QFile::link(real, dir() + "/links/alias"));
    QProcess p;
    p.start(dir() + "/links/alias", {"path"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed(), dir() + "/real.ini");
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
    QVERIFY(QFile::remove(exe));
    if (replace) QVERIFY(QFile::copy(VORN_SETTINGS_HELPER, exe));
    p.write("go\n");
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed(), dir() + "/upgraded.ini");
  }
};

QTEST_GUILESS_MAIN(TestSettingsPath)
#include "test_settings_path.moc"
