// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The settings file as text, without any file access: what a read finds in
// it and how a write changes it. TIniFile adds the file around it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// A bigger file is not a settings file; reading it gives the defaults.
inline constexpr size_t kMaxSettingsFileSize = 1u << 20;
// A read yields at most this many characters of a value.
inline constexpr size_t kMaxValueLength = 2047;

// False for bytes that cannot be a settings file (a NUL byte, over the cap).
bool IsSettingsText(std::string_view text);

// The value of section/key as stored (names case-insensitive; of duplicate
// keys the last counts), or nullopt when the key is missing or the text is no
// settings text. Not truncated.
std::optional<std::string> FindIniValue(std::string_view text, const std::string& section,
                                        const std::string& key);

// text with section/key set to value. Only the key's value changes; a missing
// key is added after the last line of its section, a missing section at the
// end; every other byte stays. nullopt when the names or value cannot be
// stored as given, or the file's layout would not read the new value back.
std::optional<std::string> SetIniValue(std::string_view text, const std::string& section,
                                       const std::string& key, const std::string& value);

}  // namespace vorn
