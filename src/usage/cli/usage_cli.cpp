// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/cli/usage_cli.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "usage/store/usage_store.h"

namespace vorn::usage {

namespace {

// Answers the usage command line by printing either a table of totals per interface or the stored
// rows as CSV or JSON. RunUsageCli deals with help first, lets Parse fill and check an Options,
// and only then opens the store in read mode and hands it to one printer. Results go to stdout and
// messages to stderr; the exit code is 0 for success, 1 for a store error and 2 for bad arguments.
constexpr const char* kHelp =
    "usage: vorn-usage --totals [--binary] [--month-start=N] [--db=PATH]\n"
    "       vorn-usage --export=csv|json [--from=YYYY-MM-DD] [--to=YYYY-MM-DD]\n"
    "                  [--resolution=minute|hour|day] [--db=PATH]\n"
    "       vorn-usage            (the window)\n"
    "--totals prints today, yesterday, this month and last month per interface\n"
    "(in / out); --month-start=N (1-28) starts the months on day N. --export\n"
    "prints the stored rows from the local day --from through the local day\n"
    "--to (times in UTC). PATH defaults to $XDG_STATE_HOME/vorn/usage.sqlite3.\n";

// Starts out holding the defaults, which Parse overwrites. An empty format means no export was
// asked for, and an unset from or to leaves that side of the range open.
struct Options {
  bool totals = false;
  std::string format;  // export: "csv" or "json"
  bool binary = false;
  int monthStart = 1;
  std::string db = DefaultDatabasePath();
  std::optional<int64_t> from, to;  // local midnights; to is the end of its day
  Tier tier = Tier::Day;
};

// "YYYY-MM-DD" as the local day's start, or nullopt.
std::optional<int64_t> ParseDate(const std::string& text, bool endOfDay) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // The extra %c catches leftovers that the length test lets through: "2026-1-23x" has ten
  // characters but fills four fields, so it is refused.
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
    return std::nullopt;
  if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = 12;  // noon: a day whose midnight is skipped still exists
  // Lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  const std::time_t noon = std::mktime(&tm);
  // mktime carries an impossible day into the next month: 2026-02-30 comes back as March 2, so
  // tm_mday no longer equals d.
  if (noon == -1 || tm.tm_mday != d) return std::nullopt;  // 2026-02-30
  const Period day = LocalDay(noon);
  return endOfDay ? day.toUtc : day.fromUtc;
}

// Options are taken left to right and a repeated one overwrites the earlier value. Combinations
// are checked after the loop, so the order of the arguments does not matter. On failure error
// holds the message and o may be partly filled.
bool Parse(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&](const char* prefix) -> std::optional<std::string> {
      const std::string p = prefix;
      if (a.rfind(p, 0) == 0) return a.substr(p.size());
      return std::nullopt;
    };
    if (a == "--totals") {
      o.totals = true;
    } else if (a == "--binary") {
      o.binary = true;
    } else if (auto v = value("--export=")) {
      if (*v != "csv" && *v != "json") return error = "--export takes csv or json", false;
      o.format = *v;
    } else if (auto v = value("--month-start=")) {
      char* end = nullptr;
      const long n = std::strtol(v->c_str(), &end, 10);
      // A nonzero *end means text after the number, as in "5x". The limit of 28 keeps to days that
      // every month has.
      if (v->empty() || *end || n < 1 || n > 28)
        return error = "--month-start takes a day from 1 to 28", false;
      o.monthStart = static_cast<int>(n);
    } else if (auto v = value("--db=")) {
      if (v->empty()) return error = "--db takes a path", false;
      o.db = *v;
    } else if (auto v = value("--from=")) {
      if (!(o.from = ParseDate(*v, false))) return error = "--from takes a date YYYY-MM-DD", false;
    } else if (auto v = value("--to=")) {
      if (!(o.to = ParseDate(*v, true))) return error = "--to takes a date YYYY-MM-DD", false;
    } else if (auto v = value("--resolution=")) {
      if (*v == "minute")
        o.tier = Tier::Minute;
      else if (*v == "hour")
        o.tier = Tier::Hour;
      else if (*v == "day")
        o.tier = Tier::Day;
      else
        return error = "--resolution takes minute, hour or day", false;
    } else {
      return error = "unknown argument " + a, false;
    }
  }
  // The two sides are equal when both modes are given or neither is, so this one test demands
  // exactly one of them.
  if (o.totals == !o.format.empty()) return error = "give --totals or --export=csv|json", false;
  if (o.totals && (o.from || o.to)) return error = "--from and --to go with --export", false;
  if (!o.totals && (o.binary || o.monthStart != 1))
    return error = "--binary and --month-start go with --totals", false;
  return true;
}

std::string IsoUtc(int64_t utc) {
  const std::time_t t = static_cast<std::time_t>(utc);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::string LocalDate(int64_t utc) {
  const std::time_t t = static_cast<std::time_t>(utc);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b".
std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void PrintTotals(const UsageStore& store, const Options& o) {
  // The clock is read once, so all four periods are worked out from the same moment even if
  // midnight passes meanwhile.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // The order must match heads below, since the columns are paired by position alone.
  const Period periods[] = {LocalDay(now, 0), LocalDay(now, -1), BillingMonth(now, o.monthStart, 0),
                            BillingMonth(now, o.monthStart, -1)};
  const char* heads[] = {"today", "yesterday", "this month", "last month"};
  const auto interfaces = store.Interfaces();
  std::vector<std::vector<std::string>> table;
  table.push_back({"interface", "kind", "known since"});
  for (const char* h : heads) table.back().push_back(std::string(h) + " (in / out)");
  for (const InterfaceInfo& i : interfaces) {
    std::vector<std::string> line{i.name, i.kind, LocalDate(i.firstUtc)};
    for (const Period& p : periods) {
      const Totals t = store.TotalsFor(i.id, p.fromUtc, p.toUtc);
      line.push_back(HumanBytes(t.rxBytes, o.binary) + " / " + HumanBytes(t.txBytes, o.binary));
    }
    table.push_back(std::move(line));
  }
  // Sized from the heading line, so each line must have as many cells: three for the interface and
  // one per period.
  std::vector<std::size_t> width(table.front().size(), 0);
  for (const auto& line : table)
    for (std::size_t c = 0; c < line.size(); ++c) width[c] = std::max(width[c], line[c].size());
  for (const auto& line : table) {
    std::string text;
    for (std::size_t c = 0; c < line.size(); ++c) {
      std::string cell = line[c];
      // Cells are padded to the column's widest plus two blanks; the last one is not, which keeps
      // trailing blanks out of the output.
      if (c + 1 < line.size()) cell.resize(width[c] + 2, ' ');
      text += cell;
    }
    std::printf("%s\n", text.c_str());
  }
  if (interfaces.empty()) std::printf("(nothing stored yet)\n");
}

void PrintExport(const UsageStore& store, const Options& o) {
  const auto interfaces = store.Interfaces();
  // Half the int64_t range stands for an open side: far beyond real times, yet with room left for
  // arithmetic on the bound.
  const auto rows =
      store.Rows(o.tier, o.from.value_or(INT64_MIN / 2), o.to.value_or(INT64_MAX / 2));
  const bool csv = o.format == "csv";
  if (csv)
    std::printf(
        "interface,mac,kind,start_utc,seconds,rx_bytes,tx_bytes,rx_peak_kbps,tx_peak_kbps\n");
  else
    std::printf("[");
  // Index into interfaces that only moves forward, walking both lists side by side. This relies on
  // interfaces and rows both being in ascending order of interface id; otherwise rows would be
  // dropped.
  std::size_t at = 0;
  bool firstRow = true;
  for (const UsageRow& r : rows) {
    while (at < interfaces.size() && interfaces[at].id < r.interfaceId) ++at;
    // A row whose interface is not in the list has no name to print and is skipped; firstRow stays
    // as it was, so no stray comma follows.
    if (at == interfaces.size() || interfaces[at].id != r.interfaceId) continue;
    const InterfaceInfo& i = interfaces[at];
    if (csv) {
      std::printf("%s,%s,%s,%s,%lld,%llu,%llu,%llu,%llu\n", CsvField(i.name).c_str(),
                  CsvField(i.mac).c_str(), CsvField(i.kind).c_str(), IsoUtc(r.startUtc).c_str(),
                  static_cast<long long>(r.seconds), static_cast<unsigned long long>(r.rxBytes),
                  static_cast<unsigned long long>(r.txBytes),
                  static_cast<unsigned long long>(r.rxPeakKbps),
                  static_cast<unsigned long long>(r.txPeakKbps));
    } else {
      // The separator goes before each object except the first, so none trails after the last.
      std::printf(
          "%s\n{\"interface\":%s,\"mac\":%s,\"kind\":%s,\"start_utc\":\"%s\",\"seconds\":%lld,"
          "\"rx_bytes\":%llu,\"tx_bytes\":%llu,\"rx_peak_kbps\":%llu,\"tx_peak_kbps\":%llu}",
          firstRow ? "" : ",", JsonString(i.name).c_str(), JsonString(i.mac).c_str(),
          JsonString(i.kind).c_str(), IsoUtc(r.startUtc).c_str(), static_cast<long long>(r.seconds),
          static_cast<unsigned long long>(r.rxBytes), static_cast<unsigned long long>(r.txBytes),
          static_cast<unsigned long long>(r.rxPeakKbps),
          static_cast<unsigned long long>(r.txPeakKbps));
    }
    firstRow = false;
  }
  // With no rows printed this completes "[]", still a valid JSON document.
  if (!csv) std::printf("%s]\n", firstRow ? "" : "\n");
}

}  // namespace

// Scales by 1000 or 1024 and rounds for display. Below one base the count is printed exactly,
// without decimals: 999 gives "999 B", and 1536 in binary gives "1.50 KiB".
std::string HumanBytes(uint64_t bytes, bool binary) {
  static const char* si[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  static const char* iec[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  const double base = binary ? 1024.0 : 1000.0;
  if (bytes < static_cast<uint64_t>(base)) return std::to_string(bytes) + " B";
  double v = static_cast<double>(bytes);
  int unit = 0;
  // The cap keeps unit inside the name tables; the largest uint64_t is about 18.4 EB, so the last
  // unit is enough.
  while (v >= base && unit < 6) {
    v /= base;
    ++unit;
  }
  // Three significant digits; a value that rounds up to the base is shown
  // in the next unit ("1.00 MB", not "1000 kB").
  const int decimals = v < 9.995 ? 2 : v < 99.95 ? 1 : 0;
  const double scale = std::pow(10.0, decimals);
  double shown = std::round(v * scale) / scale;
  int d = decimals;
  // 999600 bytes scale to 999.6 and round to 1000, which reaches the base, so they move up a unit
  // and print as "1.00 MB".
  if (shown >= base && unit < 6) {
    shown /= base;
    ++unit;
    d = 2;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.*f %s", d, shown, (binary ? iec : si)[unit]);
  return text;
}

int RunUsageCli(int argc, char** argv) {
  // Help is looked for in all arguments before any is parsed, so it works even beside an invalid
  // one.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
  }
  Options o;
  std::string error;
  if (!Parse(argc, argv, o, error)) {
    std::fprintf(stderr, "vorn-usage: %s (see --help)\n", error.c_str());
    return 2;
  }
  try {
    const auto store = UsageStore::Open(o.db, UsageStore::Mode::Read);
    // Parse has made sure that exactly one mode is set, so without totals there is a format to
    // export.
    if (o.totals)
      PrintTotals(*store, o);
    else
      PrintExport(*store, o);
  } catch (const UsageStoreError& e) {
    std::fprintf(stderr, "vorn-usage: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace vorn::usage
