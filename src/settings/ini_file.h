// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vorn {

// The settings file, one key per call: each call opens the file, reads or
// writes one key and lets it go again. Section and key names are
// case-insensitive. A write reaches the file at once and replaces it
// atomically; a refused write throws EVornError("Unable to write to <path>").
// The write works inside the settings file's folder, opened once, and never
// writes through a link that someone else could have chosen; see
// ini_file.cpp. The new file is always the runner's.
// A file that is no settings file (not text, over 1 MiB, unreadable) reads
// as all defaults and is never overwritten: writes to it are refused too.
class TIniFile {
 public:
  explicit TIniFile(std::string fileName);

  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  // The raw text (up to 2047 characters), or def when the key is missing.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;

  void WriteBool(const std::string& section, const std::string& key, bool value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

 private:
  std::string fileName_;
};

// The integer rule of the settings file: leading blanks; an optional sign and
// decimal digits; or "$" (from "0x"/"0X"), "x" or "X" and up to 32 bits of
// hexadecimal. Anything else gives def.
int32_t ParseIniInteger(const std::string& text, int32_t def);

// A temporary file of a killed writer (".<name>.XXXXXX", the runner's) is
// removed by the next successful write once it is this old.
inline constexpr long kLeftoverAgeSeconds = 60;

// Test seam: called at each step of every write, so tests can change the
// file system between the steps.
enum class IniWriteStep { FolderOpened, TargetChecked, TempWritten, BeforeRename };
void SetIniWriteHook(std::function<void(IniWriteStep)> hook);

}  // namespace vorn
