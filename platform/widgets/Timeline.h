#pragma once
// Timelines: what a widget's provider hands the host. A timeline is a list of dated entries and
// a reload policy saying when the host asks for the next one.

#include "platform/Clock.h"
#include "platform/widgets/WidgetFamily.h"

#include <functional>
#include <vector>

namespace orvale::platform::widgets {

struct TimelineReloadPolicy {
  enum class Kind { atEnd, after, never };
  Kind kind = Kind::atEnd;
  Clock::WallTime date{};  // for `after`

  // A new timeline once the last entry's date has passed.
  static TimelineReloadPolicy atEnd() { return {Kind::atEnd, {}}; }
  static TimelineReloadPolicy after(Clock::WallTime date) { return {Kind::after, date}; }
  // Only when someone asks for a reload of the widget's kind.
  static TimelineReloadPolicy never() { return {Kind::never, {}}; }
  bool operator==(const TimelineReloadPolicy&) const = default;
};

template <class Entry>
struct Timeline {
  std::vector<Entry> entries;
  TimelineReloadPolicy policy;
};

// What the host tells a provider about the request.
struct TimelineContext {
  WidgetFamily family = WidgetFamily::systemSmall;
  bool isPreview = false;  // the gallery
  PointSize displaySize = widgets::displaySize(WidgetFamily::systemSmall);
};

// A widget's source of entries. Each operation calls its completion exactly once.
template <class Entry>
class TimelineProvider {
public:
  virtual ~TimelineProvider() = default;
  // Drawn while the real entry is not known yet (and in the gallery).
  virtual Entry placeholder(const TimelineContext& context) const = 0;
  virtual void getSnapshot(const TimelineContext& context, std::function<void(Entry)> completion) const = 0;
  virtual void getTimeline(const TimelineContext& context, std::function<void(Timeline<Entry>)> completion) const = 0;
};

}  // namespace orvale::platform::widgets
