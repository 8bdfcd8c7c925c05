// SPDX-License-Identifier: GPL-3.0-or-later
#include "interfaces/linux/netlink_tables.h"

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include "interfaces/linux/rtnl_reply.h"
#include "interfaces/linux/rtnl_rows.h"
#include "interfaces/linux/rtnl_socket.h"
#include "interfaces/table_buffer.h"

namespace vorn {

namespace {

// A dump the kernel flags as inconsistent (links or addresses changed while
// it ran) is taken again; this many attempts in all.
constexpr int kDumpAttempts = 3;

using rtnl::DumpResult;

template <typename Attempt>
DumpResult WithRetry(Attempt attempt) {
  DumpResult r = attempt();
  for (int n = 1; r == DumpResult::Interrupted && n < kDumpAttempts; ++n) r = attempt();
  return r;
}

// The table calls' answer for how the reading ended.
uint32_t TableStatus(DumpResult r) {
  switch (r) {
    case DumpResult::Done:
      return NO_ERROR;
    case DumpResult::NoSocket:
      return ERROR_NOT_SUPPORTED;
    case DumpResult::Failed:
    case DumpResult::Interrupted:
    case DumpResult::Refused:
      break;
  }
  return ERROR_INVALID_DATA;
}

}  // namespace

NetlinkTableSource::NetlinkTableSource() : socket_(std::make_unique<rtnl::RtnlSocket>()) {}
NetlinkTableSource::~NetlinkTableSource() = default;

// One RTM_GETSTATS dump of the 64-bit link counters alone, each attempt
// starting with restart(). Refused: a kernel without RTM_GETSTATS.
template <typename Restart, typename Parse>
DumpResult NetlinkTableSource::StatsDump(Restart restart, Parse parse) {
  if_stats_msg request{};
  request.family = AF_UNSPEC;
  request.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
  return WithRetry([&] {
    restart();
    ++dumps_;
    return socket_->Dump(RTM_GETSTATS, &request, sizeof request,
                         [&](const void* data, std::size_t len, rtnl::ReplyFilter from) {
                           return parse(data, len, from);
                         });
  });
}

DumpResult NetlinkTableSource::CountLinks(uint32_t& links) {
  // While the watch has heard nothing the kept links are the table the fill
  // will give, so they answer the count without a dump. What is heard here
  // comes before the fill's counters are asked for.
  if (watch_.IsOpen()) HearNotices(true);
  if (cache_.Valid()) {
    links = static_cast<uint32_t>(cache_.Size());
    return DumpResult::Done;
  }
  const DumpResult counted =
      StatsDump([&] { links = 0; },
                [&](const void* data, std::size_t len, rtnl::ReplyFilter from) {
                  return rtnl::ParseStatsCountReply(data, len, from, links);
                });
  if (counted != DumpResult::Refused) return counted;
  const DumpResult fallback = ReadLinks(0);
  links = static_cast<uint32_t>(links_.size());
  return fallback;
}

DumpResult NetlinkTableSource::ReadLinks(uint32_t extMask) {
  ifinfomsg request{};
  request.ifi_family = AF_UNSPEC;
  ++linkDumps_;
  return WithRetry([&] {
    links_.clear();
    ++dumps_;
    return socket_->Dump(
        RTM_GETLINK, &request, sizeof request,
        [&](const void* data, std::size_t len, rtnl::ReplyFilter from) {
          return rtnl::ParseLinkReply(data, len, from, links_);
        },
        extMask);
  });
}

// Both sockets start over together, so they stay in one namespace.
void NetlinkTableSource::ForgetLinks() {
  cache_.Drop();
  watch_.Close();
}

void NetlinkTableSource::HearNotices(bool beforeCounters) {
  rtnl::LinkRemovals removals;
  cache_.Hear(watch_.Drain(&removals));
  generations_.Heard(removals, beforeCounters);
}

// The counters first, then the links without statistics: the full link
// dump spends much of its kernel time on per-link statistics (the IPv6 ones
// above all) that the rows never use. Older kernels (6.18 among them) still
// put IFLA_STATS64 into the filtered dump and newer ones leave it out;
// either way the counters dump's figures are the ones kept. A link made
// between the two dumps has no counters yet and waits for the next call.
// The link dump is skipped while the kept links are known to be current;
// *kept is then set and they are stamped with this reading's generations,
// and the counters are put in as they are written out, so the kept rows are
// written once, into the caller's buffer.
DumpResult NetlinkTableSource::ReadTable(bool* kept) {
  *kept = false;
  generations_.BeginReading();
  if (watch_.IsOpen())
    HearNotices(true);
  else if (watch_.Open())
    generations_.Unheard(true);
  const DumpResult counted =
      StatsDump([&] { counters_.clear(); },
                [&](const void* data, std::size_t len, rtnl::ReplyFilter from) {
                  return rtnl::ParseStatsReply(data, len, from, counters_);
                });
  if (counted != DumpResult::Done) ForgetLinks();
  if (counted == DumpResult::Refused) return ReadLinks(0);  // the counters then come with the links
  if (counted != DumpResult::Done) return counted;
  rtnl::SortCounters(counters_);  // what the cache and both joins take

  if (watch_.IsOpen()) HearNotices(false);
  if (cache_.Reusable(counters_)) {
    cache_.Stamp(generations_, watch_.IsOpen());
    *kept = true;
    return DumpResult::Done;
  }
  // Subscribed before the dump is asked for, so no change it misses can go
  // unheard.
  if (!watch_.IsOpen() && watch_.Open()) generations_.Unheard(false);
  if (const DumpResult read = ReadLinks(RTEXT_FILTER_SKIP_STATS); read != DumpResult::Done) {
    ForgetLinks();
    return read;
  }
  if (!rtnl::MergeCounters(links_, counters_)) {
    links_.clear();
    ForgetLinks();
    return DumpResult::Failed;
  }
  // Kept after the join: a link the counters leave out is not among the kept
  // links either, so the next counters dump still names exactly them.
  if (watch_.IsOpen()) cache_.Store(links_);
  generations_.Stamp(links_, watch_.IsOpen());
  return DumpResult::Done;
}

DumpResult NetlinkTableSource::ReadAddresses() {
  ifaddrmsg request{};
  request.ifa_family = AF_INET;
  return WithRetry([&] {
    addresses_.clear();
    ++dumps_;
    return socket_->Dump(RTM_GETADDR, &request, sizeof request,
                         [&](const void* data, std::size_t len, rtnl::ReplyFilter from) {
                           return rtnl::ParseAddrReply(data, len, from, addresses_);
                         });
  });
}

uint32_t NetlinkTableSource::GetIfTable(void* table, uint32_t* size, bool order) {
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  if (table == nullptr || *size < kTableHeaderSize) {
    uint32_t links = 0;
    if (const DumpResult counted = CountLinks(links); counted != DumpResult::Done)
      return TableStatus(counted);
    const uint32_t needed = TableBytes(links, sizeof(MIB_IFROW));
    if (needed == 0) return ERROR_INVALID_DATA;
    *size = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  refreshable_ = nullptr;
  bool kept = false;
  if (const DumpResult read = ReadTable(&kept); read != DumpResult::Done) return TableStatus(read);
  return FillTable(kept, table, size, order);
}

uint32_t NetlinkTableSource::RefreshIfTable(void* table, uint32_t* size) {
  if (size == nullptr || table == nullptr || table != refreshable_ || *size < kTableHeaderSize)
    return GetIfTable(table, size, false);
  // Set only by a fill from the kept links and cleared by every other fill:
  // while the links are still kept, the table holds their rows.
  refreshable_ = nullptr;
  bool kept = false;
  if (const DumpResult read = ReadTable(&kept); read != DumpResult::Done) return TableStatus(read);
  if (kept && cache_.RefreshJoined(counters_, table, *size)) {
    refreshable_ = table;
    return NO_ERROR;
  }
  // Not the table it was: written whole.
  return FillTable(kept, table, size, false);
}

uint32_t NetlinkTableSource::FillTable(bool kept, void* table, uint32_t* size, bool order) {
  if (kept && !order) {
    const uint32_t status = cache_.WriteJoined(counters_, table, size);
    if (status == ERROR_INVALID_DATA) ForgetLinks();
    if (status == NO_ERROR) refreshable_ = table;
    return status;
  }
  if (kept) {
    // Sorted output is not the steady path: join a copy, then sort it.
    cache_.CopyRows(links_);
    if (!rtnl::MergeCounters(links_, counters_)) {
      ForgetLinks();
      return ERROR_INVALID_DATA;
    }
  }
  if (order) OrderInterfaceRows(links_);
  const uint32_t status = WriteTable(links_.data(), links_.size(), sizeof(MIB_IFROW), table, size);
  // While the links are kept this copy is needed again only after a change,
  // so its storage goes back rather than staying resident beside them.
  if (cache_.Valid()) TMIBIfArray().swap(links_);
  return status;
}

uint32_t NetlinkTableSource::GetIpAddrTable(void* table, uint32_t* size, bool order) {
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  if (const DumpResult read = ReadAddresses(); read != DumpResult::Done) return TableStatus(read);
  if (order) OrderAddressRows(addresses_);
  return WriteTable(addresses_.data(), addresses_.size(), sizeof(MIB_IPADDRROW), table, size);
}

}  // namespace vorn
