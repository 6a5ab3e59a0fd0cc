/*
 * Runs every operation on the shared log through the actor's strand, where the source field and
 * the file are used one operation at a time. A record is stamped and masked, encoded as a line and
 * appended; a successful append may then queue a trimming as a separate task on the same strand.
 * The file's path is asked for anew each time, and without one the operations do nothing or return
 * empty results. Exceptions stop inside each operation, while locking against the other process is
 * left to SharedLogFile.
 */
#include "core/services/SharedLogManager.h"

#include "core/LogSanitizer.h"
#include "core/services/SharedLogFile.h"
#include "platform/text/Dates.h"

#include <boost/asio/detached.hpp>

#include <random>

namespace orvale {

namespace asio = platform::asio;

namespace {

bool oneInHundred() {
  // One generator per thread, seeded once, so draws on different pool threads share no state and
  // need no lock.
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 99)(generator) == 0;
}

}  // namespace

SharedLogManager::SharedLogManager(ContainerProvider container, platform::Clock& clock,
                                   asio::any_io_executor executor, PruneDraw pruneDraw)
    : Actor(std::move(executor)),
      container_(std::move(container)),
      clock_(clock),
      pruneDraw_(pruneDraw ? std::move(pruneDraw) : PruneDraw(oneInHundred)) {}

SharedLogManager& SharedLogManager::shared() {
  // Never destroyed: log lines handed to the shared pool may still be written while the process
  // exits, after function-local statics have begun to go, and must find the manager whole.
  static SharedLogManager& manager = *new SharedLogManager(
      &SharedLogFile::appGroupFolder,
      platform::Clock::system(), platform::sharedPool().get_executor());
  return manager;
}

// The strings are moved into the spawned closure, so the record does not depend on the caller's
// storage after the return. The catch covers failures in setting up the task, such as allocation.
void SharedLogManager::logDetached(std::string message, std::string category, LogEntry::LogLevel level) {
  try {
    auto& manager = shared();
    asio::co_spawn(
        manager.strand(),
        [&manager, message = std::move(message), category = std::move(category), level]() -> asio::awaitable<void> {
          manager.source_ = LogEntry::LogSource::app;
          co_await manager.log(message, category, level);
        },
        asio::detached);
  } catch (...) {
    // Logging never fails the caller.
  }
}

// An empty provider, a provider without a folder and one that throws all give nothing, which
// callers treat as having no log.
std::optional<std::filesystem::path> SharedLogManager::logFileURL() const {
  try {
    auto dir = container_ ? container_() : std::nullopt;
    if (!dir) return std::nullopt;
    return *dir / std::string(logFileName);
  } catch (...) {
    return std::nullopt;
  }
}

asio::awaitable<void> SharedLogManager::setSource(LogEntry::LogSource source) {
  return isolated([this, source]() -> asio::awaitable<void> {
    assertOnStrand();
    source_ = source;
    co_return;
  });
}

asio::awaitable<void> SharedLogManager::log(std::string message, std::string category, LogEntry::LogLevel level) {
  return isolated([this, message = std::move(message), category = std::move(category), level]() -> asio::awaitable<void> {
    assertOnStrand();
    try {
      // The time is taken here, on the strand, so it is when the record is written rather than
      // when the call was made. Masking covers the message; the category goes in as given.
      appendNow(LogEntry{clock_.now(), source_, category, level, LogSanitizer::sanitize(message)});
    } catch (...) {
    }
    co_return;
  });
}

asio::awaitable<void> SharedLogManager::append(LogEntry entry) {
  return isolated([this, entry = std::move(entry)]() -> asio::awaitable<void> {
    assertOnStrand();
    try {
      // The record is written as it stands, with its own time, source and message.
      appendNow(entry);
    } catch (...) {
    }
    co_return;
  });
}

asio::awaitable<std::vector<LogEntry>> SharedLogManager::readEntries() {
  return isolated([this]() -> asio::awaitable<std::vector<LogEntry>> {
    assertOnStrand();
    try {
      co_return readNow();
    } catch (...) {
      co_return std::vector<LogEntry>{};
    }
  });
}

asio::awaitable<void> SharedLogManager::pruneIfNeeded() {
  return isolated([this]() -> asio::awaitable<void> {
    assertOnStrand();
    try {
      pruneNow();
    } catch (...) {
    }
    co_return;
  });
}

asio::awaitable<void> SharedLogManager::clearLogs() {
  return isolated([this]() -> asio::awaitable<void> {
    assertOnStrand();
    // The result is dropped because a file that is already missing is as good as cleared.
    if (auto url = logFileURL()) SharedLogFile(*url).remove();
    co_return;
  });
}

asio::awaitable<std::int64_t> SharedLogManager::logFileSize() {
  return isolated([this]() -> asio::awaitable<std::int64_t> {
    assertOnStrand();
    auto url = logFileURL();
    co_return url ? SharedLogFile(*url).size() : 0;
  });
}

void SharedLogManager::appendNow(const LogEntry& entry) {
  assertOnStrand();
  auto url = logFileURL();
  if (!url) return;
  // A failed append ends here, so no draw is made for a record that was not written.
  if (!SharedLogFile(*url).append(entry.encodedLine())) return;
  // Queued instead of called directly, so the append can finish without waiting for the whole file
  // to be read and rewritten.
  if (pruneDraw_()) {
    asio::co_spawn(
        strand(),
        [this]() -> asio::awaitable<void> {
          try {
            pruneNow();
          } catch (...) {
          }
          co_return;
        },
        asio::detached);
  }
}

std::vector<LogEntry> SharedLogManager::readNow() const {
  assertOnStrand();
  auto url = logFileURL();
  if (!url) return {};
  auto contents = SharedLogFile(*url).readAll();
  if (!contents) return {};
  return LogEntry::decodeFile(*contents);
}

void SharedLogManager::pruneNow() {
  assertOnStrand();
  auto url = logFileURL();
  if (!url) return;
  // Read, cut and write back under one exclusive lock, so the keyboard's appends made
  // meanwhile wait and land after the trimmed contents instead of being overwritten.
  SharedLogFile(*url).rewrite([this](std::string_view contents) {
    // Lines that do not decode are left out of the entries and so vanish from the file at this
    // point.
    auto entries = LogEntry::decodeFile(contents);
    const auto cutoff = clock_.now() - std::chrono::duration_cast<platform::Date::duration>(
                                           std::chrono::duration<double>(maxAge));
    // Strictly older than the cutoff: a record exactly 86,400 seconds old stays, and one dated in
    // the future stays too.
    std::erase_if(entries, [&](const LogEntry& e) { return e.timestamp < cutoff; });
    // The comparison comes first because the sizes are unsigned and 400 - 500 would wrap. With 501
    // entries left, skip is 1 and the first one is dropped; entries come back in time order, so
    // that is the oldest.
    std::size_t skip = entries.size() > maxEntries ? entries.size() - maxEntries : 0;
    std::string out;
    for (std::size_t i = skip; i < entries.size(); ++i) out += entries[i].encodedLine();
    // When nothing survives this is empty, which leaves an empty file in place rather than
    // removing it.
    return out;
  });
}

}  // namespace orvale
