// SPDX-License-Identifier: GPL-3.0-or-later
// The drag handle against a window system that records what it is asked:
// who moves the window (the window system at the press, at the first
// motion, or the handle by hand), and that only a started move is cancelled.

#include <QMouseEvent>
#include <QtTest>

#include "components/drag_handle.h"
#include "support/scoped_overrides.h"

namespace vorn::test {
namespace {

using Move = IWindowSystem::Move;

class MoveRecorder : public ScopedWindowSystem {
 public:
  bool takeAtPress = false;
  Move answer = Move::ByHand;
  int pressesAsked = 0;
  QList<QPoint> starts, cancels;

  MoveRecorder() : ScopedWindowSystem({}) {}
  bool StartMoveAtPress(QWidget*) override {
    ++pressesAsked;
    return takeAtPress;
  }
  Move StartMove(QWidget*, QPoint pressPos) override {
    starts << pressPos;
    return answer;
  }
  void CancelMove(QWidget*, QPoint pressPos) override { cancels << pressPos; }
};

// The window's outer top-left while the test runs, and where it was
// pressed: 10 pixels right and below.
const QPoint kOuter(100, 200);
const QPoint kPress(110, 210);

// A handle that counts the mouse events the drag handle leaves to it.
class Surface : public QWidget {
 public:
  int presses = 0, releases = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
  void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

void Send(QWidget* handle, QEvent::Type type, QPoint global, Qt::MouseButton button,
          Qt::MouseButtons held) {
  QMouseEvent event(type, QPointF(global - kOuter), QPointF(global), button, held, Qt::NoModifier);
  QApplication::sendEvent(handle, &event);
}

}  // namespace
}  // namespace vorn::test

Q_DECLARE_METATYPE(vorn::IWindowSystem::Move)

namespace vorn::test {

class TestDragHandle : public QObject {
  Q_OBJECT

 private slots:
  void whoMoves_data() {
    QTest::addColumn<bool>("takeAtPress");
    QTest::addColumn<Move>("answer");
    QTest::addColumn<QList<QPoint>>("motions");
    QTest::addColumn<int>("starts");
    QTest::addColumn<QList<QPoint>>("byHand");
    QTest::addColumn<bool>("cancelled");
    // The release is the drag's, not the handle's.
    QTest::addColumn<bool>("releaseTaken");
    const QList<QPoint> two{{150, 260}, {170, 200}};
    QTest::newRow("taken at the press") << true << Move::Started << two << 0 << QList<QPoint>{}
                                        << false << false;
    QTest::newRow("started at the first motion, cancelled at the release")
        << false << Move::Started << two << 1 << QList<QPoint>{} << true << true;
    QTest::newRow("refused: nothing moves, nothing to cancel")
        << false << Move::Refused << two << 1 << QList<QPoint>{} << false << false;
    QTest::newRow("by hand: the frame follows the pointer")
        << false << Move::ByHand << two << 1 << QList<QPoint>{{140, 250}, {160, 190}} << false
        << true;
    QTest::newRow("a tap asks for no move") << false << Move::Started << QList<QPoint>{} << 0
                                            << QList<QPoint>{} << false << true;
  }
  void whoMoves() {
    QFETCH(bool, takeAtPress);
    QFETCH(Move, answer);
    QFETCH(QList<QPoint>, motions);
    QFETCH(int, starts);
    QFETCH(QList<QPoint>, byHand);
    QFETCH(bool, cancelled);
    QFETCH(bool, releaseTaken);
    MoveRecorder ws;
    ws.takeAtPress = takeAtPress;
    ws.answer = answer;
    Surface window;
    QList<QPoint> moved;
    int pressed = 0;
    auto* drag = new TDragHandle(&window, {.outerPos = [] { return kOuter; },
                                           .moveTo = [&](QPoint p) { moved << p; },
                                           .pressed = [&] { ++pressed; }});
    drag->Attach(&window);

    Send(&window, QEvent::MouseButtonPress, kPress, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(window.presses, 0);
    QCOMPARE(pressed, 1);
    QCOMPARE(ws.pressesAsked, 1);
    for (const QPoint& at : motions) Send(&window, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(ws.starts.size(), starts);
    for (const QPoint& from : ws.starts) QCOMPARE(from, kPress);
    QCOMPARE(moved, byHand);
    QCOMPARE(drag->Dragging(), !byHand.isEmpty());
    const QPoint end = motions.isEmpty() ? kPress : motions.last();
    Send(&window, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(window.releases, releaseTaken ? 0 : 1);
    QCOMPARE(ws.cancels, cancelled ? QList<QPoint>{kPress} : QList<QPoint>{});
    QVERIFY(!drag->Dragging());
    // A motion after the release moves nothing.
    Send(&window, QEvent::MouseMove, end + QPoint(30, 30), Qt::NoButton, Qt::NoButton);
    QCOMPARE(moved, byHand);
    QCOMPARE(ws.starts.size(), starts);
  }

  void onlyTheBareSurfaceDrags() {
    MoveRecorder ws;
    Surface window;
    auto* child = new QWidget(&window);
    child->setGeometry(0, 0, 40, 40);
    auto* drag = new TDragHandle(&window, {.outerPos = [] { return kOuter; },
                                           .moveTo = [](QPoint) {},
                                           .pressed = [] {}});
    drag->Attach(&window);
    window.resize(200, 100);
    // kPress lies on the child: the press is the child's, and no drag begins.
    Send(&window, QEvent::MouseButtonPress, kPress, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(window.presses, 1);
    QCOMPARE(ws.pressesAsked, 0);
    Send(&window, QEvent::MouseButtonPress, kOuter + QPoint(100, 60), Qt::LeftButton,
         Qt::LeftButton);
    QCOMPARE(window.presses, 1);
    QCOMPARE(ws.pressesAsked, 1);
    // Other buttons never drag.
    Send(&window, QEvent::MouseButtonPress, kOuter + QPoint(100, 60), Qt::RightButton,
         Qt::RightButton);
    QCOMPARE(window.presses, 2);
    QCOMPARE(ws.pressesAsked, 1);
  }
};

}  // namespace vorn::test

QTEST_MAIN(vorn::test::TestDragHandle)
#include "test_drag_handle.moc"
