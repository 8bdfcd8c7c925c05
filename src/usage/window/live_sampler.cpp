// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/window/live_sampler.h"

#include <algorithm>
#include <cstring>

#include "interfaces/linux/link_identity.h"
#include "usage/store/link_address.h"

namespace vorn::usage {

namespace {

uint64_t In64(const MIB_IFROW& r) {
  if (r.dwCounterFlags & kCounters64) return (uint64_t{r.dwInOctetsHigh} << 32) | r.dwInOctets;
  return r.dwInOctets;
}
uint64_t Out64(const MIB_IFROW& r) {
  if (r.dwCounterFlags & kCounters64) return (uint64_t{r.dwOutOctetsHigh} << 32) | r.dwOutOctets;
  return r.dwOutOctets;
}

// 32-bit counters wrap; 64-bit ones that fall started again.
uint64_t Delta(uint64_t now, uint64_t before, bool wide) {
  if (now >= before) return now - before;
  if (!wide && before <= UINT32_MAX) return (uint64_t{1} << 32) - before + now;
  return now;
}

// The row's name where it lies: a read finds its link without a copy.
std::string_view NameOf(const MIB_IFROW& row) {
  const std::size_t n = std::min<std::size_t>(row.dwDescrLen, MAXLEN_IFDESCR);
  const void* end = std::memchr(row.bDescr, 0, n);
  const std::size_t len =
      end ? static_cast<std::size_t>(static_cast<const uint8_t*>(end) - row.bDescr) : n;
  return {reinterpret_cast<const char*>(row.bDescr), len};
}

}  // namespace

std::string RowName(const MIB_IFROW& row) {
  return std::string(NameOf(row));
}

LiveSampler::LiveSampler()
    : identify_([reader = std::shared_ptr<LinkIdentityReader>()](
                    const MIB_IFROW& row, std::string_view name) mutable {
        if (!reader) reader = std::make_shared<LinkIdentityReader>();
        return StoredAddress(row, reader->Read(row.dwIndex, name));
      }) {}

LiveSampler::LiveSampler(Identify identify) : identify_(std::move(identify)) {}

LiveSampler::~LiveSampler() = default;

void LiveSampler::Sample(int64_t nowUtc) {
  const auto rows = reader_.Fetch();
  Add(nowUtc, rows.data(), rows.size());
}

void LiveSampler::Add(int64_t nowUtc, const MIB_IFROW* rows, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const MIB_IFROW& r = rows[i];
    const uint64_t rx = In64(r), tx = Out64(r);
    const bool wide = r.dwCounterFlags & kCounters64;
    const std::string_view name = NameOf(r);
    auto it = links_.find(name);
    const bool fresh = it == links_.end();
    if (fresh) it = links_.emplace(std::string(name), Link{}).first;
    Link& l = it->second;
    if (fresh || r.dwLinkGeneration != l.generation) {
      std::string mac = identify_(r, name);
      // Another interface behind the name: what was read belongs to the one before.
      if (!fresh && mac != l.mac) l.samples.clear();
      l.mac = std::move(mac);
    }
    // A link unseen for longer (gone, the window stalled) leaves a gap: its
    // bytes of that time are not known second by second.
    if (!fresh && nowUtc >= l.lastUtc && nowUtc - l.lastUtc <= kLongestSample) {
      uint64_t drx = 0, dtx = 0;
      if (r.dwLinkGeneration == l.generation) {
        drx = Delta(rx, l.rx, wide);
        dtx = Delta(tx, l.tx, wide);
      } else {
        // Another link behind the name: its counters count from now on.
        drx = rx;
        dtx = tx;
      }
      if (nowUtc == l.lastUtc) {
        if (!l.samples.empty() && l.samples.back().endUtc == nowUtc) {
          l.samples.back().rxBytes += drx;
          l.samples.back().txBytes += dtx;
        }
      } else {
        l.samples.push_back({l.lastUtc, nowUtc, drx, dtx});
      }
    }
    l.generation = r.dwLinkGeneration;
    l.rx = rx;
    l.tx = tx;
    l.lastUtc = std::max(l.lastUtc, nowUtc);
    while (!l.samples.empty() && l.samples.front().endUtc < nowUtc - kKeepSeconds)
      l.samples.pop_front();
  }
}

std::vector<LiveSample> LiveSampler::Samples(const std::string& name,
                                             const std::string& mac) const {
  const auto it = links_.find(name);
  if (it == links_.end() || it->second.mac != mac) return {};
  return {it->second.samples.begin(), it->second.samples.end()};
}

}  // namespace vorn::usage
