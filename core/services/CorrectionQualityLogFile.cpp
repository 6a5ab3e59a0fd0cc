/*
 * Edits a log of entries on disk that several processes share. add and review each hand a small
 * edit to modify, which takes the lock, decodes the file, applies the edit, sorts, trims and
 * writes the whole list back before letting go. read takes no lock and relies on the file being
 * replaced whole. Failures come back as text in the Result or through an out parameter.
 */
#include "core/services/CorrectionQualityLogFile.h"

#include "platform/store/Containers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_set>

namespace orvale {

namespace fs = std::filesystem;

namespace {

// Holds an exclusive flock for as long as the object lives. When opening or locking fails, fd_
// stays -1 and error_ says why, so the caller must test locked() before touching the log.
class LockFile {
public:
  explicit LockFile(const fs::path& path) {
    // An flock belongs to the open file description, so a copy inherited by an exec'd program
    // would keep the lock held after this one is closed; O_CLOEXEC prevents that.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = std::strerror(errno);
      return;
    }
    // Blocks until the other holder lets go. A signal can interrupt the wait with EINTR, which
    // only means trying again.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        // Read before close, which may change errno.
        error_ = std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~LockFile() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  bool locked() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

private:
  int fd_ = -1;
  std::string error_;
};

// A missing file counts as an empty log. nullopt means the bytes could not be read or decoded, and
// that is what makes modify set the file aside.
std::optional<std::vector<CorrectionQualityEntry>> decode(const fs::path& file, bool& missing, std::string& error) {
  missing = false;
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    missing = true;
    return std::vector<CorrectionQualityEntry>{};
  }
  auto bytes = platform::readFileBytes(file);
  if (!bytes) {
    error = "the file could not be read";
    return std::nullopt;
  }
  try {
    return CorrectionQualityEntry::decodeFile(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

fs::path asidePath(const fs::path& file) {
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string stem = file.stem().string();
  // A rename would replace an existing target, so a taken name gets a counter: first no suffix,
  // then -1, -2 and so on until one is free.
  for (int n = 0;; ++n) {
    fs::path candidate = file.parent_path() / (stem + ".corrupt-" + std::to_string(millis) +
                                               (n ? "-" + std::to_string(n) : std::string()) + ".json");
    std::error_code ec;
    if (!fs::exists(candidate, ec)) return candidate;
  }
}

}  // namespace

// log.json is locked through log.json.lock. The log cannot carry the lock itself, since each save
// renames a new file over it and a waiter would end up locking the old one.
fs::path CorrectionQualityLogFile::lockPath() const {
  fs::path lock = file_;
  lock += ".lock";
  return lock;
}

std::vector<CorrectionQualityEntry> CorrectionQualityLogFile::read(std::string* error) const {
  bool missing = false;
  std::string why;
  auto entries = decode(file_, missing, why);
  if (!entries) {
    if (error) *error = why;
    return {};
  }
  return std::move(*entries);
}

CorrectionQualityLogFile::Result CorrectionQualityLogFile::modify(
    const std::function<void(std::vector<CorrectionQualityEntry>&)>& change) const {
  Result result;
  // Held until modify returns, which makes the read, the edit and the write one step.
  LockFile lock(lockPath());
  if (!lock.locked()) {
    result.saveError = "the log could not be locked: " + lock.error();
    return result;
  }
  bool missing = false;
  std::string why;
  auto stored = decode(file_, missing, why);
  if (!stored) {
    result.loadError = why;
    // Keep what could not be read for a person to look at; start the log afresh.
    std::error_code ec;
    fs::rename(file_, asidePath(file_), ec);
    if (ec) {
      // Nothing is written in this case, since going on would overwrite the unreadable file.
      result.saveError = "the unreadable log could not be set aside: " + ec.message();
      return result;
    }
    stored.emplace();
  }
  std::vector<CorrectionQualityEntry> entries = std::move(*stored);
  // The review writes newest first; the log is kept oldest first.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
  if (change) change(entries);
  // The edit may append out of order, and the trim below cuts from the front, so the sort has to
  // come first. With 502 entries, end() - 500 is index 2 and the two oldest go.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
  if (entries.size() > maxEntries)
    entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(maxEntries));
  try {
    platform::writeFileAtomically(file_, CorrectionQualityEntry::encodeFile(entries));
    result.saved = true;
  } catch (const std::exception& e) {
    result.saveError = e.what();
  }
  // Filled in even when the write failed; saved tells whether the file holds these entries.
  result.entries = std::move(entries);
  return result;
}

CorrectionQualityLogFile::Result CorrectionQualityLogFile::add(const std::vector<CorrectionQualityEntry>& entries) const {
  return modify([&](std::vector<CorrectionQualityEntry>& stored) {
    // The set grows with each entry added, so an id repeated within the argument is stored once
    // too.
    std::unordered_set<platform::UUID> known;
    for (const auto& e : stored) known.insert(e.id);
    for (const auto& e : entries)
      if (known.insert(e.id).second) stored.push_back(e);
  });
}

CorrectionQualityLogFile::Result CorrectionQualityLogFile::review(const platform::UUID& id,
                                                                  CorrectionQualityRating rating,
                                                                  std::optional<std::string> comment) const {
  // An id the log no longer holds changes nothing, but the file is still rewritten. A null comment
  // clears the earlier one.
  return modify([&](std::vector<CorrectionQualityEntry>& stored) {
    for (auto& e : stored) {
      if (e.id != id) continue;
      e.rating = rating;
      e.comment = comment;
    }
  });
}

}  // namespace orvale
