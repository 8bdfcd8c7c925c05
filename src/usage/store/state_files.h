// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The state folder and the files in it, made and checked so that nothing
// another user chose is followed: no symbolic links, nothing owned by
// someone else, nothing others may write.

#include <string>

namespace vorn::usage {

// Creates the missing folders of folder with mode 0700, then checks the
// last one: a real folder (not a link), the caller's, writable by nobody
// else. Throws UsageStoreError with a one-line reason.
void PrepareStateFolder(const std::string& folder);

// Checks folder without creating anything; throws as above.
void CheckStateFolder(const std::string& folder);

// Whether path exists (as anything, links not followed). A file there must
// be a regular file of the caller's, not a link: otherwise throws. Its
// mode is narrowed to 0600 when writable is set.
bool CheckDatabaseFile(const std::string& path, bool writable);

// Creates path empty with mode 0600, failing if anything is there already.
void CreateDatabaseFile(const std::string& path);

// "<path>.corrupt-<utc>" (with -2, -3, ... while taken); path and its -wal
// and -shm files are renamed to it, never copied over. Answers the new name.
std::string MoveAside(const std::string& path, long long utc);

// The folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& path);

}  // namespace vorn::usage
