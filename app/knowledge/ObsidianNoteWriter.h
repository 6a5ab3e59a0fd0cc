#pragma once
// Writes Power Mode output into a vault's Markdown notes on this device: appends to the daily
// note or a named note, or creates a note. Every note stays inside the vault's real folder
// (no "..", absolute path or link leads out), each write replaces the note atomically and
// keeps its mode, and appends to one note are serialised in the process, re-reading the note
// under the lock so that no block is lost.

#include "core/knowledge/ObsidianVault.h"
#include "core/models/LogEntry.h"
#include "platform/text/Dates.h"
#include "platform/text/Formatters.h"
#include "platform/UUID.h"

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace orvale {

class ObsidianNoteWriterError : public std::exception {
public:
  enum class Kind { vaultNotFound, invalidPath, fileWriteFailed, dailyNoteTemplateInvalid, iCloudNotAvailable, pendingNoteCreated };
  static ObsidianNoteWriterError vaultNotFound(const platform::UUID& id);
  static ObsidianNoteWriterError invalidPath(const std::string& name);
  static ObsidianNoteWriterError fileWriteFailed(const std::string& message);
  static ObsidianNoteWriterError dailyNoteTemplateInvalid(const std::string& text);
  static ObsidianNoteWriterError iCloudNotAvailable();
  static ObsidianNoteWriterError pendingNoteCreated();

  Kind kind() const { return kind_; }
  const std::string& payload() const { return payload_; }
  const std::string& errorDescription() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }
  bool operator==(const ObsidianNoteWriterError& o) const { return kind_ == o.kind_ && payload_ == o.payload_; }

private:
  ObsidianNoteWriterError(Kind kind, std::string payload, std::string text)
      : kind_(kind), payload_(std::move(payload)), text_(std::move(text)) {}
  Kind kind_;
  std::string payload_;
  std::string text_;
};

class ObsidianNoteWriter {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;
  struct Dependencies {
    std::optional<platform::Formatters> formatters;  // the user's locale and zone when none
    std::function<platform::Date()> now;             // the system clock when none
    Logger log;                                      // the shared log when none
  };

  explicit ObsidianNoteWriter(Dependencies deps = {});

  // The daily-note template with {YYYY}, YYYY, {MM}, MM, {DD}, DD, then {date} replaced.
  static std::string resolveDailyNotePath(const ObsidianVault& vault, platform::Date date,
                                          const platform::Formatters& formatters);
  std::string resolveDailyNotePath(const ObsidianVault& vault, platform::Date date) const;
  // The note's file name for a title: nine characters to "-", trimmed, 200 characters,
  // "Untitled" for nothing, then ".md".
  static std::string noteFileName(const std::string& title);

  boost::asio::awaitable<void> appendToDailyNote(std::string content, ObsidianVault vault);
  boost::asio::awaitable<void> appendToNote(std::string content, std::string noteName, ObsidianVault vault,
                                            bool createIfMissing);
  // The new note's path relative to the vault root.
  boost::asio::awaitable<std::string> createNote(std::string content, std::string title, ObsidianVault vault);

private:
  void log(std::string message) const;
  void appendNow(const std::string& content, const std::string& noteName, const ObsidianVault& vault,
                 bool createIfMissing) const;
  std::string createNow(const std::string& content, const std::string& title, const ObsidianVault& vault) const;

  platform::Formatters formatters_;
  std::function<platform::Date()> now_;
  Logger log_;
};

}  // namespace orvale
