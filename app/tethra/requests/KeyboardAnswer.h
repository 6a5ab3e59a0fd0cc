#pragma once
// How an answer to the keyboard is written to the app group. The keyboard names each request
// with a fresh id; the answer echoes it first and then writes its keys, all in one step of the
// main loop, and is dropped when the keyboard has meanwhile written a newer request (its answer
// keys belong to that one) or given the request up (its id is gone: a late answer would be left
// for the next request's reader). A request without an id is answered as before. Every write is
// synchronised before the caller posts its notification, because the reader is another process.

#include "core/models/LogEntry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvale {

namespace platform {
class UserDefaults;
}

using RequestLogger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;

class KeyboardAnswer {
public:
  KeyboardAnswer(std::shared_ptr<platform::UserDefaults> defaults, std::string requestIdKey, std::string resultIdKey,
                 RequestLogger log, std::string category);

  // The id of the request now in the keys (read with the request), none without one.
  std::optional<std::string> readRequestId() const;
  // Echoes `requestId` and runs `write` when the request is still the keyboard's latest, then
  // synchronises. False when the keys no longer name the request (nothing is written) — the caller
  // then posts nothing. Without a suite nothing is written and the answer counts as given.
  bool write(const std::optional<std::string>& requestId, const std::function<void(platform::UserDefaults&)>& write) const;
  // Reads or writes the suite; a failing suite is logged and skipped.
  void with(const std::function<void(platform::UserDefaults&)>& use) const;
  void log(const std::string& message, LogEntry::LogLevel level = LogEntry::LogLevel::info) const;

  platform::UserDefaults* defaults() const { return defaults_.get(); }

private:
  std::shared_ptr<platform::UserDefaults> defaults_;
  std::string requestIdKey_, resultIdKey_;
  RequestLogger log_;
  std::string category_;
};

}  // namespace orvale
