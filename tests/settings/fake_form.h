// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A window for the placement routines: geometry in plain fields, the show
// states and normal rectangle it reports, and a log of every bounds change.

#include <optional>
#include <string>
#include <vector>

#include "settings/form_util.h"

namespace vorn::test {

struct FakeForm : IPlacementForm {
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t formShowCmd = SW_SHOWNORMAL, appShowCmd = SW_SHOWNORMAL;
  bool formPlacementOk = true, appPlacementOk = true;
  // The restored-state rectangle while minimized or maximized; by default
  // the current bounds.
  std::optional<TPlacementRect> normalRect;
  // Like a window manager keeping windows on screen: smaller left edges
  // are raised to this.
  std::optional<int32_t> minLeft;

  mutable int formPlacementCalls = 0, appPlacementCalls = 0;
  std::vector<std::string> log;

  FakeForm() = default;
  FakeForm(int32_t l, int32_t t, int32_t w, int32_t h) : left(l), top(t), width(w), height(h) {}

  bool GetFormPlacement(TWindowPlacement& p) const override {
    ++formPlacementCalls;
    if (!formPlacementOk) return false;
    p.showCmd = formShowCmd;
    p.rcNormalPosition =
        normalRect ? *normalRect : TPlacementRect{left, top, left + width, top + height};
    return true;
  }
  bool GetApplicationPlacement(TWindowPlacement& p) const override {
    ++appPlacementCalls;
    if (!appPlacementOk) return false;
    p.showCmd = appShowCmd;
    p.rcNormalPosition = TPlacementRect{};
    return true;
  }
  int32_t Left() const override { return left; }
  int32_t Top() const override { return top; }
  int32_t Width() const override { return width; }
  int32_t Height() const override { return height; }
  void Note(char what, int32_t v) {
    std::string entry(1, what);
    entry.append(std::to_string(v));
    log.push_back(std::move(entry));
  }
  void SetLeft(int32_t v) override {
    left = (minLeft && v < *minLeft) ? *minLeft : v;
    Note('L', v);
  }
  void SetTop(int32_t v) override {
    top = v;
    Note('T', v);
  }
  void SetWidth(int32_t v) override {
    width = v;
    Note('W', v);
  }
  void SetHeight(int32_t v) override {
    height = v;
    Note('H', v);
  }
};

}  // namespace vorn::test
