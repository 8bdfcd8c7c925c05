// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test seams as scoped objects: each one replaces a process-wide seam for as
// long as it lives and puts the default back when it goes, so a test that
// returns early (a failed QVERIFY) leaves nothing pointing at its locals.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "interfaces/startup_interface.h"
#include "interfaces/table_source.h"
#include "settings/ini_file.h"
#include "settings/settings_path.h"

#ifdef QT_WIDGETS_LIB
#include "components/tastrayicon.h"
#include "components/tkurl2.h"
#include "desktop/window_system_choice.h"
#endif

namespace vorn::test {

class ScopedOverride {
 public:
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 protected:
  ScopedOverride() = default;
  ~ScopedOverride() = default;
};

// The settings file is this one; afterwards the executable's again.
class ScopedSettingsPath : ScopedOverride {
 public:
  explicit ScopedSettingsPath(std::string path) { SetSettingsPathOverride(std::move(path)); }
  ~ScopedSettingsPath() { SetSettingsPathOverride(std::nullopt); }
};

// Called at each step of every settings write; afterwards no hook.
class ScopedIniWriteHook : ScopedOverride {
 public:
  explicit ScopedIniWriteHook(std::function<void(IniWriteStep)> hook) {
    SetIniWriteHook(std::move(hook));
  }
  ~ScopedIniWriteHook() { SetIniWriteHook({}); }
};

// Routes, links and addresses of a first start come from here; afterwards
// from the kernel.
class ScopedNetworkFacts : ScopedOverride {
 public:
  explicit ScopedNetworkFacts(std::function<NetworkFacts()> source) {
    SetNetworkFactsSource(std::move(source));
  }
  ~ScopedNetworkFacts() { SetNetworkFactsSource({}); }
};

// The interface tables come from this source (not owned); afterwards from
// the kernel.
class ScopedTableSource : ScopedOverride {
 public:
  explicit ScopedTableSource(ITableSource& source) { SetTableSource(&source); }
  ~ScopedTableSource() { SetTableSource(nullptr); }
};

#ifdef QT_WIDGETS_LIB
// Whether an XEmbed tray runs is this probe's answer; afterwards Qt's.
class ScopedTrayHostProbe : ScopedOverride {
 public:
  explicit ScopedTrayHostProbe(std::function<bool()> probe) {
    TASTrayIcon::SetTrayHostProbe(std::move(probe));
  }
  ~ScopedTrayHostProbe() { TASTrayIcon::SetTrayHostProbe({}); }
};

// Tray icons made meanwhile take this path; afterwards Qt chooses again.
class ScopedTrayPath : ScopedOverride {
 public:
  explicit ScopedTrayPath(TASTrayIcon::TrayPath path) { TASTrayIcon::SetPathOverride(path); }
  ~ScopedTrayPath() { TASTrayIcon::SetPathOverride(std::nullopt); }
};

// Links are opened by this opener (an empty one: the desktop's); afterwards
// by the one before.
class ScopedUrlOpener : ScopedOverride {
 public:
  explicit ScopedUrlOpener(TKURL2::UrlOpener opener)
      : previous_(TKURL2::SetUrlOpener(std::move(opener))) {}
  ~ScopedUrlOpener() { TKURL2::SetUrlOpener(std::move(previous_)); }

 private:
  TKURL2::UrlOpener previous_;
};

// The windows' window system is this fake: it answers as the one chosen,
// except where an answer is given here; afterwards the chosen one again.
class ScopedWindowSystem : ScopedOverride, public IWindowSystem {
 public:
  struct Answers {
    std::optional<bool> positionsReported;
  };
  explicit ScopedWindowSystem(Answers answers) : chosen_(WindowSystem()), answers_(answers) {
    SetWindowSystemOverride(this);
  }
  ~ScopedWindowSystem() override { SetWindowSystemOverride(nullptr); }

  bool PositionsReported() const override {
    return answers_.positionsReported.value_or(chosen_.PositionsReported());
  }
  std::optional<QPoint> ServerPosition(QWidget* window) const override {
    return chosen_.ServerPosition(window);
  }
  bool StartMoveAtPress(QWidget* window) override { return chosen_.StartMoveAtPress(window); }
  Move StartMove(QWidget* window, QPoint pressPos) override {
    return chosen_.StartMove(window, pressPos);
  }
  void CancelMove(QWidget* window, QPoint pressPos) override {
    chosen_.CancelMove(window, pressPos);
  }
  void SetAbove(QWidget* window, bool above) override { chosen_.SetAbove(window, above); }
  void SetSkipTaskbar(QWidget* window, bool skip) override { chosen_.SetSkipTaskbar(window, skip); }
  void ClearIconicHint(QWidget* window) override { chosen_.ClearIconicHint(window); }
  bool Reframes() const override { return chosen_.Reframes(); }
  void Withdraw(QWidget* window) override { chosen_.Withdraw(window); }
  bool Withdrawn(QWidget* window) const override { return chosen_.Withdrawn(window); }
  void MapAgain(QWidget* window) override { chosen_.MapAgain(window); }

 private:
  IWindowSystem& chosen_;
  Answers answers_;
};
#endif

}  // namespace vorn::test
