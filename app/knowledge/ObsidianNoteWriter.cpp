/*
 * Writes Markdown notes into a vault folder on disk, either adding a stamped block to a note or
 * creating one from a title. The coroutine entry points check that the vault has a local path and
 * hand the file work to a blocking job. That job finds the vault's real root, proves the note's
 * path stays below it, makes the folders, and then takes the note's lock. Under the lock the full
 * text is put together and swapped in by a rename, so a reader sees the old note or the new one.
 * Failures leave as exceptions, some of them straight from the filesystem library.
 */
#include "app/knowledge/ObsidianNoteWriter.h"

#include "app/knowledge/ObsidianVaultFolder.h"

#include "core/networking/SSEParser.h"
#include "core/services/SharedLogManager.h"
#include "platform/MainLoop.h"
#include "platform/Mutex.h"
#include "platform/text/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

namespace orvale {

namespace fs = std::filesystem;

namespace {

// The search resumes after the inserted text, so a replacement that contains the token is not
// expanded again. The token must not be empty.
void replaceNoteToken(std::string& text, std::string_view token, const std::string& with) {
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + with.size()))
    text.replace(at, token.size(), with);
}

// Compares whole path components, so /n/vault does not contain /n/vault-old/a.md as a string
// prefix test would say. The root itself counts as inside. Both paths must already be free of
// `..`, which is compared here as an ordinary name.
bool noteLiesInside(const fs::path& root, const fs::path& p) {
  auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return r == root.end();
}

// The vault's real folder: below the notes folder when one is set, made there when missing.
fs::path vaultRoot(const ObsidianVault& vault) {
  // Folder errors are turned into this writer's own type, so callers see one kind of failure. The
  // vault's localPath is dereferenced unchecked; the coroutines test it first.
  try {
    return ObsidianVaultFolder::writableRoot(*vault.localPath, ObsidianVaultFolder::notesFolder());
  } catch (const ObsidianVaultFolderError& e) {
    throw ObsidianNoteWriterError::fileWriteFailed(e.what());
  }
}

// The note's absolute path when it and every folder that exists above it lie inside the
// vault's real root; nothing is created here.
fs::path containedNotePath(const fs::path& root, const std::string& relative, const std::string& nameForError) {
  const fs::path rel(relative);
  if (relative.empty() || rel.is_absolute() || rel.has_root_name())
    throw ObsidianNoteWriterError::invalidPath(nameForError);
  // Normalising settles `..` by text alone before the check: with root /v, `a/../../x.md` becomes
  // /x.md and is refused, while `a/../x.md` becomes /v/x.md and passes.
  const fs::path joined = (root / rel).lexically_normal();
  if (!noteLiesInside(root, joined) || joined == root || !joined.has_filename())
    throw ObsidianNoteWriterError::invalidPath(nameForError);
  // Climbs to the nearest parent that exists, since canonical needs a real path. The loop asks for
  // the link's own status, so a dangling link stops the climb and then fails in canonical instead
  // of being skipped as a missing folder.
  fs::path probe = joined.parent_path();
  std::error_code ec;
  while (!fs::exists(fs::symlink_status(probe, ec)) && noteLiesInside(root, probe) && probe != root) probe = probe.parent_path();
  const auto real = fs::canonical(probe, ec);
  if (ec || !noteLiesInside(root, real)) throw ObsidianNoteWriterError::invalidPath(nameForError);
  // The note itself may be a link, which the parent check does not cover. Its target must exist
  // and lie inside the root, too.
  if (fs::is_symlink(fs::symlink_status(joined, ec))) {
    const auto target = fs::canonical(joined, ec);
    if (ec || !noteLiesInside(root, target)) throw ObsidianNoteWriterError::invalidPath(nameForError);
  }
  return joined;
}

void makeNoteFolders(const fs::path& root, const fs::path& note, const std::string& nameForError) {
  fs::create_directories(note.parent_path());  // the platform's error reaches the caller
  // Checked again on the real path, because the folders may have changed between the first check
  // and their creation.
  const auto real = fs::canonical(note.parent_path());
  if (!noteLiesInside(root, real)) throw ObsidianNoteWriterError::invalidPath(nameForError);
}

// Read from /proc because umask() can only report the mask by setting it, which would briefly
// affect files made by other threads. The value is octal, and 022 stands in when the line can't be
// found.
mode_t noteWriterUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 022;
}

// Through a temporary sibling and a rename; an existing note keeps its mode, a new one gets
// what the umask allows of 0666, as any editor's new file would.
void writeNoteAtomically(const fs::path& file, const std::string& text) {
  struct stat existing {};
  // With a umask of 022 a new note gets 0666 & ~022, which is 0644.
  const mode_t mode = ::stat(file.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~noteWriterUmask());
  // The temporary file sits in the note's own folder because rename can't cross filesystems.
  // mkstemp replaces the six X's in the string, so the pattern then holds the actual name.
  std::string pattern = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  // The error code is passed by value, so closing and unlinking can't overwrite errno before the
  // message is made. When mkstemp failed there is nothing to clean up.
  auto fail = [&](int error) {
    if (fd >= 0) {
      ::close(fd);
      ::unlink(pattern.c_str());
    }
    throw ObsidianNoteWriterError::fileWriteFailed(std::error_code(error, std::generic_category()).message());
  };
  if (fd < 0) fail(errno);
  std::size_t written = 0;
  while (written < text.size()) {
    // A write may take only part of the text, so the loop goes on from the bytes already accepted,
    // and an interrupted call is simply repeated.
    const auto n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  // mkstemp makes the file with mode 0600, so the wanted mode has to be set here. Syncing before
  // the rename keeps the note's name from pointing at data that has not reached the disk.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) fail(errno);
  // The fail helper would close the descriptor a second time, when its number may already belong
  // to another file, so this branch cleans up by itself.
  if (::close(fd) != 0) {
    ::unlink(pattern.c_str());
    throw ObsidianNoteWriterError::fileWriteFailed(std::error_code(errno, std::generic_category()).message());
  }
  if (::rename(pattern.c_str(), file.c_str()) != 0) {
    // Saved first because unlink may change errno.
    const int error = errno;
    ::unlink(pattern.c_str());
    throw ObsidianNoteWriterError::fileWriteFailed(std::error_code(error, std::generic_category()).message());
  }
}

std::string readNoteText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw fs::filesystem_error("cannot read the note", file, std::error_code(errno, std::generic_category()));
  std::ostringstream out;
  out << in.rdbuf();
  std::string text = out.str();
  // An append rewrites the whole note, so text that is not UTF-8 is refused before anything is
  // written and the file stays as it was.
  if (!isValidUTF8(text))
    throw fs::filesystem_error("the note is not UTF-8 text", file, std::make_error_code(std::errc::illegal_byte_sequence));
  return text;
}

// One lock per note file for the whole process. It guards a file on disk, not a member, so the
// compiler has nothing to check it against; it stays a plain std::mutex.
std::shared_ptr<std::mutex> noteFileLock(const fs::path& file) {
  struct Registry {
    platform::Mutex mutex;
    std::map<std::string, std::weak_ptr<std::mutex>> locks ORVALE_GUARDED_BY(mutex);
  };
  static Registry registry;
  platform::MutexLock lock(registry.mutex);
  // A new path gets an empty slot and an unused one has expired; both fail to lock and are given a
  // fresh mutex.
  auto& slot = registry.locks[file.string()];
  auto held = slot.lock();
  if (!held) {
    held = std::make_shared<std::mutex>();
    slot = held;
  }
  return held;
}

}  // namespace

// Each of these factories pairs a kind with the bare detail and a readable sentence; the kinds
// with nothing to name leave the detail empty.
ObsidianNoteWriterError ObsidianNoteWriterError::vaultNotFound(const platform::UUID& id) {
  return {Kind::vaultNotFound, id.uuidString(), "Vault not found: " + id.uuidString()};
}
ObsidianNoteWriterError ObsidianNoteWriterError::invalidPath(const std::string& name) {
  return {Kind::invalidPath, name, "Invalid file path: " + name};
}
ObsidianNoteWriterError ObsidianNoteWriterError::fileWriteFailed(const std::string& message) {
  return {Kind::fileWriteFailed, message, "Failed to write file: " + message};
}
ObsidianNoteWriterError ObsidianNoteWriterError::dailyNoteTemplateInvalid(const std::string& text) {
  return {Kind::dailyNoteTemplateInvalid, text, "Invalid daily note template: " + text};
}
ObsidianNoteWriterError ObsidianNoteWriterError::iCloudNotAvailable() {
  return {Kind::iCloudNotAvailable, "", "iCloud is not available"};
}
ObsidianNoteWriterError ObsidianNoteWriterError::pendingNoteCreated() {
  return {Kind::pendingNoteCreated, "", "Note will be added when Mac app runs"};
}

// A dependency left unset falls back to the current formatters, the system clock or the shared
// log.
ObsidianNoteWriter::ObsidianNoteWriter(Dependencies deps)
    : formatters_(deps.formatters ? std::move(*deps.formatters) : platform::Formatters::current()),
      now_(deps.now ? std::move(deps.now) : [] { return std::chrono::system_clock::now(); }),
      log_(deps.log ? std::move(deps.log) : Logger(&SharedLogManager::logDetached)) {}

void ObsidianNoteWriter::log(std::string message) const { log_(std::move(message), "Obsidian", LogEntry::LogLevel::info); }

std::string ObsidianNoteWriter::resolveDailyNotePath(const ObsidianVault& vault, platform::Date date,
                                                     const platform::Formatters& formatters) {
  std::string path = vault.dailyNotePath;
  const auto year = formatters.pattern(date, "yyyy");
  const auto month = formatters.pattern(date, "MM");
  const auto day = formatters.pattern(date, "dd");
  // The braced form goes first; replacing the bare token first would turn {YYYY} into {2024} and
  // leave the braces in the path. For 5 March 2024, `Daily/{YYYY}-MM/{date}` becomes
  // `Daily/2024-03/2024-03-05`.
  replaceNoteToken(path, "{YYYY}", year);
  replaceNoteToken(path, "YYYY", year);
  replaceNoteToken(path, "{MM}", month);
  replaceNoteToken(path, "MM", month);
  replaceNoteToken(path, "{DD}", day);
  replaceNoteToken(path, "DD", day);
  if (path.find("{date}") != std::string::npos) replaceNoteToken(path, "{date}", formatters.pattern(date, "yyyy-MM-dd"));
  return path;
}

std::string ObsidianNoteWriter::resolveDailyNotePath(const ObsidianVault& vault, platform::Date date) const {
  return resolveDailyNotePath(vault, date, formatters_);
}

std::string ObsidianNoteWriter::noteFileName(const std::string& title) {
  std::string name;
  // Slashes become dashes, so a title can't add folders: `a/b: c?` gives `a-b- c-.md`. The
  // replaced characters are all ASCII, so multi-byte UTF-8 sequences pass through whole.
  for (char c : title) name += std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos ? '-' : c;
  std::string trimmed(platform::text::trimWhitespace(name));
  trimmed = std::string(platform::text::prefix(trimmed, 200));
  // Reached by an empty title or one of whitespace alone. The extension is added after the cut to
  // 200, so it is never lost.
  if (trimmed.empty()) trimmed = "Untitled";
  return trimmed + ".md";
}

boost::asio::awaitable<void> ObsidianNoteWriter::appendToDailyNote(std::string content, ObsidianVault vault) {
  if (!vault.localPath) throw ObsidianNoteWriterError::vaultNotFound(vault.id);
  // The path is worked out before the vault is moved into the call below.
  const auto path = resolveDailyNotePath(vault, now_());
  log("Appending to daily note: " + path);
  co_await appendToNote(std::move(content), path, std::move(vault), true);
}

boost::asio::awaitable<void> ObsidianNoteWriter::appendToNote(std::string content, std::string noteName,
                                                              ObsidianVault vault, bool createIfMissing) {
  if (!vault.localPath) throw ObsidianNoteWriterError::vaultNotFound(vault.id);
  // The job owns its strings and its vault but holds the writer by pointer, so the writer must
  // outlive it.
  auto job = [this, content = std::move(content), noteName = std::move(noteName), vault = std::move(vault),
              createIfMissing] { appendNow(content, noteName, vault, createIfMissing); };
  co_await platform::runBlocking(std::move(job));
}

void ObsidianNoteWriter::appendNow(const std::string& content, const std::string& noteName, const ObsidianVault& vault,
                                   bool createIfMissing) const {
  const fs::path root = vaultRoot(vault);
  const fs::path file = containedNotePath(root, noteName, noteName);
  makeNoteFolders(root, file, noteName);
  const std::string block = "\n---\n*Added via Orvale at " + formatters_.pattern(now_(), "h:mm a") + "*\n\n" + content;
  // Declared before the guard, so the mutex is released before the pointer that keeps it alive
  // goes. The lock spans both the read and the write; otherwise two appends could start from the
  // same text and one block would be lost.
  const auto lock = noteFileLock(file);
  std::lock_guard guard(*lock);
  std::string text;
  std::error_code ec;
  if (fs::exists(file, ec)) {
    text = readNoteText(file) + block;
  } else if (createIfMissing) {
    // A new note is headed by its file name without folder or extension: `Daily/2024-03-05.md`
    // starts with `# 2024-03-05`.
    text = "# " + fs::path(noteName).stem().string() + "\n" + block;
  } else {
    throw ObsidianNoteWriterError::invalidPath(noteName);
  }
  writeNoteAtomically(file, text);
  log("Appended " + std::to_string(platform::text::characterCount(content)) + " characters to " + noteName);
}

boost::asio::awaitable<std::string> ObsidianNoteWriter::createNote(std::string content, std::string title,
                                                                   ObsidianVault vault) {
  if (!vault.localPath) throw ObsidianNoteWriterError::vaultNotFound(vault.id);
  auto job = [this, content = std::move(content), title = std::move(title), vault = std::move(vault)] {
    return createNow(content, title, vault);
  };
  co_return co_await platform::runBlocking(std::move(job));
}

std::string ObsidianNoteWriter::createNow(const std::string& content, const std::string& title,
                                          const ObsidianVault& vault) const {
  const auto name = noteFileName(title);
  // The configured folder is not cleaned as the title is, so the joined path still goes through
  // the containment check.
  const std::string relative = vault.newNotesFolder.empty() ? name : vault.newNotesFolder + "/" + name;
  const fs::path root = vaultRoot(vault);
  const fs::path file = containedNotePath(root, relative, relative);
  makeNoteFolders(root, file, relative);
  const std::string text =
      "# " + title + "\n\n" + content + "\n\n---\n*Created via Orvale at " + formatters_.pattern(now_(), "h:mm a") + "*";
  const auto lock = noteFileLock(file);
  std::lock_guard guard(*lock);
  writeNoteAtomically(file, text);
  log("Created note: " + relative + " (" + std::to_string(platform::text::characterCount(text)) + " characters)");
  // The path relative to the vault root, with the cleaned name: folder `Inbox` and title `Q1:
  // plan` return `Inbox/Q1- plan.md`, while the heading keeps the title as given.
  return relative;
}

}  // namespace orvale
