// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace vorn {

// Where the settings file is, worked out at every call. Beside the running
// executable, its path with the extension replaced by ".ini" (appended where
// the file name has none), when the user can create files in that folder or
// can write that file; otherwise the per-user file below.
std::string SettingsFilePath();

// The per-user settings file: $XDG_CONFIG_HOME/vorn/<name>.ini, with
// $HOME/.config (or the account's home) where that variable is unset or not
// absolute; <name>.ini is the file name the rule gives beside the executable.
std::string PerUserSettingsPath();

// The file beside the running executable, whether or not it is the one used.
std::string BesideSettingsPath();

// Opens the per-user settings file's folder (O_RDONLY | O_DIRECTORY) and
// answers its descriptor, or -1 with errno set. Its parent ($XDG_CONFIG_HOME
// or ~/.config) may be a folder others write to, so the folder itself is
// taken only where nobody else could have chosen it: a folder of the
// runner's, reached directly or through a symbolic link that is the runner's
// or the parent's owner's (EACCES otherwise). With create, a missing folder
// is made (mode 0700), and its missing parents with it.
int OpenPerUserFolder(bool create);

// Creates the missing folders of path, each with mode 0700. False when one
// cannot be made.
bool MakePrivateFolders(const std::string& path);

// Tests point the settings at a file of their own; nullopt goes back to the
// executable's.
void SetSettingsPathOverride(std::optional<std::string> path);

// The extension rule alone: "/a/b/vorn" -> "/a/b/vorn.ini",
// "/a/b.d/vorn.bin" -> "/a/b.d/vorn.ini".
std::string ReplaceExtensionWithIni(const std::string& path);

}  // namespace vorn
