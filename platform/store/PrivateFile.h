#pragma once

#include <filesystem>

namespace orvale::platform {

// Creates `file` empty with mode 0600 when nothing is at that path yet, so that a database made
// there (and the journal files SQLite gives the same mode) is private from the start. Returns 0,
// or the errno of a failed creation. Nothing that exists is opened: closing any descriptor of a
// database file drops every lock this process holds on it through SQLite, and another process's
// last close would then delete the write-ahead log under the connections still open here.
int createPrivateFileIfMissing(const std::filesystem::path& file);

}  // namespace orvale::platform
