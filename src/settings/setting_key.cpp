// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/setting_key.h"

#include <charconv>
#include <type_traits>

namespace vorn {

namespace {

// Turns typed settings into stored text and back through the bool, integer and string calls of
// TIniFile. The text methods share TextOf, and ReadText goes through Read first, so it shows the
// value after any fallback to def. Nothing is kept here: the ini object passed in holds the
// values.
template <typename T>
std::string TextOf(T value) {
  if constexpr (std::is_same_v<T, bool>)
    return value ? "1" : "0";
  else
    return std::to_string(value);
}

}  // namespace

bool TSettingRow::Stored(const TIniFile& ini, const std::string& inSection) const {
  // No value holds a line break: the default comes back only for a missing key.
  return ini.ReadString(inSection, name, "\n") != "\n";
}

template <typename T>
T TSettingKey<T>::Read(const TIniFile& ini, const std::string& inSection) const {
  T value = def;
  if constexpr (std::is_same_v<T, bool>) {
    value = ini.ReadBool(inSection, name, def);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    value = ini.ReadInteger(inSection, name, def);
  } else {
    // The default goes in as text, so a missing key parses back to def. The whole text must be one
    // number: "12x" stops early, while an empty or out-of-range text sets ec, and each gives def.
    const std::string text = ini.ReadString(inSection, name, TextOf(def));
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) value = def;
  }
  return !accepts || accepts(value) ? value : def;
}

template <typename T>
void TSettingKey<T>::Write(TIniFile& ini, const std::string& inSection, T value) const {
  if constexpr (std::is_same_v<T, bool>)
    ini.WriteBool(inSection, name, value);
  else if constexpr (std::is_same_v<T, int32_t>)
    ini.WriteInteger(inSection, name, value);
  else
    ini.WriteString(inSection, name, TextOf(value));
}

template <typename T>
std::string TSettingKey<T>::DefaultText() const {
  return TextOf(def);
}

template <typename T>
std::string TSettingKey<T>::ExampleText() const {
  return TextOf(example);
}

template <typename T>
std::string TSettingKey<T>::ReadText(const TIniFile& ini, const std::string& inSection) const {
  return TextOf(Read(ini, inSection));
}

template <typename T>
void TSettingKey<T>::WriteExample(TIniFile& ini, const std::string& inSection) const {
  Write(ini, inSection, example);
}

// The member bodies live in this source, so another T needs a line here as well as its extern line
// in the header, or its users fail to link.
template class TSettingKey<bool>;
template class TSettingKey<int32_t>;
template class TSettingKey<int64_t>;
template class TSettingKey<uint64_t>;

}  // namespace vorn
