#pragma once
// How the parts of a Tethra session reach the keyboard: the app group's suite (written, then
// synchronised), the cross-process notifications that announce a write, the widget's reload
// and the session's log. A failing suite is logged and skipped; logging never fails the
// caller. Main loop only.

#include "core/models/LogEntry.h"
#include "platform/Clock.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvale {

class DarwinNotificationManager;
namespace platform {
class UserDefaults;
class WidgetCenter;
}  // namespace platform

class TethraKeyboardChannel {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;

  static constexpr std::string_view kLogCategory = "Tethra";
  // The widget kind reloaded after every change of the session or capture keys.
  static constexpr std::string_view kWidgetKind = "TethraWidget";

  struct Dependencies {
    std::shared_ptr<platform::UserDefaults> defaults;  // none: every write is skipped
    DarwinNotificationManager* notifications = nullptr;
    std::shared_ptr<platform::WidgetCenter> widgetCenter;
    platform::Clock* clock = nullptr;
    Logger log;
  };
  // Every dependency but the suite is required.
  explicit TethraKeyboardChannel(Dependencies deps);

  // The suite, or none when it could not be opened.
  platform::UserDefaults* defaults() const { return deps_.defaults.get(); }
  void withDefaults(const std::function<void(platform::UserDefaults&)>& use) const;
  void synchronize() const;
  void post(std::string_view name) const;
  void reloadWidget() const;
  // The capture's status and result keys, synchronised, then "result ready" posted.
  void writeResult(std::string_view status, std::string_view text) const;
  platform::Clock& clock() const { return *deps_.clock; }
  // Seconds since the epoch on the session's clock, as the keyboard reads its keys.
  double nowSeconds() const;
  void log(const std::string& message, LogEntry::LogLevel level = LogEntry::LogLevel::info) const;
  void log(const std::string& message, std::string_view category, LogEntry::LogLevel level) const;

private:
  Dependencies deps_;
};

}  // namespace orvale
