// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ini_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

// SimpleIni is used header-only here, on plain bytes: the settings file is
// ANSI text and its names are compared ASCII case-insensitively.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace vorn {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsNewLine(char c) {
  return c == '\r' || c == '\n';
}
bool IsCommentStart(char c) {
  return c == ';' || c == '#';
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One line of the file as the reader sees it. The scan follows SimpleIni's
// own line grammar, so that an edit lands on the line the reader takes.
struct Item {
  bool header = false;
  bool lost = false;         // under a broken header: in no section we write
  std::string_view section;  // for a key: the section it belongs to
  std::string_view key;
  size_t valueBegin = 0, valueEnd = 0;  // value bytes, blanks trimmed
  size_t lineEnd = 0;                   // the line break (or end) after it
};

std::vector<Item> Scan(std::string_view t) {
  std::vector<Item> items;
  std::string_view section;
  bool lost = false;
  size_t p = t.substr(0, 3) == kUtf8Bom ? 3 : 0;
  const size_t n = t.size();
  auto toLineEnd = [&] {
    while (p < n && !IsNewLine(t[p])) ++p;
  };
  while (p < n) {
    while (p < n && IsSpace(t[p])) ++p;
    if (p >= n) break;
    if (IsCommentStart(t[p])) {
      toLineEnd();
      continue;
    }
    if (t[p] == '[') {
      ++p;
      while (p < n && IsSpace(t[p])) ++p;  // the reader skips line breaks here too
      const size_t begin = p;
      while (p < n && t[p] != ']' && !IsNewLine(t[p])) ++p;
      if (p >= n || t[p] != ']') {
        // SimpleIni has already taken this text as the section name, which
        // then runs past the line break: the keys that follow belong to a
        // section no name of ours can match.
        lost = true;
        continue;
      }
      size_t end = p;
      while (end > begin && IsSpace(t[end - 1])) --end;
      ++p;
      toLineEnd();
      section = t.substr(begin, end - begin);
      lost = false;
      Item h;
      h.header = true;
      h.section = section;
      h.lineEnd = p;
      items.push_back(h);
      continue;
    }
    const size_t keyBegin = p;
    while (p < n && t[p] != '=' && !IsNewLine(t[p])) ++p;
    if (p >= n || t[p] != '=') continue;
    if (p == keyBegin) {
      toLineEnd();
      continue;
    }
    size_t keyEnd = p;
    while (keyEnd > keyBegin && IsSpace(t[keyEnd - 1])) --keyEnd;
    ++p;
    while (p < n && IsBlank(t[p])) ++p;
    const size_t valueBegin = p;
    toLineEnd();
    size_t valueEnd = p;
    while (valueEnd > valueBegin && IsSpace(t[valueEnd - 1])) --valueEnd;
    Item e;
    e.lost = lost;
    e.section = section;
    e.key = t.substr(keyBegin, keyEnd - keyBegin);
    e.valueBegin = valueBegin;
    e.valueEnd = valueEnd;
    e.lineEnd = p;
    items.push_back(e);
  }
  return items;
}

// A name that reads back as itself from a line of its own.
bool IsStorableName(std::string_view name, bool isSection) {
  if (name.empty() || IsSpace(name.front()) || IsSpace(name.back())) return false;
  for (char c : name)
    if (c == '\0' || IsNewLine(c)) return false;
  if (isSection) return name.find(']') == std::string_view::npos;
  return name.find('=') == std::string_view::npos && !IsCommentStart(name.front()) &&
         name.front() != '[';
}

bool IsStorableValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) { return c == '\0' || IsNewLine(c); });
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The line break used by the file: that of its first line, else "\n".
std::string_view LineBreakOf(std::string_view t) {
  const size_t p = t.find_first_of("\r\n");
  if (p == std::string_view::npos) return "\n";
  if (t[p] == '\r') return (p + 1 < t.size() && t[p + 1] == '\n') ? "\r\n" : "\r";
  return "\n";
}

bool Load(CSimpleIniA& ini, std::string_view text) {
  return ini.LoadData(text.data(), text.size()) >= 0;
}

// Every key of `before` but section/key reads the same in `after`, no key
// appeared or vanished but that one, and that one reads `value`.
bool OnlyThatKeyChanged(std::string_view before, std::string_view after, const std::string& section,
                        const std::string& key, std::string_view value) {
  CSimpleIniA a, b;
  if (!Load(a, before) || !Load(b, after)) return false;
  const char* v = b.GetValue(section.c_str(), key.c_str(), nullptr);
  if (!v || std::string_view(v) != value) return false;
  auto count = [](const CSimpleIniA& ini) {
    size_t total = 0;
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const auto& s : sections) total += ini.GetSectionSize(s.pItem);
    return total;
  };
  const bool existed = a.GetValue(section.c_str(), key.c_str(), nullptr) != nullptr;
  if (count(b) != count(a) + (existed ? 0 : 1)) return false;
  CSimpleIniA::TNamesDepend sections;
  a.GetAllSections(sections);
  for (const auto& s : sections) {
    CSimpleIniA::TNamesDepend keys;
    a.GetAllKeys(s.pItem, keys);
    for (const auto& k : keys) {
      if (SameName(s.pItem, section) && SameName(k.pItem, key)) continue;
      const char* old = a.GetValue(s.pItem, k.pItem, nullptr);
      const char* now = b.GetValue(s.pItem, k.pItem, nullptr);
      if (!old || !now || std::strcmp(old, now) != 0) return false;
    }
  }
  return true;
}

}  // namespace

bool IsSettingsText(std::string_view text) {
  return text.size() <= kMaxSettingsFileSize && text.find('\0') == std::string_view::npos;
}

std::optional<std::string> FindIniValue(std::string_view text, const std::string& section,
                                        const std::string& key) {
  if (!IsSettingsText(text)) return std::nullopt;
  CSimpleIniA ini;
  if (!Load(ini, text)) return std::nullopt;
  const char* v = ini.GetValue(section.c_str(), key.c_str(), nullptr);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> SetIniValue(std::string_view text, const std::string& section,
                                       const std::string& key, const std::string& value) {
  if (!IsSettingsText(text) || !IsStorableName(section, true) || !IsStorableName(key, false) ||
      !IsStorableValue(value))
    return std::nullopt;

  const std::vector<Item> items = Scan(text);
  const Item* last = nullptr;           // the key's line, the last one counts
  const Item* lastInSection = nullptr;  // the last line of the section
  for (const Item& it : items) {
    if (it.lost || !SameName(it.section, section)) continue;
    lastInSection = &it;
    if (!it.header && SameName(it.key, key)) last = &it;
  }

  std::string out;
  if (last) {
    out.reserve(text.size() + value.size());
    out.append(text.substr(0, last->valueBegin)).append(value).append(text.substr(last->valueEnd));
  } else if (lastInSection) {
    const size_t at = lastInSection->lineEnd;
    out.reserve(text.size() + key.size() + value.size() + 3);
    out.append(text.substr(0, at)).append(LineBreakOf(text)).append(key).append("=").append(value);
    out.append(text.substr(at));
  } else {
    const std::string_view br = LineBreakOf(text);
    out.reserve(text.size() + section.size() + key.size() + value.size() + 8);
    out.append(text);
    if (!out.empty() && !IsNewLine(out.back())) out.append(br);
    out.append("[").append(section).append("]").append(br);
    out.append(key).append("=").append(value).append(br);
  }
  if (!IsSettingsText(out) || !OnlyThatKeyChanged(text, out, section, key, TrimSpace(value)))
    return std::nullopt;
  return out;
}

}  // namespace vorn
