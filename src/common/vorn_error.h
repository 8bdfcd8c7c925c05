// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace vorn {

// A failure that carries the text the user sees in the error box.
// Detail says why, for a report where no box is shown (standard error).
class EVornError : public std::runtime_error {
 public:
  explicit EVornError(const std::string& message, std::string detail = {})
      : std::runtime_error(message), detail_(std::move(detail)) {}
  const std::string& Detail() const { return detail_; }

 private:
  std::string detail_;
};

inline constexpr const char* kIntegerOverflow = "Integer overflow";
inline constexpr const char* kRangeCheckError = "Range check error";

}  // namespace vorn
