// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Network namespaces for the tests and benchmarks that read the kernel's own
// tables: made and removed with the ip tool, entered with setns(). Names are
// the caller's; a caller that puts its pid right after a fixed prefix lets a
// later run find and remove what a killed one left behind. All of it needs
// root.

#include <string>

namespace vorn::test {

// Runs cmd through the shell with its output discarded; returns its exit
// status, or -1 when it did not exit normally.
int RunQuiet(const std::string& cmd);

// Adds namespace name with lo up and links ifb links b1..b<links>, each with
// one address of its own (10.<i / 250>.<i % 250>.1/32), all in one ip -batch
// run. False if a step failed; the namespace may then exist and is the
// caller's to delete.
bool MakeIfbNamespace(const std::string& name, int links);

// Moves the calling thread into the named namespace.
bool EnterNamespace(const std::string& name);

void DeleteNamespace(const std::string& name);

// The calling thread's network namespace when made, to come back to after
// EnterNamespace: Return() moves the calling thread back into it.
class HomeNamespace {
 public:
  HomeNamespace();
  ~HomeNamespace();
  HomeNamespace(const HomeNamespace&) = delete;
  HomeNamespace& operator=(const HomeNamespace&) = delete;
  bool Valid() const { return fd_ >= 0; }
  bool Return() const;

 private:
  int fd_;
};

// Deletes the namespaces named prefix<pid> or prefix<pid>-... whose process
// is no longer running; those of a running process (another run in
// progress) and names of any other form stay.
void RemoveStaleNamespaces(const std::string& prefix);

}  // namespace vorn::test
