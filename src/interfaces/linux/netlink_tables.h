#pragma once

#include <memory>

#include "interfaces/iphlpapi.h"
#include "interfaces/linux/rtnl_link_cache.h"
#include "interfaces/linux/rtnl_link_generations.h"
#include "interfaces/linux/rtnl_link_watch.h"
#include "interfaces/linux/rtnl_reply.h"
#include "interfaces/table_source.h"

namespace vorn {

namespace rtnl {
class RtnlSocket;
enum class DumpResult;
}

// The kernel's tables through rtnetlink (libmnl), in the network namespace
// the calling thread was in when the first call opened the socket.
//
// GetIfTable answers the size query (no buffer, or a size below 4 bytes)
// from the kept links (below) while they are known to be current, and
// otherwise from a stats-only RTM_GETSTATS dump that just counts the links. It fills
// the buffer from an RTM_GETSTATS dump of the 64-bit counters and an
// RTM_GETLINK dump without statistics, joined by interface index; a link
// found in only one of the two is left out. A kernel that refuses
// RTM_GETSTATS is read through one full RTM_GETLINK dump instead. If the
// table grew between the two calls the fill answers ERROR_INSUFFICIENT_BUFFER
// with the new size.
// The link part of the last link dump is kept and stands in for the next
// link dump while a second socket, subscribed to the kernel's link notices
// since before that dump, has heard nothing, and the counters dump names
// exactly the same links. Any notice, a lost notice (ENOBUFS), a failed
// dump or a different set of links means a fresh link dump. The counters
// are dumped afresh on every fill.
// Each filled row also carries the upper halves of its 64-bit counters and
// a link generation (iphlpapi.h): the notices are read before and after the
// counters dump, and a link whose RTM_DELLINK was heard, or any link while
// notices went unheard, gets a new generation, so that a link re-created
// with its old index or moved in keeping it is not taken for the old one.
// GetIpAddrTable reads one RTM_GETADDR dump (AF_INET) for either call.
// A reply that is truncated, malformed or refused answers ERROR_INVALID_DATA;
// no netlink socket at all answers ERROR_NOT_SUPPORTED.
class NetlinkTableSource final : public ITableSource {
 public:
  NetlinkTableSource();
  ~NetlinkTableSource() override;
  NetlinkTableSource(const NetlinkTableSource&) = delete;
  NetlinkTableSource& operator=(const NetlinkTableSource&) = delete;

  uint32_t GetIfTable(void* table, uint32_t* size, bool order) override;
  uint32_t GetIpAddrTable(void* table, uint32_t* size, bool order) override;

  // RTM_GETLINK dumps asked for so far (retries of an interrupted one not
  // counted): shows whether a fill used the kept links.
  uint64_t LinkDumps() const { return linkDumps_; }
  // Every dump asked of the kernel so far, of any kind, retries included.
  uint64_t Dumps() const { return dumps_; }

 private:
  // Inside, a reading ends in a DumpResult; only GetIfTable and
  // GetIpAddrTable turn it into their status codes.
  template <typename Restart, typename Parse>
  rtnl::DumpResult StatsDump(Restart restart, Parse parse);
  rtnl::DumpResult CountLinks(uint32_t& links);
  rtnl::DumpResult ReadLinks(uint32_t extMask);
  rtnl::DumpResult ReadTable(TMIBIfArray** kept);
  rtnl::DumpResult ReadAddresses();
  void ForgetLinks();
  void HearNotices(bool beforeCounters);

  std::unique_ptr<rtnl::RtnlSocket> socket_;
  // Kept between calls only so their storage is reused; every call refills them.
  TMIBIfArray links_;
  rtnl::TLinkCounters counters_;
  TMibIPAddrArray addresses_;
  rtnl::LinkWatch watch_;
  rtnl::LinkCache cache_;
  rtnl::LinkGenerations generations_;
  uint64_t linkDumps_ = 0;
  uint64_t dumps_ = 0;
};

}  // namespace vorn
