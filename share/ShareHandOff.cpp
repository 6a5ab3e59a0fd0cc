/*
 * Hands one item to the app through the app-group container. Each save makes a fresh id that ties
 * together the pending-share key, the returned URL and, where there is one, the stored file's
 * name. The file is written completely before the keys that announce it, and is removed again when
 * the keys cannot be written. The errors caught along the way are rethrown as ShareFailure, with
 * text for the user.
 */
#include "share/ShareHandOff.h"

#include "share/ShareSlot.h"

#include "platform/store/Containers.h"
#include "platform/text/Dates.h"
#include "platform/text/Text.h"
#include "platform/UUID.h"
#include "platform/store/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

namespace orvale::share {

namespace fs = std::filesystem;
using literals::Kind;

namespace {

std::string shareURLFor(Kind kind, const std::string& id) {
  return std::string(literals::shareURLPrefix) + std::string(literals::rawValue(kind)) +
         std::string(literals::shareURLFileQuery) + id;
}

// Whole mebibytes, rounded down: 536870912 bytes reads "512 MiB".
std::string shareLimitText(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

// Closes a descriptor when it goes.
struct ShareDescriptor {
  int fd = -1;
  ~ShareDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Copies `from` (from its start) into `to`, at most `limit` bytes; false with errno set, or
// with `tooLarge` when the source holds more.
bool shareCopyBounded(int from, int to, std::uint64_t limit, bool& tooLarge) {
  // Reads with pread at its own offset, so the copy starts at byte 0 wherever the descriptor's
  // offset stands, and leaves that offset alone.
  std::vector<char> buffer(1 << 20);
  std::uint64_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    offset += static_cast<std::uint64_t>(n);
    // Tested before the chunk is written, so the output never exceeds the limit. A source of
    // exactly `limit` bytes passes, as the next read returns 0.
    if (offset > limit) {
      tooLarge = true;
      return false;
    }
    // A write may take fewer bytes than asked; the loop goes on from where it stopped.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

}  // namespace

// container_ is built from paths_, since `paths` has been moved from by then. This relies on
// paths_ being declared before container_.
ShareHandOff::ShareHandOff(platform::ContainerPaths paths)
    : paths_(std::move(paths)), container_(paths_.home() / std::string(literals::appGroupIdentifier)) {}

std::string ShareHandOff::storedExtension(const fs::path& original, Kind kind) {
  std::string ext = original.extension().string();
  // Removes the dot: "memo.WAV" gives "WAV". A name like "memo." leaves nothing and gets the
  // kind's default.
  if (!ext.empty()) ext.erase(0, 1);
  bool usable = !ext.empty() && ext.size() <= 10;
  for (char c : ext)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) usable = false;
  return usable ? ext : std::string(literals::defaultExtension(kind));
}

fs::path ShareHandOff::sharedFolder(const std::string& failurePrefix) const {
  try {
    platform::ensurePrivateDirectory(container_);
  } catch (const std::exception&) {
    throw ShareFailure("Cannot access App Group container");
  }
  const auto folder = container_ / std::string(literals::sharedContentDirectory);
  try {
    platform::ensurePrivateDirectory(folder);
  } catch (const platform::PrivateFolderError& e) {
    throw ShareFailure(failurePrefix + e.advice());
  } catch (const std::exception& e) {
    throw ShareFailure(failurePrefix + e.what());
  }
  return folder;
}

void ShareHandOff::writeKeys(const std::string& id, Kind kind, std::string_view key, const std::string& value,
                             const std::string& failurePrefix) const {
  // One transaction: the app reads the whole new hand-off or, when the write fails (a full
  // disk, a damaged file), the earlier one still in place; never half of either.
  try {
    // Needed here as well, because addresses and inline texts never go through sharedFolder.
    platform::ensurePrivateDirectory(container_);
    auto defaults = platform::UserDefaults::suite(paths_, literals::appGroupIdentifier);
    ShareSlot::waitUntilFree(defaults);  // an item the app does not hold yet is not written over
    defaults.update(std::string(literals::pendingShareKey), [&](const std::optional<platform::PropertyListValue>&) {
      // The pending key is skipped because update itself stores the id returned below under it.
      for (auto k : literals::handOffKeys)
        if (k != literals::pendingShareKey) defaults.removeObject(std::string(k));
      defaults.set(literals::rawValue(kind), std::string(literals::contentTypeKey));
      // The key is empty for a text stored as a file; the id and the kind then describe the
      // hand-off.
      if (!key.empty()) defaults.set(value, std::string(key));
      defaults.set(platform::secondsSince1970(std::chrono::system_clock::now()), std::string(literals::timestampKey));
      return std::optional<platform::PropertyListValue>(id);
    });
  } catch (const platform::PrivateFolderError& e) {
    throw ShareFailure(failurePrefix + e.advice());
  } catch (const std::exception& e) {
    throw ShareFailure(failurePrefix + e.what());
  }
}

std::string ShareHandOff::saveFile(int fd, const fs::path& original, Kind kind) {
  const std::string prefix = "Failed to copy file: ";
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw ShareFailure(prefix + std::strerror(errno));
  // Refuses an oversized file before anything is created; the bounded copy still catches one that
  // grows after this check.
  if (static_cast<std::uint64_t>(st.st_size) > literals::maxFileBytes)
    throw ShareFailure(prefix + "the file is larger than " + shareLimitText(literals::maxFileBytes));
  const auto folder = sharedFolder(prefix);
  const std::string id = platform::UUID::random().uuidString();
  const auto destination = folder / (id + "." + storedExtension(original, kind));
  // O_EXCL makes the open fail if the name already exists, even as a link, so nothing is
  // overwritten. Mode 0600 keeps the copy to its owner.
  ShareDescriptor out{::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (out.fd < 0) throw ShareFailure(prefix + std::strerror(errno));
  bool tooLarge = false;
  // The fsync brings out late write errors while the hand-off can still fail, before any key names
  // the file.
  const bool copied = shareCopyBounded(fd, out.fd, literals::maxFileBytes, tooLarge) && ::fsync(out.fd) == 0;
  // Saved at once, since removing the file may change errno.
  const int copyError = errno;
  if (!copied) {
    std::error_code ignored;
    fs::remove(destination, ignored);
    throw ShareFailure(prefix + (tooLarge ? "the file is larger than " + shareLimitText(literals::maxFileBytes)
                                          : std::string(std::strerror(copyError))));
  }
  try {
    writeKeys(id, kind, literals::originalFilenameKey, original.filename().string(), prefix);
  } catch (const ShareFailure&) {
    std::error_code ignored;
    fs::remove(destination, ignored);
    throw;
  }
  return shareURLFor(kind, id);
}

std::string ShareHandOff::saveURL(const std::string& address) {
  const std::string id = platform::UUID::random().uuidString();
  writeKeys(id, Kind::url, literals::sourceURLKey, address, "Failed to load URL: ");
  return shareURLFor(Kind::url, id);
}

std::string ShareHandOff::saveText(const std::string& text) {
  const std::string prefix = "Failed to save text: ";
  if (text.empty()) throw ShareFailure("No text content found");
  if (text.size() > literals::maxTextBytes)
    throw ShareFailure(prefix + "the text is larger than " + shareLimitText(literals::maxTextBytes));
  const std::string id = platform::UUID::random().uuidString();
  // The limit above counts bytes, this one characters: a count of 10,000 still travels inline,
  // 10,001 goes to a file.
  if (platform::text::characterCount(text) <= literals::maxInlineTextCharacters) {
    writeKeys(id, Kind::text, literals::textContentKey, text, prefix);
    return shareURLFor(Kind::text, id);
  }
  const auto folder = sharedFolder(prefix);
  const auto file = folder / (id + ".txt");
  try {
    platform::writeFileAtomically(file, std::string_view(text));
  } catch (const std::exception& e) {
    throw ShareFailure(prefix + e.what());
  }
  try {
    // Passes no key, but still clears an earlier hand-off's inline text.
    writeKeys(id, Kind::text, {}, {}, prefix);
  } catch (const ShareFailure&) {
    std::error_code ignored;
    // No key refers to the file now, so it would otherwise stay behind in the shared folder.
    fs::remove(file, ignored);
    throw;
  }
  return shareURLFor(Kind::text, id);
}

}  // namespace orvale::share
