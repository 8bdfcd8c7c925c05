// SPDX-License-Identifier: GPL-3.0-or-later
// The README's floors against the includes of src/: every folder is listed
// on the floor its includes give it (one above the highest folder it
// includes), no include runs to a folder on its own floor or above, and no
// two files include each other's units in a loop.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>
#include <functional>

namespace {

const QString kRoot = QStringLiteral(VORN_SOURCE_DIR);

// src/usage/store/usage_store.cpp -> "usage/store"; src/monitor/x.cpp ->
// "monitor": the usage programs' folders are floors of their own.
QString FolderOf(const QString& unit) {
  const QStringList parts = unit.split('/');
  if (parts[0] == "usage") return parts.size() > 2 ? "usage/" + parts[1] : "usage";
  return parts[0];
}

// Unit (path under src/ without its extension) -> the units it includes.
QMap<QString, QSet<QString>> Includes() {
  QMap<QString, QSet<QString>> units;
  static const QRegularExpression include("^\\s*#include\\s+\"([^\"]+)\\.(h|hpp|c|cpp)\"",
                                          QRegularExpression::MultilineOption);
  QDirIterator it(kRoot + "/src", {"*.h", "*.cpp", "*.c"}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QString unit = QDir(kRoot + "/src").relativeFilePath(path);
    unit.chop(unit.size() - unit.lastIndexOf('.'));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) continue;
    auto matches = include.globalMatch(QString::fromUtf8(f.readAll()));
    auto& to = units[unit];
    while (matches.hasNext()) {
      const QString target = matches.next().captured(1);
      // Only the project's own headers: they are written from src/.
      if (target != unit && QFile::exists(kRoot + "/src/" + target + ".h")) to.insert(target);
    }
  }
  return units;
}

// The README's "- N `a`, `b`" lines under "## Layout".
QMap<QString, int> ReadmeFloors() {
  QFile f(kRoot + "/README.md");
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(f.readAll());
  const qsizetype from = text.indexOf("## Layout");
  const qsizetype to = text.indexOf("\n## ", from + 1);
  static const QRegularExpression line("^- (\\d+) (.*)$", QRegularExpression::MultilineOption);
  static const QRegularExpression name("`([^`]+)`");
  QMap<QString, int> floors;
  auto lines = line.globalMatch(text.mid(from, to - from));
  while (lines.hasNext()) {
    const auto m = lines.next();
    // Only the names before the first parenthesis are floors' folders.
    auto names = name.globalMatch(m.captured(2).section('(', 0, 0));
    while (names.hasNext()) floors[names.next().captured(1)] = m.captured(1).toInt();
  }
  return floors;
}

}  // namespace

class TestFloors : public QObject {
  Q_OBJECT

 private slots:
  void readmeMatchesIncludes() {
    const auto units = Includes();
    QVERIFY(!units.isEmpty());
    QMap<QString, QSet<QString>> below;  // folder -> folders it includes
    for (auto it = units.begin(); it != units.end(); ++it) {
      below[FolderOf(it.key())];
      for (const QString& t : it.value())
        if (FolderOf(t) != FolderOf(it.key())) below[FolderOf(it.key())].insert(FolderOf(t));
    }
    QMap<QString, int> floor;
    std::function<int(const QString&, int)> floorOf = [&](const QString& f, int depth) {
      if (depth > below.size()) return 1000;  // a circle: no floor fits
      if (floor.contains(f)) return floor[f];
      int top = 0;
      for (const QString& t : below[f]) top = std::max(top, floorOf(t, depth + 1));
      return floor[f] = top + 1;
    };
    for (const QString& f : below.keys()) floorOf(f, 0);

    const auto listed = ReadmeFloors();
    QVERIFY2(!listed.isEmpty(), "README.md lists no floors under ## Layout");
    for (auto it = floor.begin(); it != floor.end(); ++it) {
      QVERIFY2(listed.contains(it.key()), qPrintable("README lists no floor for " + it.key()));
      QVERIFY2(listed[it.key()] == it.value(),
               qPrintable(QString("%1: README says floor %2, its includes give %3")
                              .arg(it.key())
                              .arg(listed[it.key()])
                              .arg(it.value())));
    }
    for (auto it = listed.begin(); it != listed.end(); ++it)
      QVERIFY2(floor.contains(it.key()), qPrintable("README lists " + it.key() + ", src has none"));
  }

  void noUnitLoop() {
    const auto units = Includes();
    // Depth-first: a unit met again while it is still open closes a loop.
    QMap<QString, int> state;  // 1 open, 2 done
    QStringList path;
    QString loop;
    std::function<void(const QString&)> visit = [&](const QString& u) {
      if (!loop.isEmpty()) return;
      state[u] = 1;
      path << u;
      for (const QString& t : units.value(u)) {
        if (state.value(t) == 1) {
          loop = path.mid(path.indexOf(t)).join(" -> ") + " -> " + t;
          return;
        }
        if (state.value(t) == 0) visit(t);
        if (!loop.isEmpty()) return;
      }
      path.removeLast();
      state[u] = 2;
    };
    for (const QString& u : units.keys())
      if (state.value(u) == 0) visit(u);
    QVERIFY2(loop.isEmpty(), qPrintable("include loop: " + loop));
  }
};

QTEST_GUILESS_MAIN(TestFloors)
#include "test_floors.moc"
