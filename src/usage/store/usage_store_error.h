// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>

namespace vorn::usage {

// Every failure of the usage database and its state folder: a one-line
// message meant for the user.
class UsageStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file is no SQLite database or a page of it is damaged.
class UsageStoreDamaged : public UsageStoreError {
 public:
  using UsageStoreError::UsageStoreError;
};

}  // namespace vorn::usage
