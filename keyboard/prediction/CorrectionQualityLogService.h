#pragma once
// The keyboard's writer of the correction-quality log: every autocorrect decision and every
// missed correction the user reports becomes one entry of the log file in the app-group
// container, which the app's review reads and rates. Logging returns at once; the file work
// runs on the service's own serial queue, one step at a time, through the shared file
// protocol (CorrectionQualityLogFile), so the review's ratings and the keyboard's additions
// never overwrite each other. An entry that could not be written stays queued for the next
// save.

#include "core/models/CorrectionQualityEntry.h"
#include "platform/MainLoop.h"

#include <boost/asio/strand.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::keyboard {

class KeyboardLogWriter;

class CorrectionQualityLogService {
public:
  static constexpr std::size_t maxEntries = 500;

  // `file` is the log's location; nothing when the app-group container cannot be found (the
  // entries are then kept in memory only). Queues the load of the stored entries.
  CorrectionQualityLogService(std::optional<std::filesystem::path> file, KeyboardLogWriter& log,
                              platform::asio::any_io_executor executor);
  ~CorrectionQualityLogService();
  CorrectionQualityLogService(const CorrectionQualityLogService&) = delete;
  CorrectionQualityLogService& operator=(const CorrectionQualityLogService&) = delete;

  // The keyboard's service: the log in the app-group container, a queue on the shared pool.
  static CorrectionQualityLogService& shared();

  // Queues the entry: appended after the stored ones, the log cut to the newest 500, saved
  // two seconds later with the entries logged meanwhile (flush() saves them at once).
  void log(CorrectionQualityEntry entry);
  // Waits until everything queued so far is done and saved. Not to be called on the service's
  // queue.
  void flush();
  // The entries as last loaded or saved, oldest first (waits for the queue).
  std::vector<CorrectionQualityEntry> entries();

  // Up to five words before `word` at the end of `text`: the word taken off the end, spaces
  // and tabs trimmed, pieces between spaces (line breaks are no separator) joined by one
  // space. "I really want to go to the park teh", "teh" -> "to go to the park".
  static std::string contextBefore(std::string_view text, std::string_view word);

private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orvale::keyboard
