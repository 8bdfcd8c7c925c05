// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/form_util.h"

#include "common/checked_int.h"
#include "settings/ini_file.h"
#include "settings/settings_path.h"

namespace vorn {

// Stores a window's bounds and show states in one section of the settings file and later applies
// the bounds again. Saving writes the four edges, while restoring turns them back into a position
// and a size. The state words are written but not read back by the restore.
const char* ShowStateWord(int32_t showCmd) {
  switch (showCmd) {
    case SW_SHOWNORMAL:
      return "Normal";
    case SW_SHOWMINIMIZED:
      return "Minimized";
    case SW_SHOWMAXIMIZED:
      return "Maximized";
    default:
      return nullptr;
  }
}

void SaveFormPlacement(const IPlacementForm& form, const std::string& section) {
  TIniFile ini(SettingsFilePath());
  TWindowPlacement placement;
  if (form.GetFormPlacement(placement)) {
    const TPlacementRect& r = placement.rcNormalPosition;
    // Each write replaces the file on its own, so one that throws leaves the earlier keys already
    // changed.
    ini.WriteInteger(section, kLeftKey, r.Left);
    ini.WriteInteger(section, kTopKey, r.Top);
    ini.WriteInteger(section, kRightKey, r.Right);
    ini.WriteInteger(section, kBottomKey, r.Bottom);
    // An unlisted state writes nothing, so a word stored earlier stays.
    if (const char* word = ShowStateWord(placement.showCmd))
      ini.WriteString(section, kFormStateKey, word);
  }
  if (form.GetApplicationPlacement(placement)) {
    if (const char* word = ShowStateWord(placement.showCmd))
      ini.WriteString(section, kApplicationStateKey, word);
  }
}

void RestoreFormPlacement(IPlacementForm& form, const std::string& section) {
  TIniFile ini(SettingsFilePath());
  form.SetLeft(ini.ReadInteger(section, kLeftKey, form.Left()));
  form.SetTop(ini.ReadInteger(section, kTopKey, form.Top()));
  // The defaults come from the edges just applied, so a file holding only
  // Left and Top moves the window and keeps its size.
  const int32_t right = ini.ReadInteger(section, kRightKey, CheckedAdd(form.Left(), form.Width()));
  // Left 100 and Right 500 give a width of 400.
  form.SetWidth(CheckedSub(right, form.Left()));
  const int32_t bottom =
      ini.ReadInteger(section, kBottomKey, CheckedAdd(form.Top(), form.Height()));
  form.SetHeight(CheckedSub(bottom, form.Top()));
}

}  // namespace vorn
