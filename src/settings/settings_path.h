#pragma once

#include <optional>
#include <string>

namespace vorn {

// The running executable's full path with its extension replaced by ".ini"
// (appended where the file name has none). Worked out at every call.
std::string SettingsFilePath();

// Tests point the settings at a file of their own; nullopt goes back to the
// executable's.
void SetSettingsPathOverride(std::optional<std::string> path);

// The extension rule alone: "/a/b/vorn" -> "/a/b/vorn.ini",
// "/a/b.d/vorn.bin" -> "/a/b.d/vorn.ini".
std::string ReplaceExtensionWithIni(const std::string& path);

}  // namespace vorn
