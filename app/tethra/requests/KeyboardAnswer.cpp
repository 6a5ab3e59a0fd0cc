/*
 * Guards the reads and writes that answer a keyboard request in the shared suite. Suite access
 * goes through `with`, which turns a missing suite or a standard exception into a no-op for the
 * caller. `write` compares the stored request id with the caller's before it touches the answer
 * keys, and reports the outcome through its result.
 */
#include "app/tethra/requests/KeyboardAnswer.h"

#include "platform/store/UserDefaults.h"

namespace orvale {

KeyboardAnswer::KeyboardAnswer(std::shared_ptr<platform::UserDefaults> defaults, std::string requestIdKey,
                               std::string resultIdKey, RequestLogger log, std::string category)
    : defaults_(std::move(defaults)),
      requestIdKey_(std::move(requestIdKey)),
      resultIdKey_(std::move(resultIdKey)),
      log_(std::move(log)),
      category_(std::move(category)) {}

void KeyboardAnswer::log(const std::string& message, LogEntry::LogLevel level) const {
  try {
    // An empty logger is skipped, since calling an empty std::function throws.
    if (log_) log_(message, category_, level);
  } catch (...) {
    // logging never fails the caller
  }
}

void KeyboardAnswer::with(const std::function<void(platform::UserDefaults&)>& use) const {
  if (!defaults_) return;
  try {
    use(*defaults_);
  } catch (const std::exception& e) {
    log(std::string("App group suite not usable: ") + e.what(), LogEntry::LogLevel::error);
  }
}

std::optional<std::string> KeyboardAnswer::readRequestId() const {
  std::optional<std::string> id;
  with([&](platform::UserDefaults& d) { id = d.stringForKey(requestIdKey_); });
  return id;
}

bool KeyboardAnswer::write(const std::optional<std::string>& requestId,
                           const std::function<void(platform::UserDefaults&)>& write) const {
  bool current = true;
  std::optional<std::string> latest;
  // A `return` in here leaves only the lambda, so the verdict travels out through `current` and
  // `latest`.
  with([&](platform::UserDefaults& d) {
    if (requestId) {
      // Another id is a newer request's; none means the keyboard has given this one up.
      latest = d.stringForKey(requestIdKey_);
      // With `requestId` "A", a stored "B" or no stored id both differ and stop the write;
      // `latest` then picks which of the two messages is logged.
      if (latest != requestId) {
        current = false;
        return;
      }
      d.set(*requestId, resultIdKey_);
    }
    write(d);
    d.synchronize();
  });
  if (!current) log(latest ? "Answer dropped: the keyboard sent a newer request" : "Answer dropped: the keyboard stopped waiting");
  return current;
}

}  // namespace orvale
