// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/nested_loops.h"

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace vorn {

namespace {

// The main loop is the first exec(); tests run without one.
constexpr int kMainLoopLevel = 1;

// A loop that no close ends (one the code runs for itself) is waited for
// at this pace rather than by spinning.
constexpr int kRetryMs = 10;

void EndOpenLoops() {
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
}

void Attempt(const QPointer<QObject>& context, const std::function<void()>& work, bool first) {
  if (!context) return;
  if (!InsideNestedLoop()) {
    work();
    return;
  }
  EndOpenLoops();
  // The first retry as soon as the loops just told to end have returned;
  // the later ones paced.
  QTimer::singleShot(first ? 0 : kRetryMs, context,
                     [context, work] { Attempt(context, work, false); });
}

}  // namespace

bool InsideNestedLoop() {
  return QApplication::activePopupWidget() || QApplication::activeModalWidget() ||
         QThread::currentThread()->loopLevel() > kMainLoopLevel;
}

void RunWhenUnwound(QObject* context, std::function<void()> work) {
  Attempt(QPointer<QObject>(context), work, true);
}

}  // namespace vorn
