// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace vorn {

// Show states as the placement routines store them.
inline constexpr int32_t SW_SHOWNORMAL = 1;
inline constexpr int32_t SW_SHOWMINIMIZED = 2;
inline constexpr int32_t SW_SHOWMAXIMIZED = 3;

// Keys and show-state words of a placement section.
inline constexpr const char* kLeftKey = "Left";
inline constexpr const char* kTopKey = "Top";
inline constexpr const char* kRightKey = "Right";
inline constexpr const char* kBottomKey = "Bottom";
inline constexpr const char* kFormStateKey = "Form State";
inline constexpr const char* kApplicationStateKey = "Application State";
// Their defaults are the window's own edges, and the two states are written
// only, so they have no rows of the settings keys' shape; the documentation
// is checked against this list.
inline constexpr const char* kPlacementKeys[] = {kLeftKey,   kTopKey,       kRightKey,
                                                 kBottomKey, kFormStateKey, kApplicationStateKey};

// "Normal", "Minimized" or "Maximized" for the three show states; nullptr
// for any other value, which is not stored.
const char* ShowStateWord(int32_t showCmd);

struct TPlacementRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TWindowPlacement {
  int32_t showCmd = SW_SHOWNORMAL;
  TPlacementRect rcNormalPosition;  // the restored-state rectangle
};

// What the placement routines need of a window. The main window implements
// it over its frame geometry; tests use a fake.
class IPlacementForm {
 public:
  virtual ~IPlacementForm() = default;

  // False when the window system cannot tell; nothing is then written.
  virtual bool GetFormPlacement(TWindowPlacement& placement) const = 0;
  virtual bool GetApplicationPlacement(TWindowPlacement& placement) const = 0;

  virtual int32_t Left() const = 0;
  virtual int32_t Top() const = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // Each takes effect on the window at once.
  virtual void SetLeft(int32_t value) = 0;
  virtual void SetTop(int32_t value) = 0;
  virtual void SetWidth(int32_t value) = 0;
  virtual void SetHeight(int32_t value) = 0;
};

// Writes Left, Top, Right, Bottom, Form State, Application State.
void SaveFormPlacement(const IPlacementForm& form, const std::string& section);

// Reads Left, Top, Right, Bottom and applies them; overflowing sums throw
// EVornError("Integer overflow") with the bounds set before kept.
void RestoreFormPlacement(IPlacementForm& form, const std::string& section);

}  // namespace vorn
