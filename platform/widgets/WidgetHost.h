#pragma once
// The system side of widgets: runs a widget bundle, keeps each widget's timeline, and draws the
// page that stands in for the home screen, the lock screen, the Dynamic Island, the controls
// and the widget gallery.
//
// Each widget is asked for a timeline at start, when its reload policy's date comes on the
// injected clock, and whenever "platform.widgetcenter.reload." + its kind is posted in the
// container (what WidgetCenter posts). Live Activities are re-read from the container each time
// "platform.activitykit.changed" is posted. Every new entry and every activity change is
// announced (objectDidChange), so the page redraws then and only then. Widgets are drawn at
// their family's fixed size; a touch that lands on no link and no widget URL opens the
// containing app without a URL.

#include "platform/Published.h"
#include "platform/activities/ActivityCenter.h"
#include "platform/ui/Runtime.h"
#include "platform/widgets/WidgetBundle.h"

#include <boost/asio/any_io_executor.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {
class DarwinNotificationCenter;
}

namespace orvale::platform::widgets {

class WidgetHost : public ObservableObject {
public:
  struct Options {
    boost::asio::any_io_executor executor;
    Clock* clock = nullptr;                              // the system clock when none
    DarwinNotificationCenter* notifications = nullptr;  // reloads and activity changes; none: neither
    std::optional<std::filesystem::path> container;      // where the activities are; none: no activities
  };

  WidgetHost(WidgetBundle bundle, Options options);
  ~WidgetHost() override;
  WidgetHost(const WidgetHost&) = delete;
  WidgetHost& operator=(const WidgetHost&) = delete;

  // Asks every widget for its first timeline, reads the activities and starts observing.
  void start();
  const WidgetBundle& bundle() const;

  // Asks the widgets of `kind` for a new timeline now.
  void reloadTimelines(std::string_view kind);
  // The entry a widget draws now (nothing before its first timeline) and its reload policy.
  std::optional<WidgetEntryView> currentEntry(std::string_view kind) const;
  std::optional<TimelineReloadPolicy> reloadPolicy(std::string_view kind) const;
  std::size_t timelineRequests(std::string_view kind) const;

  struct RunningActivity {
    ActivityRecord record;
    const ActivityConfiguration* configuration = nullptr;
  };
  // The activities of the bundle's activity types still on screen, as last read.
  const std::vector<RunningActivity>& activities() const;
  void refreshActivities();

  // Titles of the control intents performed, in order.
  const std::vector<std::string>& performedIntents() const;

  // ---- drawing ----
  ui::Node page(ui::Context& context);
  // The widget's current entry (its placeholder before the first timeline) in `family`, at the family's size.
  ui::Node widget(ui::Context& context, const StaticConfiguration& configuration, WidgetFamily family);
  ui::Node placeholder(ui::Context& context, const StaticConfiguration& configuration, WidgetFamily family);
  ui::Node lockScreenActivity(ui::Context& context, const RunningActivity& activity);
  ui::Node islandActivity(ui::Context& context, const RunningActivity& activity);
  ui::Node control(ui::Context& context, const ControlConfiguration& configuration, bool preview);

  struct State;

private:
  ui::Node tile(ui::Context& context, const std::string& id, WidgetFamily family, ui::Node content, bool opensApp);
  std::shared_ptr<State> state_;
};

}  // namespace orvale::platform::widgets
