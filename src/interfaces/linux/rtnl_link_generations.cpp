// SPDX-License-Identifier: GPL-3.0-or-later
#include "interfaces/linux/rtnl_link_generations.h"

#include <algorithm>
#include <cstddef>

namespace vorn::rtnl {

namespace {
// Gives each interface index a number that stays the same between readings until the link behind
// it may be another. A reading goes through BeginReading, Heard for the notices, then Stamp. The
// first two only take entries out of known_; Stamp numbers the rows that have none and rebuilds
// known_ from the rows. Removals that must count twice wait in owed_ and owedAll_ for the next
// BeginReading.
bool ByIndex(const auto& a, const auto& b) {
  return a.index < b.index;
}
}  // namespace

uint32_t LinkGenerations::Fresh() {
  // After 4294967295 the first increment wraps to 0 and the second gives 1.
  if (++last_ == 0) ++last_;  // 0 means "not known"
  return last_;
}

void LinkGenerations::Forget(uint32_t index) {
  const auto it =
      std::lower_bound(known_.begin(), known_.end(), Entry{index, 0}, ByIndex<Entry, Entry>);
  if (it != known_.end() && it->index == index) known_.erase(it);
}

void LinkGenerations::BeginReading() {
  if (owedAll_) known_.clear();
  // Stamp has entered these indices again since they were heard. If index 5 was removed after the
  // counters and stamped 8, forgetting it here gives it a newer number in this reading too.
  for (uint32_t index : owed_) Forget(index);
  owed_.clear();
  owedAll_ = false;
}

void LinkGenerations::Heard(const LinkRemovals& removals, bool beforeCounters) {
  if (removals.unknown) {
    known_.clear();
    if (!beforeCounters) owedAll_ = true;
    return;
  }
  for (uint32_t index : removals.indices) {
    Forget(index);
    if (!beforeCounters) owed_.push_back(index);
  }
}

namespace {
uint32_t IndexOf(const MIB_IFROW& row) {
  return row.dwIndex;
}
uint32_t IndexOf(const KeptLink& link) {
  return link.index;
}
uint32_t& GenerationOf(MIB_IFROW& row) {
  return row.dwLinkGeneration;
}
uint32_t& GenerationOf(KeptLink& link) {
  return link.generation;
}
}  // namespace

template <typename Rows>
void LinkGenerations::StampRows(Rows& rows, bool watched) {
  if (!watched) {
    for (auto& row : rows) GenerationOf(row) = 0;
    // With no entries left, the next watched reading numbers every row afresh.
    known_.clear();
    return;
  }
  next_.clear();
  next_.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto& row = rows[i];
    const uint32_t index = IndexOf(row);
    // The dump walks the links in index order, so with the same links row i
    // is usually entry i; only otherwise is it searched for.
    const auto it =
        i < known_.size() && known_[i].index == index
            ? known_.begin() + static_cast<std::ptrdiff_t>(i)
            : std::lower_bound(known_.begin(), known_.end(), Entry{index, 0},
                               ByIndex<Entry, Entry>);
    const bool seen = it != known_.end() && it->index == index;
    GenerationOf(row) = seen ? it->generation : Fresh();
    next_.push_back({index, GenerationOf(row)});
  }
  // The binary searches here and in Forget need known_ ascending, whatever order the rows came in.
  if (!std::is_sorted(next_.begin(), next_.end(), ByIndex<Entry, Entry>))
    std::sort(next_.begin(), next_.end(), ByIndex<Entry, Entry>);
  known_.swap(next_);
}

void LinkGenerations::Stamp(TMIBIfArray& rows, bool watched) {
  StampRows(rows, watched);
}

void LinkGenerations::Stamp(std::vector<KeptLink>& links, bool watched) {
  StampRows(links, watched);
}

}  // namespace vorn::rtnl
