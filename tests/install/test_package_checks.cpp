// SPDX-License-Identifier: GPL-3.0-or-later
// What a packager checks before taking the Debian package: it is built with
// cpack and unpacked (nothing is installed), then its copyright file must be
// machine-readable with the GPL-3+ licence, every source file must carry its
// licence line, lintian and hardening-check must find a hardened binary, the
// manual pages must lint clean, the metainfo must validate with its
// licences, and every file that names the version must name the one of the
// build. Skips without dpkg-deb and dpkg-shlibdeps; a check whose tool is
// missing skips alone.

#include <QDirIterator>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// The outcome of one tool call. A code of -1 covers a tool that did not start, ran out of time or
// crashed, so a caller that tests for 0 catches these too and finds the reason in out if the tool
// did not start or timed out.
struct Run {
  int code = -1;
  QString out;
};

// Runs a program to its end and blocks meanwhile: 10 seconds to start, then timeoutMs to finish,
// five minutes unless the caller says otherwise. Arguments go to the program as a list with no
// shell between, so paths need no quoting.
Run Tool(const QString& program, const QStringList& args, int timeoutMs = 300000) {
  QProcess p;
  // Standard error lands in the same text as standard output, so failure messages show the tool's
  // complaints, and a test that wants empty output sees both.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  Run r;
  if (!p.waitForStarted(10000)) {
    r.out = program + " did not start";
    return r;
  }
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    // Waits for the killed process to end, so that p is not destroyed while its child still runs.
    p.waitForFinished();
    r.out = program + " timed out";
    return r;
  }
  // exitCode() means something only after a normal exit; a crash is mapped to -1 so it cannot pass
  // for success.
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAll());
  return r;
}

bool HaveTool(const char* name) {
  return !QStandardPaths::findExecutable(name).isEmpty();
}

// A file that cannot be opened and an empty one both give an empty string; callers that need the
// file test for that.
QString ReadText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A machine-readable debian/copyright file (copyright-format 1.0), read as
// far as a packager relies on it: which licence covers all files, and the
// text of every licence named.
struct Dep5 {
  // The parser stops at the first error and leaves what it had filled in so far, so look here
  // before using the other members.
  QString error;                    // empty when the file is well formed
  QString licenseOfAll;             // the License of "Files: *"
  QMap<QString, QString> licenses;  // short name -> its text
};

using Paragraph = QList<QPair<QString, QString>>;  // field, value (lines joined by \n)

// Returns the first field of that name, ignoring case. A missing field and an empty one look the
// same here; HasField tells them apart.
QString Field(const Paragraph& p, const QString& name) {
  for (const auto& [field, value] : p)
    if (field.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

bool HasField(const Paragraph& p, const QString& name) {
  for (const auto& f : p)
    if (f.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Works in two steps: the lines are first gathered into paragraphs of fields, then the paragraphs
// are checked in order. The first problem ends the parse with a message in error.
Dep5 ParseDep5(const QString& text) {
  Dep5 d;
  QList<Paragraph> paragraphs;
  Paragraph current;
  int lineNo = 0;
  for (const QString& line : text.split('\n')) {
    ++lineNo;
    if (line.trimmed().isEmpty()) {
      // Several blank lines in a row add no empty paragraphs, so a text of "\n\n" yields none and
      // ends as "empty" below.
      if (!current.isEmpty()) paragraphs.append(current);
      current.clear();
      continue;
    }
    // Tested before the search for a colon, because a continuation line may hold colons of its
    // own.
    if (line.front() == ' ' || line.front() == '\t') {
      if (current.isEmpty()) {
        d.error = QString("line %1: a continuation line opens a paragraph").arg(lineNo);
        return d;
      }
      // " ." stands for an empty line of the text.
      const QString body = line.trimmed() == "." ? QString() : line.mid(1);
      // Only the one leading blank is dropped, so deeper indentation survives. "License: GPL-3+"
      // followed by " Free." , " ." and " More." becomes "GPL-3+\nFree.\n\nMore.", with the short
      // name on the first line.
      current.last().second += '\n' + body;
      continue;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || line.left(colon).contains(' ')) {
      d.error = QString("line %1: neither a field nor a continuation").arg(lineNo);
      return d;
    }
    current.append({line.left(colon), line.mid(colon + 1).trimmed()});
  }
  // The last paragraph needs no blank line after it, so it is still in current when the loop ends.
  if (!current.isEmpty()) paragraphs.append(current);
  if (paragraphs.isEmpty()) {
    d.error = "empty";
    return d;
  }

  static const QRegularExpression format(
      "^https?://www\\.debian\\.org/doc/packaging-manuals/copyright-format/1\\.0/?$");
  // The Format field must be in the first paragraph; one further down does not count.
  if (!format.match(Field(paragraphs[0], "Format")).hasMatch()) {
    d.error = "the header paragraph names no copyright-format 1.0";
    return d;
  }
  QStringList named;  // licences the Files paragraphs use
  // Starts at 1 to pass over the header paragraph, which needs no License. Messages use i + 1, so
  // the header counts as paragraph 1.
  for (qsizetype i = 1; i < paragraphs.size(); ++i) {
    const Paragraph& p = paragraphs[i];
    const QString license = Field(p, "License");
    // The first line of the value is the short name and the rest is the text. "GPL-3+\nFree."
    // splits into "GPL-3+" and "Free."; a value of one line leaves the body empty.
    const QString shortName = license.section('\n', 0, 0).trimmed();
    const QString body = license.section('\n', 1).trimmed();
    if (shortName.isEmpty()) {
      d.error = QString("paragraph %1 has no License").arg(i + 1);
      return d;
    }
    if (HasField(p, "Files")) {
      if (Field(p, "Copyright").trimmed().isEmpty()) {
        d.error = QString("paragraph %1 has Files but no Copyright").arg(i + 1);
        return d;
      }
      if (Field(p, "Files").split(QRegularExpression("\\s+")).contains("*"))
        d.licenseOfAll = shortName;
      named.append(shortName);
    }
    // A paragraph that only names its licence adds no entry, so it cannot overwrite a text given
    // elsewhere with an empty one.
    if (!body.isEmpty()) d.licenses.insert(shortName, body);
  }
  if (d.licenseOfAll.isEmpty()) {
    d.error = "no Files: * paragraph";
    return d;
  }
  // Done after the loop because the text may stand in a later paragraph than the Files that use
  // it.
  for (const QString& n : named)
    if (!d.licenses.contains(n)) {
      d.error = "no text for the licence " + n;
      return d;
    }
  return d;
}

// The first line of the licence text a GPL-3+ paragraph must say, and where
// Debian keeps the full text.
bool IsGpl3OrLater(const QString& text) {
  // Line breaks and runs of blanks become single spaces, so the phrases match wherever the text
  // was wrapped.
  const QString flat = QString(text).replace('\n', ' ').simplified();
  return flat.contains("either version 3 of the License, or (at your option) any later version") &&
         flat.contains("/usr/share/common-licenses/GPL-3");
}

// The lines a file of that name must open with (after a #! line), or an
// empty string for a file that is not source.
QString SpdxLineFor(const QString& path, const QString& firstLine) {
  static const QString cLine = "// SPDX-License-Identifier: GPL-3.0-or-later";
  static const QString hashLine = "# SPDX-License-Identifier: GPL-3.0-or-later";
  const QString name = QFileInfo(path).fileName();
  const QString suffix = QFileInfo(path).suffix();
  // The suffix decides before the first line is looked at. A script without a known suffix is
  // recognised only by its "#!", which is why the caller passes that line in.
  if (suffix == "cpp" || suffix == "h" || suffix == "c") return cLine;
  if (name == "CMakeLists.txt" || suffix == "cmake" || suffix == "sh" || suffix == "py" ||
      firstLine.startsWith("#!"))
    return hashLine;
  return {};
}

// Gives paths relative to root, whichever of the two ways finds them; the caller joins root back
// on to open them.
QStringList SourceFiles(const QString& root) {
  QStringList files;
  // Tracked files plus new ones that are not ignored, so a file is checked before it is first
  // committed, while ignored build output stays out.
  const Run git =
      Tool("git", {"-C", root, "ls-files", "--cached", "--others", "--exclude-standard"});
  // Also false when git is not installed or root is no repository, since Tool then gives a code
  // other than 0.
  if (git.code == 0) {
    // The isFile test drops names git still lists but which are deleted from the working tree, and
    // entries that are directories.
    for (const QString& f : git.out.split('\n', Qt::SkipEmptyParts))
      if (QFileInfo(root + '/' + f).isFile()) files.append(f);
    return files;
  }
  // No git here (an unpacked source tarball): every file, build trees aside.
  QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = QDir(root).relativeFilePath(it.next());
    // Only the first part of the path is judged: "build-debug/a.cpp" is left out,
    // "src/build/a.cpp" is kept.
    const QString top = f.section('/', 0, 0);
    if (top.startsWith('.') || top.startsWith("build")) continue;
    files.append(f);
  }
  return files;
}

}  // namespace

// Qt Test runs initTestCase first and the other slots in the order declared. They share the
// package built there and only read it; if initTestCase fails, the rest do not run.
class TestPackageChecks : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void copyrightReader_data();
  void copyrightReader();
  void copyrightIsGpl3OrLater();
  void everySourceFileHasItsLicenceLine();
  void lintianFindsNothingButUnneededSections();
  void hardeningCheckPasses();
  void manualPagesLintClean();
  void metainfoValidatesWithItsLicences();
  void desktopEntriesValidate();
  void sessionBusDependency();
  void versionAgrees_data();
  void versionAgrees();

 private:
  // Takes a path as it would be on an installed system, with its leading slash. The slash is cut
  // because QDir::filePath returns an absolute path unchanged, which would lead to the real
  // system's file.
  QString Unpacked(const QString& path) const { return unpacked_.filePath(path.mid(1)); }
  QStringList Programs() const;
  QString Gunzip(const QString& path) const { return Tool("gzip", {"-dc", Unpacked(path)}).out; }

  // Holds both the built package and its unpacked tree, and removes them when the test object
  // goes.
  QTemporaryDir work_;
  QDir unpacked_;
  QString deb_;
};

// Builds the package and unpacks it, filling deb_ and unpacked_, which the later tests depend on.
// A failed check returns at once, so no later step works on a missing package.
void TestPackageChecks::initTestCase() {
  QVERIFY(work_.isValid());
  const Run cpack = Tool(VORN_CPACK_COMMAND, {"-G", "DEB", "-B", work_.path(), "--config",
                                              VORN_BUILD_DIR "/CPackConfig.cmake"});
  QVERIFY2(cpack.code == 0, qPrintable(cpack.out));
  const QStringList debs = QDir(work_.path()).entryList({"vorn_*.deb"}, QDir::Files);
  // Exactly one package must come out; this also guards debs[0] on the next line against an empty
  // list.
  QCOMPARE(debs.size(), 1);
  deb_ = work_.filePath(debs[0]);
  unpacked_ = QDir(work_.filePath("root"));
  // -x unpacks the files without the control data, so later tests ask deb_ itself for Version and
  // Depends.
  const Run x = Tool("dpkg-deb", {"-x", deb_, unpacked_.path()});
  QVERIFY2(x.code == 0, qPrintable(x.out));
  // Several tests loop over Programs() and would pass without checking a thing if it were empty.
  QVERIFY2(!Programs().isEmpty(), "the package holds no program");
}

QStringList TestPackageChecks::Programs() const {
  return QDir(Unpacked("/usr/bin")).entryList(QDir::Files);
}

void TestPackageChecks::copyrightReader_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("error");  // a part of it; empty: well formed
  QTest::addColumn<QString>("licenseOfAll");
  const QString head =
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
      "Upstream-Name: x\n\n";
  // Opens with its License field, so it can stand as a paragraph of its own or be joined straight
  // onto a Files paragraph; the rows use both.
  const QString gpl = "License: GPL-3+\n This program is free software.\n .\n More.\n";
  QTest::newRow("separate licence paragraph")
      << head + "Files: *\nCopyright: 2026 A\nLicense: GPL-3+\n\n" + gpl << ""
      << "GPL-3+";
  QTest::newRow("licence text in the Files paragraph")
      << head + "Files: *\nCopyright: 2026 A\n" + gpl << ""
      << "GPL-3+";
  QTest::newRow("several patterns, one of them *")
      << head + "Files: src/* *\nCopyright: 2026 A\nLicense: GPL-3+\n\n" + gpl << ""
      << "GPL-3+";
  QTest::newRow("no Format") << "Upstream-Name: x\n\nFiles: *\nCopyright: 2026 A\n" + gpl
                             << "copyright-format"
                             << "";
  QTest::newRow("another format")
      << "Format: https://example.org/other\n\nFiles: *\nCopyright: 2026 A\n" + gpl
      << "copyright-format"
      << "";
  QTest::newRow("licence named, text nowhere")
      << head + "Files: *\nCopyright: 2026 A\nLicense: GPL-3+\n"
      << "no text"
      << "";
  // The MIT text is stored, but the Files paragraph names GPL-3+, so the check after the loop
  // finds no entry for it.
  QTest::newRow("text of another licence only")
      << head + "Files: *\nCopyright: 2026 A\nLicense: GPL-3+\n\nLicense: MIT\n Permission.\n"
      << "no text for the licence GPL-3+"
      << "";
  QTest::newRow("no Files: *") << head + "Files: src/*\nCopyright: 2026 A\n" + gpl << "no Files: *"
                               << "";
  QTest::newRow("no Copyright") << head + "Files: *\n" + gpl << "no Copyright"
                                << "";
  QTest::newRow("no License") << head + "Files: *\nCopyright: 2026 A\n"
                              << "no License"
                              << "";
  QTest::newRow("continuation opens a paragraph")
      << head + " stray\nFiles: *\nCopyright: 2026 A\n" + gpl << "continuation"
      << "";
  QTest::newRow("line without a field")
      << head + "Files: *\nCopyright 2026 A\n" + gpl << "neither a field"
      << "";
  QTest::newRow("empty") << "\n\n"
                         << "empty"
                         << "";
}

void TestPackageChecks::copyrightReader() {
  QFETCH(QString, text);
  QFETCH(QString, error);
  QFETCH(QString, licenseOfAll);
  const Dep5 d = ParseDep5(text);
  if (error.isEmpty()) {
    QVERIFY2(d.error.isEmpty(), qPrintable(d.error));
    QCOMPARE(d.licenseOfAll, licenseOfAll);
    // The empty line between the sentences shows that " ." was turned into one and not kept as a
    // dot.
    QVERIFY(d.licenses.value(licenseOfAll).contains("This program is free software.\n\nMore."));
  } else {
    QVERIFY2(d.error.contains(error), qPrintable(d.error));
  }
}

void TestPackageChecks::copyrightIsGpl3OrLater() {
  const QString text = ReadText(Unpacked("/usr/share/doc/vorn/copyright"));
  QVERIFY2(!text.isEmpty(), "no /usr/share/doc/vorn/copyright");
  const Dep5 d = ParseDep5(text);
  QVERIFY2(d.error.isEmpty(), qPrintable(d.error));
  QCOMPARE(d.licenseOfAll, QString("GPL-3+"));
  QVERIFY2(IsGpl3OrLater(d.licenses.value("GPL-3+")), qPrintable(d.licenses.value("GPL-3+")));
  // Every licence named has a text, and it is no placeholder.
  for (auto it = d.licenses.cbegin(); it != d.licenses.cend(); ++it)
    QVERIFY2(it.key() != "other" && !it.value().contains("all rights", Qt::CaseInsensitive),
             qPrintable(it.key()));
}

void TestPackageChecks::everySourceFileHasItsLicenceLine() {
  const QString root = VORN_SOURCE_DIR;
  const QStringList files = SourceFiles(root);
  // Shows that the listing worked and its paths are relative to the source root.
  QVERIFY(files.contains("CMakeLists.txt"));
  QStringList without;
  int checked = 0;
  for (const QString& f : files) {
    QFile file(root + '/' + f);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QString first = QString::fromUtf8(file.readLine()).trimmed();
    const QString wanted = SpdxLineFor(f, first);
    if (wanted.isEmpty()) continue;
    ++checked;
    // A "#!" must stay on the first line, so the licence line is then expected on the second.
    // Otherwise the line already read is the one compared.
    const QString line =
        first.startsWith("#!") ? QString::fromUtf8(file.readLine()).trimmed() : first;
    if (line != wanted) without.append(f);
  }
  // Without this, a listing in which no file counts as source would pass.
  QVERIFY2(checked > 0, "no source file found");
  QVERIFY2(without.isEmpty(), qPrintable("no SPDX line at the top: " + without.join(", ")));
}

void TestPackageChecks::lintianFindsNothingButUnneededSections() {
  if (!VORN_HARDENED) QSKIP("not a hardened build (sanitizers): no package anyone installs");
  if (!HaveTool("lintian")) QSKIP("needs lintian (Debian package lintian)");
  const Run lintian = Tool("lintian", {"--pedantic", "--display-info", deb_});
  // Its tags: "X: vorn: tag-name [details]".
  static const QRegularExpression tagLine("^([EWIPXO]): vorn[^:]*: (\\S+)",
                                          QRegularExpression::MultilineOption);
  QStringList unexpected;
  // From "W: vorn: some-tag usr/bin/x" the second capture is "some-tag". Lines of another form are
  // not taken as tags.
  for (auto m = tagLine.globalMatch(lintian.out); m.hasNext();) {
    const auto match = m.next();
    // .comment, kept by the toolchain in every object; what strip leaves.
    if (match.captured(2) != "binary-has-unneeded-section") unexpected.append(match.captured(0));
  }
  QVERIFY2(unexpected.isEmpty(), qPrintable(lintian.out));
  // Needed beside the tag check: if lintian did not run properly there may be no tag lines to
  // find, but the code is not 0.
  QVERIFY2(lintian.code == 0, qPrintable(lintian.out));
  // The package's overrides hide that one false alarm and nothing else;
  // hardeningCheckPasses makes sure the checked copies are there.
  static const QRegularExpression allowed(
      "^vorn: hardening-no-fortify-functions \\[usr/bin/[^]/]+\\]$");
  // A package without this file passes, since the empty text gives one blank line. Otherwise each
  // line must be a comment or one override for a file directly in usr/bin.
  for (const QString& line : ReadText(Unpacked("/usr/share/lintian/overrides/vorn")).split('\n')) {
    if (line.trimmed().isEmpty() || line.startsWith('#')) continue;
    QVERIFY2(allowed.match(line).hasMatch(), qPrintable(line));
  }
}

void TestPackageChecks::hardeningCheckPasses() {
  if (!VORN_HARDENED) QSKIP("not a hardened build (sanitizers): no package anyone installs");
  if (!HaveTool("hardening-check")) QSKIP("needs hardening-check (Debian package devscripts)");
  for (const QString& program : Programs()) {
    // Without the control-flow check: Debian 12's C start files carry no
    // IBT/SHSTK note, so no program linked there has one (/usr/bin/ls
    // neither).
    const Run check =
        Tool("hardening-check", {"--nocfprotection", Unpacked("/usr/bin/" + program)});
    QVERIFY2(check.code == 0, qPrintable(check.out));
    // The checked copies the lintian override counts on.
    QVERIFY2(check.out.contains("Fortify Source functions: yes"), qPrintable(check.out));
  }
}

void TestPackageChecks::manualPagesLintClean() {
  if (!HaveTool("mandoc")) QSKIP("needs mandoc (Debian package mandoc)");
  for (const QString& program : Programs()) {
    const QString page = "/usr/share/man/man1/" + program + ".1.gz";
    QVERIFY2(QFileInfo::exists(Unpacked(page)), qPrintable(program + " has no manual page"));
    const Run lint = Tool("mandoc", {"-Tlint", "-W", "all", Unpacked(page)});
    // The output must be empty as well, so a mere remark from mandoc fails the page.
    QVERIFY2(lint.code == 0 && lint.out.trimmed().isEmpty(), qPrintable(lint.out));
    const QString text = Gunzip(page);
    for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH SEE ALSO"})
      QVERIFY2(text.contains(section), qPrintable(program + ": no " + section));
  }
  // What the main program reads from its environment, and where it keeps
  // its settings.
  const QString vorn = Gunzip("/usr/share/man/man1/vorn.1.gz");
  // The first cut takes what follows the heading, the second stops at the next .SH, so a variable
  // mentioned in another section does not count. Without the heading the result is empty and the
  // checks below fail.
  const QString environment = vorn.section(".SH ENVIRONMENT", 1).section("\n.SH ", 0, 0);
  // Matching from ".B " to the line's end keeps names apart: ".B WAYLAND_DISPLAY" does not satisfy
  // the search for DISPLAY.
  for (const char* var :
       {"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "HOME"})
    QVERIFY2(environment.contains(QString(".B %1\n").arg(var)), var);
  const QString files = vorn.section(".SH FILES", 1).section("\n.SH ", 0, 0);
  QVERIFY2(files.contains("~/.config/vorn/vorn.ini"), qPrintable(files));
}

void TestPackageChecks::metainfoValidatesWithItsLicences() {
  const QString path = "/usr/share/metainfo/org.vorn.vorn.metainfo.xml";
  // Only the validator is optional; the reading of the file below runs with or without it.
  if (HaveTool("appstreamcli")) {
    const Run v = Tool("appstreamcli", {"validate", "--no-net", Unpacked(path)});
    QVERIFY2(v.code == 0, qPrintable(v.out));
    // Errors and warnings fail it; infos (a tag this AppStream is too old
    // for) do not.
    QVERIFY2(
        !QRegularExpression("^[EW]: ", QRegularExpression::MultilineOption).match(v.out).hasMatch(),
        qPrintable(v.out));
  }
  QFile f(Unpacked(path));
  QVERIFY(f.open(QIODevice::ReadOnly));
  // Keyed by the names of the open elements joined with slashes, so a name directly under
  // developer is "component/developer/name" and is not mixed up with the component's own name.
  QMap<QString, QString> values;
  QString launchable, developer;
  QXmlStreamReader xml(&f);
  QStringList open;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      open.append(xml.name().toString());
      if (xml.name() == QLatin1String("launchable"))
        QCOMPARE(xml.attributes().value("type").toString(), QString("desktop-id"));
    } else if (xml.isEndElement()) {
      // Must pair with the append at each start element, or the following text would be filed
      // under the wrong path.
      open.removeLast();
    } else if (xml.isCharacters() && !xml.isWhitespace() && !open.isEmpty()) {
      // Appends because the reader may deliver the text of one element in several pieces.
      values[open.join('/')] += xml.text().toString();
    }
  }
  // atEnd() is also true after a parse error, so the loop can end early; this tells the two cases
  // apart.
  QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
  QCOMPARE(values.value("component/project_license"), QString("GPL-3.0-or-later"));
  QVERIFY2(QStringList({"FSFAP", "CC0-1.0"}).contains(values.value("component/metadata_license")),
           qPrintable(values.value("component/metadata_license")));
  QVERIFY(!values.value("component/developer/name").trimmed().isEmpty());
  const QString desktopId = values.value("component/launchable");
  QVERIFY2(QFileInfo::exists(Unpacked("/usr/share/applications/" + desktopId)),
           qPrintable(desktopId + " is not in the package"));
}

void TestPackageChecks::desktopEntriesValidate() {
  const QStringList entries =
      QDir(Unpacked("/usr/share/applications")).entryList({"*.desktop"}, QDir::Files);
  QVERIFY(entries.contains("vorn.desktop"));
  for (const QString& entry : entries) {
    const QString path = Unpacked("/usr/share/applications/" + entry);
    if (HaveTool("desktop-file-validate")) {
      const Run v = Tool("desktop-file-validate", {path});
      QVERIFY2(v.code == 0 && v.out.trimmed().isEmpty(), qPrintable(entry + ": " + v.out));
    }
    // It starts a program of the package, by name.
    static const QRegularExpression exec("^Exec=(\\S+)", QRegularExpression::MultilineOption);
    // Takes the first word after Exec=, so "Exec=vorn %F" gives "vorn". With no Exec line the
    // capture is empty and the check below fails, as it does for a full path, since Programs()
    // holds bare names.
    const QString program = exec.match(ReadText(path)).captured(1);
    QVERIFY2(Programs().contains(program), qPrintable(entry + " starts " + program));
  }
}

void TestPackageChecks::sessionBusDependency() {
  const QString depends = Tool("dpkg-deb", {"-f", deb_, "Depends"}).out.trimmed();
  // Splits at commas only, so alternatives joined by "|" stay one item and are compared as a
  // whole, in that order.
  const QStringList items = depends.split(QRegularExpression("\\s*,\\s*"));
  QVERIFY2(items.contains("default-dbus-session-bus | dbus-session-bus"), qPrintable(depends));
  // "dbus" alone is the system bus, which brings no session bus.
  QVERIFY2(!items.contains("dbus"), qPrintable(depends));
}

void TestPackageChecks::versionAgrees_data() {
  QTest::addColumn<QString>("where");
  // Placeholders are filled in by versionAgrees; the rest is regular expression, so literal
  // brackets and dots are escaped here.
  QTest::addColumn<QString>("expected");  // a pattern: %1 the version, %2 the date
  QTest::newRow("changelog") << "changelog"
                             << "^vorn \\(%1\\) ";
  QTest::newRow("manual page") << "manual page"
                               << "^\\.TH VORN 1 %2 \"vorn %1\"";
  QTest::newRow("metainfo") << "metainfo"
                            << "<release version=\"%1\" date=\"%2\"";
  QTest::newRow("docs/package.md") << "docs/package.md"
                                   << "`vorn_%1_[a-z0-9]+\\.deb`";
}

void TestPackageChecks::versionAgrees() {
  QFETCH(QString, where);
  QFETCH(QString, expected);
  // The package's own version is the build's.
  QCOMPARE(Tool("dpkg-deb", {"-f", deb_, "Version"}).out.trimmed(), QString(VORN_VERSION));
  QString text;
  if (where == "changelog") text = Gunzip("/usr/share/doc/vorn/changelog.gz");
  if (where == "manual page") text = Gunzip("/usr/share/man/man1/vorn.1.gz");
  if (where == "metainfo")
    text = ReadText(Unpacked("/usr/share/metainfo/org.vorn.vorn.metainfo.xml"));
  if (where == "docs/package.md") text = ReadText(VORN_SOURCE_DIR "/docs/package.md");
  QVERIFY2(!text.isEmpty(), qPrintable(where + " is empty or missing"));
  // The inserted values are escaped, so the dots in a version match only dots. Multiline mode lets
  // a leading "^" match at any line, as the .TH line need not be the first.
  const QRegularExpression re(QString(expected)
                                  .replace("%1", QRegularExpression::escape(VORN_VERSION))
                                  .replace("%2", QRegularExpression::escape(VORN_RELEASE_DATE)),
                              QRegularExpression::MultilineOption);
  QVERIFY2(re.match(text).hasMatch(), qPrintable(where + " does not say " + re.pattern()));
  if (where == "changelog") {
    // Its date is the release's, in the changelog's own form.
    const QDate date = QDate::fromString(VORN_RELEASE_DATE, Qt::ISODate);
    // The C locale keeps day and month names in English whatever the system's language.
    QVERIFY2(text.contains(QLocale::c().toString(date, "ddd, dd MMM yyyy")), qPrintable(text));
    if (HaveTool("dpkg-parsechangelog")) {
      QTemporaryFile plain;
      QVERIFY(plain.open());
      plain.write(text.toUtf8());
      // Another process reads the file by name, so the buffered text must be written out first.
      plain.flush();
      const Run parsed = Tool("dpkg-parsechangelog", {"-l", plain.fileName(), "-S", "Version"});
      QCOMPARE(parsed.out.trimmed(), QString(VORN_VERSION));
    }
  }
}

// Looks for the required tools before any test runs and names the first one missing. Otherwise the
// result is that of qExec, which is 0 when no test failed.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "gzip"})
    if (!HaveTool(tool)) {
      fprintf(stderr, "SKIP: needs %s (Debian package dpkg-dev)\n", tool);
      return 77;
    }
  TestPackageChecks tc;
  return QTest::qExec(&tc, argc, argv);
}
#include "test_package_checks.moc"
