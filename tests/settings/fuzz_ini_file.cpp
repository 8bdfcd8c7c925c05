// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the input is a settings file. Checks the integer rule
// against a second, independent reading of it; that the file reader agrees
// with the text layer and never yields more than 2047 characters; and that a
// write changes nothing but the key's own value.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ini_file.h"
#include "settings/ini_text.h"

using namespace vorn;

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

bool AllOf(std::string_view s, int (*pred)(int)) {
  for (char c : s)
    if (!pred(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string_view StripZeros(std::string_view s) {
  while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
  return s;
}

// The integer rule once more, by validating the text's shape and leaving the
// conversion to the C library.
int32_t ReferenceInteger(std::string t, int32_t def) {
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = "$" + t.substr(2);
  std::string_view s = t;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  if (s.empty()) return def;
  if (s.front() == '$' || s.front() == 'x' || s.front() == 'X') {
    std::string_view digits = s.substr(1);
    if (digits.empty() || !AllOf(digits, isxdigit)) return def;
    digits = StripZeros(digits);
    if (digits.size() > 8) return def;
    return static_cast<int32_t>(
        static_cast<uint32_t>(std::strtoul(std::string(digits).c_str(), nullptr, 16)));
  }
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || !AllOf(s, isdigit)) return def;
  s = StripZeros(s);
  if (s.size() > 10) return def;
  long long v = std::strtoll(std::string(s).c_str(), nullptr, 10);
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return def;
  return static_cast<int32_t>(v);
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size() && lines.size() < 64; ++i)
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      lines.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  return lines;
}

std::string Trimmed(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// A write may change the key's value bytes, or add lines; it never touches
// a line break of the old text, so no other line changes.
void CheckWrite(std::string_view text, const std::string& section, const std::string& key,
                const std::string& value) {
  const std::optional<std::string> out = SetIniValue(text, section, key, value);
  const bool breaks = value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
  if (breaks || !IsSettingsText(text)) Check(!out, "an unstorable write was made");
  if (!out) return;
  const std::optional<std::string> back = FindIniValue(*out, section, key);
  Check(back && *back == Trimmed(value), "the written value does not read back");
  size_t p = 0;
  const size_t m = std::min(text.size(), out->size());
  while (p < m && text[p] == (*out)[p]) ++p;
  size_t s = 0;
  while (s < m - p && text[text.size() - 1 - s] == (*out)[out->size() - 1 - s]) ++s;
  const std::string_view removed = text.substr(p, text.size() - s - p);
  Check(removed.find_first_of("\r\n") == std::string_view::npos, "a write changed another line");
}

char g_tempName[] = "/tmp/fuzz_ini_file.XXXXXX";

std::string TempFile() {
  const int fd = mkstemp(g_tempName);
  if (fd >= 0) close(fd);
  std::atexit([] { unlink(g_tempName); });
  return g_tempName;
}

const struct {
  const char* section;
  const char* key;
  const char* value;
} kWrites[] = {
    {"General", "StayOnTop", "1"},         {"General", "NIC", "-2147483648"},
    {"Placement", "Left", "300"},          {"placement", "RIGHT", "712"},
    {"Placement", "Form State", "Normal"}, {"Placement", "Application State", "Minimized"},
    {"New Section", "Key", " padded "},    {"General", "NIC", ""},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static const std::string file = TempFile();
  static const int32_t kDef = 12345;

  // The integer rule on each line, on each value and on the whole input.
  for (const std::string& line : Lines(text))
    Check(ParseIniInteger(line, kDef) == ReferenceInteger(line, kDef), "integer rule (line)");
  Check(ParseIniInteger(text, -kDef) == ReferenceInteger(text, -kDef), "integer rule (input)");

  // The file reader: never more than 2047 characters, and the text layer's
  // value through the integer rule, or the default for no settings text.
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  TIniFile ini(file);
  const size_t n = sizeof kWrites / sizeof kWrites[0];
  for (const auto& w : kWrites) {
    const std::optional<std::string> v = FindIniValue(text, w.section, w.key);
    if (v) Check(ParseIniInteger(*v, kDef) == ReferenceInteger(*v, kDef), "integer rule (value)");
  }
  // Through the file: a few of the keys, picked by the input.
  for (size_t i = 0; i < 3; ++i) {
    const auto& w = kWrites[(size + i * 3) % n];
    const std::optional<std::string> v = FindIniValue(text, w.section, w.key);
    std::string expected = v ? *v : "<d>";
    if (expected.size() > kMaxValueLength) expected.resize(kMaxValueLength);
    const std::string got = ini.ReadString(w.section, w.key, "<d>");
    Check(got.size() <= kMaxValueLength, "read longer than 2047");
    Check(got == expected, "file read and text layer disagree");
    const int32_t integer = ini.ReadInteger(w.section, w.key, kDef);
    Check(integer == (v ? ParseIniInteger(expected, kDef) : kDef), "ReadInteger");
    if (i == 0) Check(ini.ReadBool(w.section, w.key, integer != 0) == (integer != 0), "ReadBool");
  }

  // Writes of the program's keys, and of names and a value taken from the
  // input itself.
  for (size_t i = 0; i < 3; ++i) {
    const auto& w = kWrites[(size / 3 + i * 5) % n];
    CheckWrite(text, w.section, w.key, w.value);
  }
  const std::vector<std::string> lines = Lines(text);
  if (lines.size() >= 3) CheckWrite(text, lines[0], lines[1], lines[2]);
  if (!lines.empty()) CheckWrite(text, "General", "NIC", lines.back());
  return 0;
}
