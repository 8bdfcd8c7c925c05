#include "monitor/accounting.h"

#include <array>
#include <charconv>
#include <unordered_map>

#include "interfaces/iphelper.h"
#include "monitor/rate_figures.h"

namespace vorn {

TStatArr AdapterStats;
int32_t SelectedNIC = 0;

namespace {

void ResetRecord(TStatRec& rec, const MIB_IFROW& row) {
  rec = TStatRec{};
  rec.PrevIn = row.dwInOctets;
  rec.PrevOut = row.dwOutOctets;
  rec.IfIndex = row.dwIndex;
}

// Unsigned 32-bit subtraction: a counter that wrapped still gives the bytes
// that moved since the previous reading.
void Advance(TStatRec& rec, const MIB_IFROW& row) {
  rec.DeltaIn = row.dwInOctets - rec.PrevIn;
  rec.SumIn += rec.DeltaIn;
  if (rec.DeltaIn != 0) ++rec.CountIn;
  rec.PrevIn = row.dwInOctets;

  rec.DeltaOut = row.dwOutOctets - rec.PrevOut;
  rec.SumOut += rec.DeltaOut;
  if (rec.DeltaOut != 0) ++rec.CountOut;
  rec.PrevOut = row.dwOutOctets;

  if (rec.DeltaIn > rec.PeakIn) rec.PeakIn = rec.DeltaIn;
  if (rec.DeltaOut > rec.PeakOut) rec.PeakOut = rec.DeltaOut;
}

// The six figures of a row as numbers, in column order 3 to 8; kNoFigure
// stands for "  --  ".
constexpr uint64_t kNoFigure = UINT64_MAX;
constexpr int kFigures = 6;
using TFigures = std::array<uint64_t, kFigures>;

TFigures FiguresOf(const TStatRec& rec) {
  return {RateKbps(rec.DeltaIn),
          RateKbps(rec.PeakIn),
          rec.CountIn == 0 ? kNoFigure : AverageKbps(rec.SumIn, rec.CountIn),
          RateKbps(rec.DeltaOut),
          RateKbps(rec.PeakOut),
          rec.CountOut == 0 ? kNoFigure : AverageKbps(rec.SumOut, rec.CountOut)};
}

// What the update passes last wrote into each figure cell of one display,
// so that a pass formats and writes only the cells whose figure changed.
// An initialisation pass forgets it: its rows' figure cells hold whatever
// they held before, and the next update pass writes all of them.
struct TShownFigures {
  const IAdapterDisplay* display = nullptr;
  std::vector<TFigures> rows;  // index: record; kNotShown where not written yet

  static constexpr TFigures kNotShown = {kNoFigure - 1, kNoFigure - 1, kNoFigure - 1,
                                         kNoFigure - 1, kNoFigure - 1, kNoFigure - 1};

  void Forget(const IAdapterDisplay& on, std::size_t records) {
    display = &on;
    rows.assign(records, kNotShown);
  }
  TFigures& For(const IAdapterDisplay& on, std::size_t record) {
    if (display != &on || rows.size() != AdapterStats.size()) Forget(on, AdapterStats.size());
    return rows[record];
  }
};

TShownFigures g_shown;

// Reused text buffers: a steady pass allocates nothing for its texts.
std::string g_text;

// The decimal text of a figure, or "  --  ", with an optional trailing space.
const std::string& FigureText(uint64_t figure, bool space = false) {
  if (figure == kNoFigure) {
    g_text.assign(kNoAverage);
  } else {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, figure).ptr;
    g_text.assign(digits, end);
  }
  if (space) g_text += ' ';
  return g_text;
}

void WriteFigures(IAdapterDisplay& display, const TFigures& figures, TFigures& shown,
                  int32_t gridRow) {
  for (int f = 0; f < kFigures; ++f) {
    if (figures[f] == shown[f]) continue;
    display.SetCell(colKbpsIn + f, gridRow, FigureText(figures[f]));
    shown[f] = figures[f];
  }
}

// The labels carry the cells' texts with a space after them, an average not
// yet taken "  --  " alone; the texts are made from the same figures as the
// cells rather than read back from the display.
void WriteCompact(IAdapterDisplay& display, const TFigures& figures) {
  enum { kIn = 0, kPeakIn, kAvgIn, kOut, kPeakOut, kAvgOut };
  display.SetLabel(TLabelId::CurrentIn, FigureText(figures[kIn], true));
  display.SetLabel(TLabelId::PeakIn, FigureText(figures[kPeakIn], true));
  display.SetLabel(TLabelId::AvgIn, FigureText(figures[kAvgIn], figures[kAvgIn] != kNoFigure));
  display.SetGaugeMax(TGaugeId::In, static_cast<int32_t>(figures[kPeakIn]));
  display.SetGaugeProgress(TGaugeId::In, static_cast<int32_t>(figures[kIn]));

  display.SetLabel(TLabelId::CurrentOut, FigureText(figures[kOut], true));
  display.SetLabel(TLabelId::PeakOut, FigureText(figures[kPeakOut], true));
  display.SetLabel(TLabelId::AvgOut, FigureText(figures[kAvgOut], figures[kAvgOut] != kNoFigure));
  display.SetGaugeMax(TGaugeId::Out, static_cast<int32_t>(figures[kPeakOut]));
  display.SetGaugeProgress(TGaugeId::Out, static_cast<int32_t>(figures[kOut]));
}

}  // namespace

std::string AdapterName(const MIB_IFROW& row) {
  uint32_t len = row.dwDescrLen;
  if (len <= 1) return {};
  len = len - 1;
  if (len > MAXLEN_IFDESCR) len = MAXLEN_IFDESCR;
  const auto* b = row.bDescr;
  uint32_t first = 0, last = len;
  while (first < last && b[first] <= 32) ++first;
  while (last > first && b[last - 1] <= 32) --last;
  return std::string(reinterpret_cast<const char*>(b + first), last - first);
}

std::string LookupAdapterAddressIn(const TMibIPAddrArray& addresses, uint32_t ifIndex) {
  for (const auto& a : addresses)
    if (a.dwIndex == ifIndex) return FormatIPv4Address(a.dwAddr);
  return kAddressNotFound;
}

std::string LookupAdapterAddress(uint32_t ifIndex) {
  return LookupAdapterAddressIn(FetchAddressTable(), ifIndex);
}

void InitAdapterRows(IAdapterDisplay& display, std::span<const MIB_IFROW> table) {
  const auto n = static_cast<int32_t>(table.size());
  if (n == 0) return;
  display.SetRowCount(n + 1);
  AdapterStats.resize(table.size());
  g_shown.Forget(display, AdapterStats.size());

  // One address snapshot serves every row; the lowest address of each
  // interface is the first one met in the ascending table.
  const TMibIPAddrArray addresses = FetchAddressTable();
  std::unordered_map<uint32_t, uint32_t> lowest;
  lowest.reserve(addresses.size());
  for (const auto& a : addresses) lowest.try_emplace(a.dwIndex, a.dwAddr);

  for (int32_t i = 0; i < n; ++i) {
    const MIB_IFROW& row = table[i];
    ResetRecord(AdapterStats[i], row);
    display.SetCell(colAdapter, i + 1, AdapterName(row));
    display.SetCell(colMAC, i + 1, FormatPhysAddress(row.bPhysAddr, row.dwPhysAddrLen));
    const auto it = lowest.find(row.dwIndex);
    display.SetCell(colIP, i + 1,
                    it == lowest.end() ? std::string(kAddressNotFound)
                                       : FormatIPv4Address(it->second));
  }
}

void UpdateAdapterRows(IAdapterDisplay& display, std::span<const MIB_IFROW> table) {
  // Each record follows its own interface. With an unchanged table row i is
  // record i's row; only when that fails is the table indexed.
  std::unordered_map<uint32_t, const MIB_IFROW*> byIndex;
  for (std::size_t i = 0; i < AdapterStats.size(); ++i) {
    TStatRec& rec = AdapterStats[i];
    const MIB_IFROW* row = nullptr;
    if (i < table.size() && table[i].dwIndex == rec.IfIndex) {
      row = &table[i];
    } else {
      if (byIndex.empty())
        for (const auto& r : table) byIndex.try_emplace(r.dwIndex, &r);
      const auto it = byIndex.find(rec.IfIndex);
      if (it != byIndex.end()) row = it->second;
    }
    if (!row) continue;  // interface gone: record and grid row stay as they were

    Advance(rec, *row);
    const auto gridRow = static_cast<int32_t>(i + 1);
    const TFigures figures = FiguresOf(rec);
    WriteFigures(display, figures, g_shown.For(display, i), gridRow);
    if (SelectedNIC == gridRow) WriteCompact(display, figures);
  }
}

void RefreshAdapters(IAdapterDisplay& display, bool initialise) {
  // Kept from pass to pass: its buffer is the table, read in place.
  static TIfTableReader reader;
  const std::span<const MIB_IFROW> table = reader.Fetch();
  if (initialise)
    InitAdapterRows(display, table);
  else
    UpdateAdapterRows(display, table);
}

void RestartStatistics(IAdapterDisplay& display, const std::function<void()>& beforeUpdate) {
  RefreshAdapters(display, true);
  if (beforeUpdate) beforeUpdate();
  RefreshAdapters(display, false);
}

}  // namespace vorn
