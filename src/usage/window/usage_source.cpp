// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/window/usage_source.h"

namespace vorn::usage {

// Turns stored kind text into the enum, groups kinds, and gives tiers a length in seconds; the
// text match is exact, so "Physical" with a capital reads as Virtual.
InterfaceKind KindFromText(const std::string& text) {
  if (text == "physical") return InterfaceKind::Physical;
  if (text == "wireless") return InterfaceKind::Wireless;
  if (text == "loopback") return InterfaceKind::Loopback;
  return InterfaceKind::Virtual;
}

bool IsVirtualKind(InterfaceKind kind) {
  return kind == InterfaceKind::Loopback || kind == InterfaceKind::Virtual;
}

int64_t NominalSeconds(Tier tier) {
  switch (tier) {
    case Tier::Minute:
      return 60;
    case Tier::Hour:
      return 3600;
    case Tier::Day:
      return 86400;
  }
  // Reached only by a value outside the three cases, which then counts as a minute.
  return 60;
}

}  // namespace vorn::usage
