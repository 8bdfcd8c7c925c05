// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <QPoint>
#include <QSize>
#include <QTimer>
#include <functional>
#include <optional>

#include "settings/form_util.h"

class QWidget;

namespace vorn {

// A window's outer (frame) geometry: the position and size the placement
// routines and the views ask for, kept through the window manager's
// re-framing after a title-bar change by a short fix-up timer.
class TOuterFrame : public IPlacementForm {
 public:
  struct Hooks {
    std::function<bool()> inTray;     // hidden in the tray: counts as minimized
    std::function<bool()> dragging;   // a move by hand ends the fix-up
    std::function<void()> remapping;  // just before the window is mapped anew
    std::function<void()> remapped;   // a moment after that
  };
  // The window manager's frame extents (left, top, right, bottom of the
  // title-bar frame); empty asks the window system.
  using Extents = std::function<QMargins()>;

  TOuterFrame(QWidget* window, Hooks hooks, Extents extents = {});

  // Extents of the frame around the window now: none without a title bar.
  QMargins FrameExtents() const;
  // Height the title bar adds to the window: the top frame extent less the
  // bottom one, as the window manager last reported them.
  int CaptionHeight() const;

  // place: also for a window that has no position yet.
  void ApplyOuterGeometry(QPoint outerPos, QSize outerSize, bool place = false);
  // Asks again for the geometry last asked for (after the window system
  // changed it on its own).
  void ApplyTarget();
  // Client area the title-bar frame goes around; none follows the outer size.
  std::optional<QSize> ClientTarget() const { return clientTarget_; }
  void SetClientTarget(std::optional<QSize> client) { clientTarget_ = client; }

  void StartFixup();
  void StopFixup() { fixup_.stop(); }
  // A drag begins: the fix-up ends, unless the window is being mapped anew.
  void EndFixupForDrag();
  // The place the window is meant to be: while a change is still being
  // settled, its target.
  QPoint SettledPos() const;

  // A title bar the window manager has not framed is framed by mapping the
  // window anew: watched after a title bar is shown, then withdrawn and mapped.
  void WatchReframe();
  void DropReframeWatch();
  void CancelReframe() { reframe_ = Reframe::None; }

  // IPlacementForm.
  bool GetFormPlacement(TWindowPlacement& placement) const override;
  bool GetApplicationPlacement(TWindowPlacement& placement) const override;
  int32_t Left() const override;
  int32_t Top() const override;
  int32_t Width() const override;
  int32_t Height() const override;
  void SetLeft(int32_t value) override;
  void SetTop(int32_t value) override;
  void SetWidth(int32_t value) override;
  void SetHeight(int32_t value) override;

 private:
  QWidget* window_;
  Hooks hooks_;
  Extents extents_;
  mutable QMargins lastDecorated_;  // frame extents the window manager last reported

  // Where positions are not reported: the outer top-left last asked for by
  // the placement routines, none before.
  std::optional<QPoint> askedPos_;
  // The outer geometry last asked for, re-applied once the window manager
  // has re-framed the window after a title-bar change.
  QPoint targetPos_;
  QSize targetSize_;
  std::optional<QSize> clientTarget_;
  QTimer fixup_;
  int fixupRounds_ = 0;
  enum class Reframe { None, Watch, Withdrawing };
  Reframe reframe_ = Reframe::None;
  int reframeWait_ = 0;

  bool TitleBarShown() const;
  // The outer top-left and rectangle the placement routines store.
  QPoint PlacedPos() const;
  TPlacementRect OuterRect() const;
  QMargins DecoratedExtents() const;
  void FixupStep();
};

}  // namespace vorn
