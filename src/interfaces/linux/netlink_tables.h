// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "interfaces/iphlpapi.h"
#include "interfaces/linux/rtnl_link_cache.h"
#include "interfaces/linux/rtnl_link_generations.h"
#include "interfaces/linux/rtnl_link_watch.h"
#include "interfaces/linux/rtnl_reply.h"  // TLinkCounters
#include "interfaces/table_source.h"

namespace vorn {

namespace rtnl {
class RtnlSocket;
enum class DumpResult;
}  // namespace rtnl

// The kernel's tables through rtnetlink (libmnl), in the network namespace
// the calling thread was in when the first call opened the socket. A fill
// joins a counters dump with a link dump; the links are kept while a watch
// socket hears no link notice. A truncated, malformed or refused reply
// answers ERROR_INVALID_DATA, no socket ERROR_NOT_SUPPORTED. The states and
// why: docs/netlink-reader.md.
class NetlinkTableSource final : public ITableSource {
 public:
  NetlinkTableSource();
  ~NetlinkTableSource() override;
  NetlinkTableSource(const NetlinkTableSource&) = delete;
  NetlinkTableSource& operator=(const NetlinkTableSource&) = delete;

  uint32_t GetIfTable(void* table, uint32_t* size, bool order) override;
  uint32_t GetIpAddrTable(void* table, uint32_t* size, bool order) override;
  uint32_t RefreshIfTable(void* table, uint32_t* size) override;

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
  rtnl::DumpResult ReadTable(bool* kept);
  rtnl::DumpResult ReadAddresses();
  uint32_t FillTable(bool kept, void* table, uint32_t* size, bool order);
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
  // The table the last fill wrote from the kept links, if that was the last
  // fill: a refresh of it writes only the counters.
  const void* refreshable_ = nullptr;
  uint64_t linkDumps_ = 0;
  uint64_t dumps_ = 0;
};

}  // namespace vorn
