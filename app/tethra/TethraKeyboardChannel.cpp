/*
 * Gives the parts of a session one way to the shared suite, the notifications, the widget and the
 * log, and keeps a std::exception from the suite and anything thrown by the logger away from them.
 * Nothing is queued or retried: a caller that writes through withDefaults must itself synchronise
 * and then post, as writeResult does.
 */
#include "app/tethra/TethraKeyboardChannel.h"

#include "core/Constants.h"
#include "core/services/DarwinNotificationManager.h"
#include "platform/desktop/WidgetCenter.h"
#include "platform/store/UserDefaults.h"

#include <exception>

namespace orvale {

namespace K = Constants::Keys;

TethraKeyboardChannel::TethraKeyboardChannel(Dependencies deps) : deps_(std::move(deps)) {}

void TethraKeyboardChannel::withDefaults(const std::function<void(platform::UserDefaults&)>& use) const {
  if (!deps_.defaults) return;
  try {
    // Values set before a throw stay set; the rest of the callback is skipped.
    use(*deps_.defaults);
  } catch (const std::exception& e) {
    log(std::string("Shared defaults failed: ") + e.what(), LogEntry::LogLevel::error);
  }
}

void TethraKeyboardChannel::synchronize() const {
  withDefaults([](platform::UserDefaults& d) { d.synchronize(); });
}

void TethraKeyboardChannel::post(std::string_view name) const { deps_.notifications->post(keyString(name)); }

void TethraKeyboardChannel::reloadWidget() const { deps_.widgetCenter->reloadTimelines(kWidgetKind); }

void TethraKeyboardChannel::writeResult(std::string_view status, std::string_view text) const {
  withDefaults([&](platform::UserDefaults& d) {
    d.set(status, keyString(K::tethraProcessingStatus));
    d.set(text, keyString(K::tethraTranscriptionResult));
  });
  // Synchronise before posting, so that a keyboard woken by the notification finds the new status
  // and text.
  synchronize();
  post(Constants::TethraNotifications::resultReady);
}

double TethraKeyboardChannel::nowSeconds() const {
  return std::chrono::duration<double>(deps_.clock->now().time_since_epoch()).count();
}

void TethraKeyboardChannel::log(const std::string& message, LogEntry::LogLevel level) const {
  log(message, kLogCategory, level);
}

void TethraKeyboardChannel::log(const std::string& message, std::string_view category, LogEntry::LogLevel level) const {
  try {
    deps_.log(message, std::string(category), level);
  } catch (...) {
    // logging never fails the caller
  }
}

}  // namespace orvale
