// SPDX-License-Identifier: GPL-3.0-or-later
// The real program at a first start inside a network namespace whose
// default route runs through a veth, with 20 Gbit/s of UDP (iperf3) going
// out through it: the strip shows that interface without being told, and
// its figures with all eight digits. The figures are read back from a
// screenshot of the strip by matching it against the labels' own drawing
// of every candidate figure: a match means the whole text is on screen.
// Needs root, iperf3 and the X session's tools; exits 77 otherwise.
//
// With VORN_SCREENSHOT_DIR set it also saves compact-view-fast.png there.

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QStandardPaths>
#include <QtTest>
#include <limits>

#include "app/app_setup.h"
#include "components/fitted_text.h"
#include "support/netns.h"
#include "support/vorn_session.h"

using vorn::test::kCompact;
using vorn::test::kTimeoutMs;
using vorn::test::RunQuiet;
using vorn::test::VornSession;
using vorn::test::WaitUntil;
using vorn::test::WindowInfo;

namespace {

const std::string kPid = std::to_string(getpid());
const std::string kNsA = "vorn-fig-" + kPid + "-a";  // the program and the sender
const std::string kNsB = "vorn-fig-" + kPid + "-b";  // the receiver

// The figure labels of the outbound row in the strip's client area
// (GroupBox2 at 24,18; labels at 233/275/317,8; 41 x 14).
const QRect kCurrentOut(24 + 233, 18 + 8, 41, 14);
const QRect kPeakOut(24 + 275, 18 + 8, 41, 14);
const QColor kYellow(255, 255, 0), kLime(0, 255, 0);

// The label's drawing of text (black, right-aligned, top, the figure font
// fitted to the label's 41 pixels), with `spare` columns left of the label
// where ink that does not fit would show.
QImage DrawFigure(const QString& text, const QColor& pen, int spare = 0) {
  QImage img(kCurrentOut.width() + spare, kCurrentOut.height(), QImage::Format_RGB32);
  img.fill(Qt::black);
  QFont base(QStringLiteral("MS Sans Serif"));
  base.setPixelSize(11);
  base.setBold(true);
  const QFont font = vorn::FitTextFont(base, text, kCurrentOut.width(), &img);
  QPainter p(&img);
  p.setPen(pen);
  vorn::DrawFittedText(p, QRect(QPoint(spare, 0), kCurrentOut.size()),
                       Qt::AlignRight | Qt::AlignTop, text, font);
  return img;
}

// Whether the drawing of text reaches left of the label's 41 pixels.
bool Overflows(const QString& text, const QColor& pen) {
  constexpr int kSpare = 40;
  const QImage img = DrawFigure(text, pen, kSpare);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < kSpare; ++x)
      if ((img.pixel(x, y) & 0xffffff) != 0) return true;
  return false;
}

qint64 Difference(const QImage& a, const QImage& b) {
  qint64 d = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      d += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
    }
  return d;
}

struct Reading {
  QString figure;  // without the label's trailing blank
  qint64 difference = std::numeric_limits<qint64>::max();
};

// The figure (1 to 11 digits) whose drawing matches shown best: digit by
// digit from the left, over and over until a pass changes none (the
// fitted text's squeeze hangs on every digit, so one pass can leave two
// wrong that only right each other), for each length.
Reading ReadFigure(const QImage& shown, const QColor& pen) {
  Reading best;
  for (int n = 1; n <= 11; ++n) {
    QString digits(n, QChar('0'));
    for (int pass = 0; pass < 6; ++pass) {
      const QString before = digits;
      for (int i = 0; i < n; ++i) {
        qint64 bestD = std::numeric_limits<qint64>::max();
        QChar bestC('0');
        for (char c = '0'; c <= '9'; ++c) {
          if (c == '0' && i == 0 && n > 1) continue;  // no leading zero
          digits[i] = QChar(c);
          const qint64 d = Difference(shown, DrawFigure(digits + ' ', pen));
          if (d < bestD) {
            bestD = d;
            bestC = QChar(c);
          }
        }
        digits[i] = bestC;
      }
      if (pass > 0 && digits == before) break;
    }
    const qint64 d = Difference(shown, DrawFigure(digits + ' ', pen));
    if (d < best.difference) best = {digits, d};
  }
  return best;
}

// "ip -batch" lines, run for namespace ns.
bool IpBatch(const std::string& ns, const QStringList& lines) {
  const QString path = QDir::temp().filePath(QString::fromStdString(ns + ".batch"));
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write((lines.join('\n') + '\n').toUtf8());
  }
  const bool ok = RunQuiet("ip -n " + ns + " -batch " + path.toStdString()) == 0;
  QFile::remove(path);
  return ok;
}

}  // namespace

class TestE2eFigures : public QObject, public VornSession {
  Q_OBJECT

 public:
  TestE2eFigures() : VornSession(VORN_BINARY) {}

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void fastTrafficOnTheDefaultRoute();

 private:
  QProcess* iperfServer_ = nullptr;
  QProcess* iperfClient_ = nullptr;
};

void TestE2eFigures::initTestCase() {
  vorn::SetUpApplication(*qApp);  // the program's font substitutions
  vorn::test::RemoveStaleNamespaces("vorn-fig-");
  InitTestCase();
  // A: lo, an ifb link that is up with an address (the fallback rule's
  // choice), and the veth end that carries the default route.
  QVERIFY(RunQuiet("ip netns add " + kNsA) == 0);
  QVERIFY(RunQuiet("ip netns add " + kNsB) == 0);
  QVERIFY(IpBatch(
      kNsA,
      {"link set lo up", "link add b1 type ifb", "addr add 10.78.0.1/24 dev b1", "link set b1 up",
       QString::fromStdString("link add vfa type veth peer name vfb netns " + kNsB),
       "link set vfa mtu 65535 up", "addr add 10.77.0.1/24 dev vfa",
       "route add default via 10.77.0.2 dev vfa"}));
  QVERIFY(IpBatch(
      kNsB, {"link set lo up", "link set vfb mtu 65535 up", "addr add 10.77.0.2/24 dev vfb"}));
}

void TestE2eFigures::cleanupTestCase() {
  EndProgram();
  for (QProcess* p : {iperfClient_, iperfServer_})
    if (p) x_.StopProgram(p, 1000);
  x_.Stop();
  vorn::test::DeleteNamespace(kNsA);
  vorn::test::DeleteNamespace(kNsB);
}

void TestE2eFigures::fastTrafficOnTheDefaultRoute() {
  QVERIFY(NewFolder());
  const QString dir = QFileInfo(IniPath()).path();
  vorn_ = x_.Launch("ip", {"netns", "exec", QString::fromStdString(kNsA), dir + "/vorn"}, dir);
  QVERIFY(vorn_);
  std::optional<WindowInfo> strip;
  QVERIFY2(WaitUntil(
               [&] {
                 for (quint64 id : x_.SearchByPid(vorn_->processId())) {
                   const auto info = x_.Info(id);
                   if (info && info->viewable && !info->overrideRedirect &&
                       info->rect.size() == kCompact) {
                     strip = info;
                     return true;
                   }
                 }
                 return false;
               },
               kTimeoutMs, 100),
           qPrintable("no strip appeared; " + DescribeWindows(false) + "\n" + Log()));
  x_.MoveMouse({1270, 10});

  // 20 Gbit/s paced: eight digits of kbps, and a second's bytes stay
  // below the 32-bit counters' wrap (34 Gbit/s).
  iperfServer_ = x_.Launch("ip", {"netns", "exec", QString::fromStdString(kNsB), "iperf3", "-s",
                                  "-1", "-B", "10.77.0.2", "-p", "5301"});
  QVERIFY(iperfServer_);
  // A client started before the server listens is refused and sends nothing.
  QVERIFY2(
      WaitUntil(
          [&] {
            return RunQuiet("ip netns exec " + kNsB + " ss -Htln 'sport = :5301' | grep -q .") == 0;
          },
          kTimeoutMs, 100),
      "the iperf3 server never listened");
  // Longer than the reading below may take; stopped once it is done.
  iperfClient_ =
      x_.Launch("ip", {"netns", "exec", QString::fromStdString(kNsA), "iperf3", "-c", "10.77.0.2",
                       "-p", "5301", "-u", "-b", "20G", "-l", "65000", "-t", "60"});
  QVERIFY(iperfClient_);

  // Until the current figure has eight digits and both figures read
  // exactly. The labels lie one pixel in, inside the strip's border. Each
  // shot is taken where the strip is now (the window manager may still
  // place it after it was first seen), and only a drawing that a second
  // shot right after finds unchanged is read, not one caught while the
  // strip moves or its figures change.
  Reading current, peak;
  QImage shot;
  const auto grab = [&] {
    const auto now = x_.Info(strip->id);
    if (!now || now->rect.size() != kCompact) return QImage();
    const QImage img = x_.Grab(now->rect);
    return img.size() == kCompact ? img.convertToFormat(QImage::Format_RGB32) : QImage();
  };
  bool settled = false;
  WaitUntil(
      [&] {
        const QImage first = grab();
        if (first.isNull() || grab() != first) return false;
        shot = first;
        settled = true;
        current = ReadFigure(shot.copy(kCurrentOut.translated(1, 1)), kYellow);
        if (current.figure.size() < 8) return false;
        // A shot read exactly; the figures change each second, so a reading
        // the search got wrong is followed by others.
        peak = ReadFigure(shot.copy(kPeakOut.translated(1, 1)), kLime);
        return current.difference == 0 && peak.difference == 0;
      },
      kTimeoutMs, 200);
  QVERIFY2(settled, "no two shots of the strip in a row were the same");
  if (!shotDir_.isEmpty()) {
    QDir().mkpath(shotDir_);
    shot.save(QDir(shotDir_).filePath("compact-view-fast.png"));
  }
  QString what = QString("current %1 (difference %2), peak %3 (difference %4)")
                     .arg(current.figure)
                     .arg(current.difference)
                     .arg(peak.figure)
                     .arg(peak.difference);
  if (current.figure.size() != 8 || current.difference != 0 || peak.figure.size() != 8 ||
      peak.difference != 0) {
    const QString kept = QDir::temp().filePath(QString::fromStdString(kNsA + "-strip.png"));
    if (shot.save(kept)) what += "; the shot read is kept in " + kept;
  }
  // The default route's interface is shown without a stored choice, and
  // its figures are the traffic's: eight whole digits, matched exactly.
  QVERIFY2(current.figure.size() == 8 && current.difference == 0, qPrintable(what));
  QVERIFY2(peak.figure.size() == 8 && peak.difference == 0, qPrintable(what));
  QVERIFY2(peak.figure.toLongLong() >= current.figure.toLongLong(), qPrintable(what));
  // And that drawing is whole: none of its ink lies beyond the label.
  QVERIFY2(!Overflows(current.figure + ' ', kYellow), qPrintable(what));
  QVERIFY2(!Overflows(peak.figure + ' ', kLime), qPrintable(what));
  qInfo("%s", qPrintable(what));

  // Nothing was stored at the start.
  QVERIFY(!QFileInfo::exists(IniPath()));
  x_.StopProgram(iperfClient_, 1000);
  iperfClient_ = nullptr;
}

int main(int argc, char** argv) {
  // The reference drawing needs fonts, not a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList missing = vorn::test::XSession::MissingTools();
  if (!missing.isEmpty()) {
    fprintf(stderr, "SKIP: needs %s (Debian packages xvfb icewm xdotool x11-utils imagemagick)\n",
            qPrintable(missing.join(", ")));
    return 77;
  }
  if (QStandardPaths::findExecutable("iperf3").isEmpty()) {
    fprintf(stderr, "SKIP: needs iperf3 (Debian package iperf3)\n");
    return 77;
  }
  if (geteuid() != 0) {
    fprintf(stderr, "SKIP: needs root for its network namespaces\n");
    return 77;
  }
  TestE2eFigures tc;
  return QTest::qExec(&tc, argc, argv);
}

#include "test_e2e_figures.moc"
