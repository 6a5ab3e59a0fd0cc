#pragma once
// Asks the home-screen widgets to redraw: a reload of a kind's timelines is the notification
// "platform.widgetcenter.reload." + kind in the app group's container, which the widget
// observes. Reloading never fails the caller.

#include <functional>
#include <string>
#include <string_view>

namespace orvale::platform {

class WidgetCenter {
public:
  static constexpr std::string_view kReloadPrefix = "platform.widgetcenter.reload.";
  using Poster = std::function<void(const std::string& name)>;

  // Posts through `post`, the app group's notification registry.
  explicit WidgetCenter(Poster post) : post_(std::move(post)) {}

  static std::string reloadNotificationName(std::string_view kind) { return std::string(kReloadPrefix) + std::string(kind); }
  void reloadTimelines(std::string_view kind) const;

private:
  Poster post_;
};

}  // namespace orvale::platform
