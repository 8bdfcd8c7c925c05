// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on a Wayland session: KDE's compositor KWin, headless,
// with its XWayland server. Which platform the program runs on with and
// without DISPLAY and with the user's own choice; that Exit on native
// Wayland, where the program never learns its position, keeps the stored
// one; and that through XWayland the full view gets its title bar and the
// strip comes back on top, off the taskbar, at its corner.
//
// Skips (77) where KWin or the X tools are not installed, or KWin cannot
// start here.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include "support/kwin_session.h"
#include "support/vorn_session.h"

using vorn::test::Ini;
using vorn::test::kCompact;
using vorn::test::kFullClient;
using vorn::test::kImage1;
using vorn::test::kTimeoutMs;
using vorn::test::KWinSession;
using vorn::test::KWinWindow;
using vorn::test::ParseWinInfo;
using vorn::test::ReadIni;
using vorn::test::WaitUntil;
using vorn::test::WindowInfo;

namespace {

const char* const kStored = "[Placement]\nLeft=300\nTop=200\nRight=712\nBottom=246\n";

}  // namespace

class TestE2eWayland : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase() { s_.Stop(); }

 public:
  bool compositorMissing = false;

 private slots:
  void cleanup();

  void platformChosen_data();
  void platformChosen();
  void nativeExitKeepsStoredPosition();
  void nativeDragAndTap();
  void nativeMenuStayOnTopAndExit();
  void nativeViews();
  void xwaylandFullViewHasTitleBarAndStripComesBack();

 private:
  QProcess* StartVorn(const QProcessEnvironment& env, const QString& ini);
  QString IniPath() const { return dir_->filePath("vorn.ini"); }
  // The program's output without the Wayland protocol trace.
  QString Log();
  // Everything the program printed so far (with the trace of its Wayland
  // messages when started natively).
  const QByteArray& Output();
  // Waits until the program has ended; on a failure prints its Wayland
  // messages since the output's offset `from` and KWin's last output.
  bool WaitForEnd(qsizetype from);

  // The program's viewable, managed X window on the XWayland server.
  std::optional<WindowInfo> XWindow() const;
  QStringList XProperty(quint64 id, const QString& atom) const;
  QList<int> FrameExtents(quint64 id) const;  // left, right, top, bottom
  std::optional<WindowInfo> WaitForXWindow(const std::function<bool(const WindowInfo&)>& pred);
  // Waits until KWin shows the program's window on top, off the taskbar,
  // with its frame at `frame` (only its corner when the size is empty).
  bool WaitAboveOffTaskbarAt(const QRect& frame, QString* seen);
  // A right click at p, then the menu item `downs` enabled items down.
  bool Choose(QPoint p, int downs);
  // Native: fake input through KWin (false when it could not be sent), and
  // the program's window as KWin has it.
  // Input through one fake device from BeginInput() (or the first Input())
  // to EndInput().
  bool Input(const QStringList& commands);
  bool BeginInput();
  void EndInput();
  QString ReadInputAnswer();
  std::optional<KWinWindow> WaitForNativeWindow();
  // Waits until the program's toplevel (or, with popup, a popup created
  // after the output's offset `from`) has drawn in answer to the
  // compositor's configure: then it is shown and takes input.
  bool WaitForDrawn(bool popup, qsizetype from);
  // Waits until the program has asked the compositor for a move since `from`.
  bool WaitForMoveRequest(qsizetype from);
  // Puts the pointer at p and waits until the program knows it is there.
  bool PointerTo(QPoint p);
  // Waits until a button release reached the program since `from`.
  bool WaitForRelease(qsizetype from);
  bool NativeChoose(QPoint p, int downs);

  KWinSession s_;
  std::unique_ptr<QTemporaryDir> dir_;
  QProcess* vorn_ = nullptr;
  QByteArray output_;
  QProcess* input_ = nullptr;  // the fake-input tool, reading commands
};

void TestE2eWayland::initTestCase() {
  QString error;
  if (!s_.Start(&error)) {
    compositorMissing = true;
    QSKIP(qPrintable("KWin does not start here: " + error.left(2000)));
  }
}

void TestE2eWayland::cleanup() {
  EndInput();
  if (vorn_ && vorn_->state() != QProcess::NotRunning) {
    if (QTest::currentTestFailed()) qWarning("program output:\n%s", qPrintable(Log()));
    vorn_->terminate();
    if (!vorn_->waitForFinished(3000)) vorn_->kill();
  }
  vorn_ = nullptr;
}

QProcess* TestE2eWayland::StartVorn(const QProcessEnvironment& env, const QString& ini) {
  dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/vorn-wl-XXXXXX");
  const QString copy = dir_->filePath("vorn");
  if (!dir_->isValid() || !QFile::copy(VORN_BINARY, copy) ||
      !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
    return nullptr;
  if (!ini.isEmpty()) {
    QFile f(IniPath());
    if (!f.open(QIODevice::WriteOnly) || f.write(ini.toUtf8()) < 0) return nullptr;
  }
  // Natively the trace of the Wayland messages tells when a surface is
  // shown (no X tool sees a Wayland window).
  QProcessEnvironment withTrace = env;
  if (!env.contains("DISPLAY") || env.value("QT_QPA_PLATFORM") == "wayland")
    withTrace.insert("WAYLAND_DEBUG", "client");
  output_.clear();
  vorn_ = s_.Launch(copy, withTrace, dir_->path());
  return vorn_;
}

bool TestE2eWayland::WaitForEnd(qsizetype from) {
  // Waited for in the event loop: a blocking wait on the program alone
  // would leave KWin's output unread meanwhile, and KWin stops once that
  // pipe is full.
  if (WaitUntil([&] { return vorn_->state() == QProcess::NotRunning; }, kTimeoutMs, 50))
    return true;
  // Where it hangs, when gdb is there and may attach.
  if (!QStandardPaths::findExecutable("gdb").isEmpty()) {
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start("gdb",
              {"-batch", "-p", QString::number(vorn_->processId()), "-ex", "thread apply all bt"});
    if (gdb.waitForFinished(60000))
      qWarning("the program's threads:\n%s", gdb.readAll().constData());
  }
  // A failure message would be cut short: the lines go out as warnings.
  const auto tail = [](const QString& text, qsizetype n) {
    const QStringList lines = text.split('\n');
    return lines.mid(std::max<qsizetype>(0, lines.size() - n)).join('\n');
  };
  qWarning("the program's Wayland messages since then (the last 200):\n%s",
           qPrintable(tail(QString::fromLocal8Bit(Output().mid(from)), 200)));
  qWarning("KWin's last output:\n%s", qPrintable(tail(s_.Log(), 40)));
  return false;
}

const QByteArray& TestE2eWayland::Output() {
  if (vorn_) output_ += vorn_->readAll();
  return output_;
}

QString TestE2eWayland::Log() {
  static const QRegularExpression trace(R"(^\[\s*\d+\.\d+\])");
  QStringList kept;
  for (const QString& line : QString::fromLocal8Bit(Output()).split('\n'))
    if (!trace.match(line).hasMatch()) kept << line;
  return kept.join('\n');
}

namespace {

// Whether the trace from `from` on shows a surface that was given the
// xdg role asked for (a popup, or a toplevel), configured by the
// compositor, acknowledged, and then given a buffer and committed.
bool DrawnAfterConfigure(const QByteArray& trace, qsizetype from, bool popup) {
  static const QRegularExpression msg(R"((-> )?(\w+)@(\d+)\.(\w+)\((.*)\))");
  QMap<QString, QString> surfaceOf;  // xdg_surface id -> wl_surface id
  QSet<QString> wanted, acked;       // xdg_surface ids; wl_surface ids acked
  QSet<QString> attached;
  for (const QByteArray& raw : trace.mid(from).split('\n')) {
    const auto m = msg.match(QString::fromLatin1(raw));
    if (!m.hasMatch()) continue;
    const bool request = !m.captured(1).isEmpty();
    const QString iface = m.captured(2), id = m.captured(3), name = m.captured(4),
                  args = m.captured(5);
    if (request && name == "get_xdg_surface") {
      static const QRegularExpression ids(R"(xdg_surface@(\d+), wl_surface@(\d+))");
      const auto a = ids.match(args);
      if (a.hasMatch()) surfaceOf[a.captured(1)] = a.captured(2);
    } else if (request && iface == "xdg_surface" &&
               name == (popup ? "get_popup" : "get_toplevel")) {
      wanted.insert(id);
    } else if (request && iface == "xdg_surface" && name == "ack_configure" &&
               wanted.contains(id)) {
      acked.insert(surfaceOf.value(id));
    } else if (request && iface == "wl_surface" && name == "attach" && acked.contains(id) &&
               !args.contains("nil")) {
      attached.insert(id);
    } else if (request && iface == "wl_surface" && name == "commit" && attached.contains(id)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool TestE2eWayland::WaitForRelease(qsizetype from) {
  static const QRegularExpression release(R"(\] wl_pointer@\d+\.button\(\d+, \d+, \d+, 0\))");
  return WaitUntil(
      [&] { return release.match(QString::fromLatin1(Output().mid(from))).hasMatch(); }, kTimeoutMs,
      50);
}

bool TestE2eWayland::PointerTo(QPoint p) {
  // From a corner no window covers, so that the program is told the pointer
  // entered its surface (a surface made anew under a pointer that stands
  // still is not).
  if (!Input({"move", "1279", "799"})) return false;
  const qsizetype from = Output().size();
  if (!Input({"move", QString::number(p.x()), QString::number(p.y())})) return false;
  static const QRegularExpression enter(R"(\] wl_pointer@\d+\.enter\()");
  const bool entered =
      WaitUntil([&] { return enter.match(QString::fromLatin1(Output().mid(from))).hasMatch(); },
                kTimeoutMs, 50);
  if (!entered) qWarning("the pointer at %d,%d entered no surface of the program", p.x(), p.y());
  return entered;
}

bool TestE2eWayland::WaitForMoveRequest(qsizetype from) {
  static const QRegularExpression move(R"(-> xdg_toplevel@\d+\.move\()");
  return WaitUntil([&] { return move.match(QString::fromLatin1(Output().mid(from))).hasMatch(); },
                   kTimeoutMs, 50);
}

bool TestE2eWayland::WaitForDrawn(bool popup, qsizetype from) {
  return WaitUntil([&] { return DrawnAfterConfigure(Output(), from, popup); }, kTimeoutMs, 50);
}

std::optional<WindowInfo> TestE2eWayland::XWindow() const {
  if (!vorn_) return std::nullopt;
  const auto ids =
      s_.RunX("xdotool", {"search", "--onlyvisible", "--pid", QString::number(vorn_->processId())});
  for (const QByteArray& line : ids.out.split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    const auto info = ParseWinInfo(s_.RunX("xwininfo", {"-id", QString::fromLatin1(line)}).out);
    if (info && info->viewable && !info->overrideRedirect) return info;
  }
  return std::nullopt;
}

QStringList TestE2eWayland::XProperty(quint64 id, const QString& atom) const {
  const QString out =
      QString::fromUtf8(s_.RunX("xprop", {"-id", QString::number(id), atom}).out).trimmed();
  const qsizetype eq = out.indexOf(" = ");
  if (eq < 0) return {};
  QStringList values;
  for (const QString& v : out.mid(eq + 3).split(',', Qt::SkipEmptyParts)) values << v.trimmed();
  return values;
}

QList<int> TestE2eWayland::FrameExtents(quint64 id) const {
  QList<int> e;
  for (const QString& v : XProperty(id, "_NET_FRAME_EXTENTS")) e << v.toInt();
  return e.size() == 4 ? e : QList<int>({0, 0, 0, 0});
}

std::optional<WindowInfo> TestE2eWayland::WaitForXWindow(
    const std::function<bool(const WindowInfo&)>& pred) {
  std::optional<WindowInfo> found;
  WaitUntil(
      [&] {
        found = XWindow();
        return found && pred(*found);
      },
      kTimeoutMs, 100);
  return found && pred(*found) ? found : std::nullopt;
}

bool TestE2eWayland::WaitAboveOffTaskbarAt(const QRect& frame, QString* seen) {
  return WaitUntil(
      [&] {
        const auto k = s_.WindowOf(vorn_->processId());
        if (!k) return false;
        *seen = QString("above %1, skip taskbar %2, frame %3,%4 %5x%6")
                    .arg(k->keepAbove)
                    .arg(k->skipTaskbar)
                    .arg(k->frame.x())
                    .arg(k->frame.y())
                    .arg(k->frame.width())
                    .arg(k->frame.height());
        return k->keepAbove && k->skipTaskbar && k->frame.topLeft() == frame.topLeft() &&
               (frame.size().isEmpty() || k->frame.size() == frame.size());
      },
      kTimeoutMs, 200);
}

bool TestE2eWayland::Choose(QPoint p, int downs) {
  const QString x = QString::number(p.x()), y = QString::number(p.y());
  if (!s_.RunX("xdotool", {"mousemove", x, y}).ok()) return false;
  // The click goes where the server has the pointer.
  const bool there = WaitUntil(
      [&] {
        const QByteArray loc = s_.RunX("xdotool", {"getmouselocation", "--shell"}).out;
        return loc.contains("X=" + x.toLatin1() + "\n") && loc.contains("Y=" + y.toLatin1() + "\n");
      },
      kTimeoutMs, 20);
  if (!there) return false;
  if (!s_.RunX("xdotool", {"click", "3"}).ok()) return false;
  // The menu: an override-redirect window of the program, ten items high.
  const bool opened = WaitUntil(
      [&] {
        const auto ids = s_.RunX(
            "xdotool", {"search", "--onlyvisible", "--pid", QString::number(vorn_->processId())});
        for (const QByteArray& line : ids.out.split('\n')) {
          if (line.trimmed().isEmpty()) continue;
          const auto info =
              ParseWinInfo(s_.RunX("xwininfo", {"-id", QString::fromLatin1(line)}).out);
          if (info && info->viewable && info->overrideRedirect && info->rect.height() >= 100)
            return true;
        }
        return false;
      },
      kTimeoutMs, 100);
  if (!opened) return false;
  QStringList keys = {"key", "--delay", "50"};
  for (int i = 0; i < downs; ++i) keys << "Down";
  keys << "Return";
  return s_.RunX("xdotool", keys).ok();
}

QString TestE2eWayland::ReadInputAnswer() {
  QString answer;
  WaitUntil(
      [&] {
        if (input_->canReadLine()) answer = QString::fromLatin1(input_->readLine()).trimmed();
        return !answer.isEmpty() || input_->state() != QProcess::Running;
      },
      kTimeoutMs, 20);
  return answer;
}

bool TestE2eWayland::BeginInput() {
  EndInput();
#ifdef VORN_FAKE_INPUT
  // A new fake device puts a pointer on the seat, which the program binds
  // anew; input sent before it has is lost: wait for the bind.
  const qsizetype from = Output().size();
  input_ = s_.Launch(VORN_FAKE_INPUT, s_.Environment(false), QDir::tempPath());
  if (!input_ || ReadInputAnswer() != "ready") {
    qWarning("the fake-input tool did not start");
    return false;
  }
  static const QRegularExpression bind(R"(-> wl_seat@\d+\.get_pointer\()");
  if (!vorn_ || vorn_->state() != QProcess::Running) return true;
  const bool bound =
      WaitUntil([&] { return bind.match(QString::fromLatin1(Output().mid(from))).hasMatch(); },
                kTimeoutMs, 50);
  if (!bound) qWarning("the program bound no pointer for the fake device");
  return bound;
#else
  return false;
#endif
}

void TestE2eWayland::EndInput() {
  if (!input_) return;
  input_->closeWriteChannel();
  if (!input_->waitForFinished(kTimeoutMs)) input_->kill();
  input_ = nullptr;
}

bool TestE2eWayland::Input(const QStringList& commands) {
  if ((!input_ || input_->state() != QProcess::Running) && !BeginInput()) return false;
  input_->write((commands.join(' ') + "\n").toLatin1());
  const QString answer = ReadInputAnswer();
  if (answer != "ok") qWarning("fake input: %s", qPrintable(answer));
  return answer == "ok";
}

std::optional<KWinWindow> TestE2eWayland::WaitForNativeWindow() {
  std::optional<KWinWindow> w;
  WaitUntil([&] { return (w = s_.WindowOf(vorn_->processId())).has_value(); }, kTimeoutMs, 200);
  return w;
}

bool TestE2eWayland::NativeChoose(QPoint p, int downs) {
  constexpr int kKeyDown = 108, kKeyEnter = 28;  // Linux key codes
  // The keys go to the menu only once it is shown: wait for it to draw.
  if (!BeginInput() || !PointerTo(p)) return false;
  const qsizetype from = Output().size();
  // Held until the menu is shown, as a hand does.
  if (!Input({"rdown"})) return false;
  if (!WaitForDrawn(true, from) || !Input({"rup"})) {
    qWarning("no menu shown after a right click at %d,%d", p.x(), p.y());
    return false;
  }
  QStringList keys;
  for (int i = 0; i < downs; ++i) keys << "key" << QString::number(kKeyDown);
  keys << "key" << QString::number(kKeyEnter);
  const bool sent = Input(keys);
  EndInput();
  return sent;
}

// With DISPLAY the program is an X client of the XWayland server unless the
// user chose a platform; without DISPLAY it is a native Wayland client.
void TestE2eWayland::platformChosen_data() {
  QTest::addColumn<bool>("display");
  QTest::addColumn<QString>("userChoice");
  QTest::addColumn<bool>("x11");
  QTest::newRow("DISPLAY set, no choice: XWayland") << true << QString() << true;
  QTest::newRow("DISPLAY set, the user's wayland") << true << "wayland" << false;
  QTest::newRow("no DISPLAY: native") << false << QString() << false;
}

void TestE2eWayland::platformChosen() {
  QFETCH(bool, display);
  QFETCH(QString, userChoice);
  QFETCH(bool, x11);
  QProcessEnvironment env = s_.Environment(display);
  if (!userChoice.isEmpty()) env.insert("QT_QPA_PLATFORM", userChoice);
  QVERIFY(StartVorn(env, kStored));
  std::optional<KWinWindow> w;
  QVERIFY2(
      WaitUntil([&] { return (w = s_.WindowOf(vorn_->processId())).has_value(); }, kTimeoutMs, 200),
      qPrintable("KWin shows no window of the program\n" + Log()));
  // An X client has its X window before KWin manages it.
  const auto xw = XWindow();
  QCOMPARE(xw.has_value(), x11);
  if (x11) {
    // Through XWayland the stored position holds and the strip is on top,
    // off the taskbar.
    QString seen;
    QVERIFY2(WaitAboveOffTaskbarAt(QRect(QPoint(300, 200), kCompact), &seen), qPrintable(seen));
  }
}

void TestE2eWayland::nativeExitKeepsStoredPosition() {
  QVERIFY(StartVorn(s_.Environment(false), kStored));
  std::optional<KWinWindow> w;
  QVERIFY2(
      WaitUntil([&] { return (w = s_.WindowOf(vorn_->processId())).has_value(); }, kTimeoutMs, 200),
      qPrintable("KWin shows no window of the program\n" + Log()));
  QCOMPARE(w->frame.size(), kCompact);
  QVERIFY2(WaitForDrawn(false, 0), "the strip was never drawn");  // past the start-up steps
  // KWin's close is the window system's close command: the closing path of
  // Exit, with its writes.
  const qsizetype beforeClose = Output().size();
  QVERIFY(s_.CloseWindowsOf(vorn_->processId()));
  QVERIFY2(WaitForEnd(beforeClose), "the program did not end");
  QCOMPARE(vorn_->exitStatus(), QProcess::NormalExit);
  QVERIFY2(vorn_->exitCode() == 0, qPrintable(Log()));
  const Ini ini = ReadIni(IniPath());
  QCOMPARE(ini["Placement"]["Left"], QString("300"));
  QCOMPARE(ini["Placement"]["Top"], QString("200"));
  QCOMPARE(ini["Placement"]["Right"], QString("712"));
  QCOMPARE(ini["Placement"]["Bottom"], QString("246"));
  QCOMPARE(ini["Placement"]["Form State"], QString("Normal"));
  QCOMPARE(ini["General"]["StayOnTop"],
           QString("1"));  // a choice kept, though KWin has no keep-above for it
  // No "NIC" was stored, so Exit keeps the row a first start shows.
  QCOMPARE(ini["General"]["NIC"], QString::number(vorn::test::FirstStartRow()));
}

// Natively the compositor moves the window by Image1 (the program cannot
// place itself there); a tap leaves it where it is.
void TestE2eWayland::nativeDragAndTap() {
#ifndef VORN_FAKE_INPUT
  QSKIP(
      "built without the fake-input tool (wayland-client, wayland-scanner, "
      "plasma-wayland-protocols)");
#endif
  QVERIFY(StartVorn(s_.Environment(false), kStored));
  const auto start = WaitForNativeWindow();
  QVERIFY2(start, qPrintable("KWin shows no window of the program\n" + Log()));
  QVERIFY(WaitForDrawn(false, 0));
  const QPoint image = start->frame.topLeft() + QPoint(1, 1) + kImage1.center();
  const QPoint delta(100, 80);
  // The compositor moves the window from the moment the program asks for
  // the move, which it does on the press: the pointer goes on only then.
  QVERIFY(PointerTo(image));
  qsizetype from = Output().size();
  QVERIFY(Input({"down"}));
  QVERIFY2(WaitForMoveRequest(from), "the press asked for no move");
  QStringList drag;
  for (int i = 1; i <= 5; ++i)
    drag << "move" << QString::number(image.x() + delta.x() * i / 5)
         << QString::number(image.y() + delta.y() * i / 5);
  drag << "up";
  QVERIFY(Input(drag));
  std::optional<KWinWindow> w;
  QVERIFY2(WaitUntil(
               [&] {
                 w = s_.WindowOf(vorn_->processId());
                 return w && w->frame.topLeft() == start->frame.topLeft() + delta;
               },
               kTimeoutMs, 200),
           qPrintable(QString("at %1,%2").arg(w ? w->frame.x() : -1).arg(w ? w->frame.y() : -1)));

  // A tap asks for a move too, which the compositor refuses with the
  // button up; the pointer's way after it must not move the window. Each
  // input is handled by the compositor before the tool returns.
  const QPoint moved = w->frame.topLeft();
  const QPoint at = moved + QPoint(1, 1) + kImage1.center();
  QVERIFY(PointerTo(at));
  from = Output().size();
  QVERIFY(Input({"down", "up"}));
  QVERIFY2(WaitForRelease(from), "the tap did not reach the program");
  QVERIFY(Input({"move", "900", "700", "move", "950", "720"}));
  QCOMPARE(s_.WindowOf(vorn_->processId()).value_or(KWinWindow()).frame.topLeft(), moved);
  QCOMPARE(w->frame.size(), kCompact);
}

// Natively Stay on Top is still a choice the menu changes and the file
// keeps, though the compositor offers no keep-above; Exit from the menu
// keeps the stored position.
void TestE2eWayland::nativeMenuStayOnTopAndExit() {
#ifndef VORN_FAKE_INPUT
  QSKIP(
      "built without the fake-input tool (wayland-client, wayland-scanner, "
      "plasma-wayland-protocols)");
#endif
  QVERIFY(StartVorn(s_.Environment(false), kStored));
  const auto w = WaitForNativeWindow();
  QVERIFY2(w, qPrintable("KWin shows no window of the program\n" + Log()));
  QVERIFY2(WaitForDrawn(false, 0), "the strip was never drawn");
  const QPoint image = w->frame.topLeft() + QPoint(1, 1) + kImage1.center();
  QVERIFY(NativeChoose(image, 3));  // "Stay on Top"
  QVERIFY2(WaitUntil([&] { return ReadIni(IniPath())["General"].value("StayOnTop") == "0"; },
                     kTimeoutMs),
           qPrintable(Log()));
  const qsizetype beforeExit = Output().size();
  QVERIFY(NativeChoose(image, 9));  // "Exit"
  QVERIFY2(WaitForEnd(beforeExit), "the program did not end after Exit");
  QCOMPARE(vorn_->exitStatus(), QProcess::NormalExit);
  QVERIFY2(vorn_->exitCode() == 0, qPrintable(Log()));
  const Ini ini = ReadIni(IniPath());
  QCOMPARE(ini["Placement"]["Left"], QString("300"));
  QCOMPARE(ini["Placement"]["Top"], QString("200"));
  QCOMPARE(ini["General"]["StayOnTop"], QString("0"));
}

// Natively too the views switch on the shown window: the full view framed
// by the compositor (larger than its client area), without a maximize, the
// strip bare again.
void TestE2eWayland::nativeViews() {
#ifndef VORN_FAKE_INPUT
  QSKIP(
      "built without the fake-input tool (wayland-client, wayland-scanner, "
      "plasma-wayland-protocols)");
#endif
  QVERIFY(StartVorn(s_.Environment(false), kStored));
  const auto strip = WaitForNativeWindow();
  QVERIFY2(strip, qPrintable("KWin shows no window of the program\n" + Log()));
  QCOMPARE(strip->frame.size(), kCompact);  // no frame around the strip
  QVERIFY2(WaitForDrawn(false, 0), "the strip was never drawn");
  QVERIFY(NativeChoose(strip->frame.topLeft() + QPoint(1, 1) + kImage1.center(), 5));  // Full View
  std::optional<KWinWindow> w;
  QVERIFY2(
      WaitUntil(
          [&] {
            w = s_.WindowOf(vorn_->processId());
            return w && w->frame.width() > kFullClient.width() &&
                   w->frame.height() > kFullClient.height();
          },
          kTimeoutMs, 200),
      qPrintable(
          QString("frame %1x%2").arg(w ? w->frame.width() : -1).arg(w ? w->frame.height() : -1)));
  QVERIFY(!w->maximizable);
  // "Normal View" from a right click on the full view's margin, below the
  // compositor's caption.
  const int caption = w->frame.height() - kFullClient.height();
  QVERIFY(NativeChoose(w->frame.topLeft() + QPoint(200, caption + 85), 4));
  QVERIFY2(
      WaitUntil(
          [&] {
            w = s_.WindowOf(vorn_->processId());
            return w && w->frame.size() == kCompact;
          },
          kTimeoutMs, 200),
      qPrintable(
          QString("frame %1x%2").arg(w ? w->frame.width() : -1).arg(w ? w->frame.height() : -1)));
}

// Under KWin's XWayland a mapped frameless window whose decorations are
// switched on is never framed; the program maps it anew, and gives the
// states and the position again.
void TestE2eWayland::xwaylandFullViewHasTitleBarAndStripComesBack() {
  QVERIFY(StartVorn(s_.Environment(true), kStored));
  const QPoint corner(300, 200);
  const auto strip =
      WaitForXWindow([&](const WindowInfo& w) { return w.rect == QRect(corner, kCompact); });
  QVERIFY2(strip, qPrintable("no strip at 300,200\n" + Log()));
  const quint64 id = strip->id;
  for (int round = 0; round < 2; ++round) {
    // "Full View": five enabled items down while monitoring.
    QVERIFY(Choose(corner + QPoint(1, 1) + kImage1.center(), 5));
    QList<int> e;
    const auto full = WaitForXWindow([&](const WindowInfo& w) {
      e = FrameExtents(w.id);
      return w.rect.size() == kFullClient && e[2] > 0;
    });
    QVERIFY2(full, qPrintable(QString("no title bar; extents %1,%2,%3,%4")
                                  .arg(e.value(0))
                                  .arg(e.value(1))
                                  .arg(e.value(2))
                                  .arg(e.value(3))));
    QCOMPARE(full->id, id);
    QTRY_COMPARE_WITH_TIMEOUT(XWindow().value_or(WindowInfo()).rect.topLeft(),
                              corner + QPoint(e[0], e[2]), kTimeoutMs);
    QString seen;
    QVERIFY2(WaitAboveOffTaskbarAt(QRect(corner, QSize()), &seen), qPrintable(seen));

    // "Normal View", four down, from a right click on the full view's margin.
    QVERIFY(Choose(corner + QPoint(e[0], e[2]) + QPoint(200, 85), 4));
    QVERIFY2(WaitForXWindow([&](const WindowInfo& w) {
               return w.rect == QRect(corner, kCompact) && FrameExtents(w.id)[2] == 0;
             }),
             qPrintable("the strip did not come back at its corner"));
    QVERIFY2(WaitAboveOffTaskbarAt(QRect(corner, kCompact), &seen), qPrintable(seen));
    const QStringList state = XProperty(id, "_NET_WM_STATE");
    QVERIFY2(state.contains("_NET_WM_STATE_ABOVE") && state.contains("_NET_WM_STATE_SKIP_TASKBAR"),
             qPrintable(state.join(' ')));
  }
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList missing = KWinSession::MissingTools();
  if (!missing.isEmpty()) {
    fprintf(stderr,
            "SKIP: needs %s (Debian packages kwin-wayland xwayland dbus-daemon dbus-bin xdotool "
            "x11-utils)\n",
            qPrintable(missing.join(", ")));
    return 77;
  }
  TestE2eWayland tc;
  const int rc = QTest::qExec(&tc, argc, argv);
  return rc == 0 && tc.compositorMissing ? 77 : rc;
}

#include "test_e2e_wayland.moc"
