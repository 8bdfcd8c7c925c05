// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Counts the paint events an object receives, to tell whether a change
// repainted a widget.

#include <QEvent>
#include <QObject>

namespace vorn::test {

class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QObject* watched) { watched->installEventFilter(this); }
  int Count() const { return count_; }
  void Reset() { count_ = 0; }

  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count_;
    return false;
  }

 private:
  int count_ = 0;
};

}  // namespace vorn::test
