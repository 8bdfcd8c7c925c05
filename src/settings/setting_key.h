// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One key of a settings file: its section and stored name, its default, and
// how its text reads and is written. A file's keys are one list of rows
//   ROW(handle, type, section, stored name, default, example, accepts)
// from which VORN_SETTING_HANDLE declares each handle and VORN_SETTING_ENTRY
// lists them in the file's table; the documentation and the tests walk that
// table, so a new key is one row there.

#include <cstdint>
#include <string>

#include "settings/ini_file.h"

namespace vorn {

// What every key shares, with its values as stored text, for the tables.
class TSettingRow {
 public:
  // nullptr where each interface has a section of its own.
  const char* section;
  const char* name;

  // The stored text of the default and of an example value other than it.
  virtual std::string DefaultText() const = 0;
  virtual std::string ExampleText() const = 0;
  // The value a read gives, as it would be stored.
  virtual std::string ReadText(const TIniFile& ini, const std::string& section) const = 0;
  virtual void WriteExample(TIniFile& ini, const std::string& section) const = 0;

  // True when the key is in the file, whatever its value.
  bool Stored(const TIniFile& ini, const std::string& inSection) const;
  bool Stored(const TIniFile& ini) const { return Stored(ini, section); }

 protected:
  constexpr TSettingRow(const char* section, const char* name) : section(section), name(name) {}
  ~TSettingRow() = default;
};

// T is bool ("1"/"0", read by the integer rule, nonzero true), int32_t (the
// integer rule of ParseIniInteger) or int64_t/uint64_t (decimal text only).
// A value that does not read, or that accepts refuses, gives def.
template <typename T>
class TSettingKey final : public TSettingRow {
 public:
  constexpr TSettingKey(const char* section, const char* name, T def, T example,
                        bool (*accepts)(T) = nullptr)
      : TSettingRow(section, name), def(def), example(example), accepts(accepts) {}

  T def;
  T example;
  bool (*accepts)(T);

  // The overloads without a section are for keys of a fixed one.
  T Read(const TIniFile& ini, const std::string& inSection) const;
  T Read(const TIniFile& ini) const { return Read(ini, section); }
  void Write(TIniFile& ini, const std::string& inSection, T value) const;
  void Write(TIniFile& ini, T value) const { Write(ini, section, value); }

  std::string DefaultText() const override;
  std::string ExampleText() const override;
  std::string ReadText(const TIniFile& ini, const std::string& inSection) const override;
  void WriteExample(TIniFile& ini, const std::string& inSection) const override;
};

extern template class TSettingKey<bool>;
extern template class TSettingKey<int32_t>;
extern template class TSettingKey<int64_t>;
extern template class TSettingKey<uint64_t>;

}  // namespace vorn

#define VORN_SETTING_HANDLE(handle, type, section, name, def, example, accepts) \
  inline constexpr ::vorn::TSettingKey<type> handle{section, name, def, example, accepts};
#define VORN_SETTING_ENTRY(handle, ...) &handle,
