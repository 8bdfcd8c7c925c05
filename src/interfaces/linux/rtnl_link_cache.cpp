// SPDX-License-Identifier: GPL-3.0-or-later
#include "interfaces/linux/rtnl_link_cache.h"

#include <algorithm>

#include "interfaces/linux/rtnl_link_generations.h"

namespace vorn::rtnl {

// Keeps the rows of a link dump in one of two forms and joins them with counters read anew. Store
// picks the form, and compact_ then tells the other methods which vector to use. Reusable has to
// accept the new counters before the rows stand in for a dump; Stamp, WriteJoined and CopyRows do
// not test valid_ themselves. Dropping clears only that flag, so the storage stays until the next
// Store.
void LinkCache::Drop() {
  valid_ = false;
}

void LinkCache::Store(const TMIBIfArray& rows) {
  indices_.clear();
  indices_.reserve(rows.size());
  for (const auto& row : rows) indices_.push_back(row.dwIndex);
  // SameIndices compares position by position with ascending counters; the rows themselves keep
  // the dump's order.
  std::sort(indices_.begin(), indices_.end());
  compact_ = std::all_of(rows.begin(), rows.end(), KeepsAsLink);
  plain_ = compact_ || std::all_of(rows.begin(), rows.end(), PlainRow);
  // Only one form holds storage: the other is given back.
  if (compact_) {
    TMIBIfArray().swap(rows_);
    links_.clear();
    links_.reserve(rows.size());
    for (const auto& row : rows) links_.push_back(ToKeptLink(row));
  } else {
    std::vector<KeptLink>().swap(links_);
    rows_ = rows;
  }
  valid_ = true;
}

bool LinkCache::SameIndices(const TLinkCounters& counters) const {
  // Given both ends, std::equal also compares lengths: counters for 1, 2, 3 against indices 1, 2
  // are a mismatch, not a read past the end.
  return std::equal(counters.begin(), counters.end(), indices_.begin(), indices_.end(),
                    [](const LinkCounters& c, uint32_t index) { return c.index == index; });
}

bool LinkCache::Reusable(const TLinkCounters& counters) {
  if (!valid_) return false;
  if (!SameIndices(counters)) {
    Drop();
    return false;
  }
  return true;
}

void LinkCache::Stamp(LinkGenerations& generations, bool watched) {
  if (compact_)
    generations.Stamp(links_, watched);
  else
    generations.Stamp(rows_, watched);
}

uint32_t LinkCache::WriteJoined(const TLinkCounters& counters, void* table, uint32_t* size) const {
  return compact_ ? WriteJoinedTable(links_, counters, table, size)
                  : WriteJoinedTable(rows_, counters, table, size, plain_);
}

bool LinkCache::RefreshJoined(const TLinkCounters& counters, void* table, uint32_t size) const {
  if (!valid_) return false;
  return compact_ ? RefreshJoinedTable(links_, counters, table, size)
                  : RefreshJoinedTable(rows_, counters, table, size);
}

void LinkCache::CopyRows(TMIBIfArray& rows) const {
  if (!compact_) {
    rows = rows_;
    return;
  }
  rows.clear();
  rows.reserve(links_.size());
  for (const auto& link : links_) rows.push_back(FromKeptLink(link));
}

}  // namespace vorn::rtnl
