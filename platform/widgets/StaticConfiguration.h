#pragma once
// A widget the user places on the home or lock screen: its kind, the texts of the gallery,
// the families it supports, and its provider and content with the entry type erased, so that
// one host can keep widgets of any entry type.

#include "platform/ui/Node.h"
#include "platform/widgets/Timeline.h"

#include <memory>
#include <string>
#include <vector>

namespace orvale::platform::widgets {

// One entry of a timeline, as the host keeps it: its date and how it draws in a family.
struct WidgetEntryView {
  Clock::WallTime date{};
  std::function<ui::Node(WidgetFamily family)> draw;
};

struct WidgetTimeline {
  std::vector<WidgetEntryView> entries;
  TimelineReloadPolicy policy;
};

struct StaticConfiguration {
  std::string kind;
  std::string displayName;
  std::string description;
  std::vector<WidgetFamily> supportedFamilies;
  std::function<WidgetEntryView(const TimelineContext&)> placeholder;
  std::function<void(const TimelineContext&, std::function<void(WidgetEntryView)>)> snapshot;
  std::function<void(const TimelineContext&, std::function<void(WidgetTimeline)>)> timeline;

  // A configuration over `provider`, drawing each entry with `content`.
  template <class Entry>
  static StaticConfiguration make(std::string kind, std::shared_ptr<const TimelineProvider<Entry>> provider,
                                  std::function<ui::Node(const Entry&, WidgetFamily)> content) {
    StaticConfiguration c;
    c.kind = std::move(kind);
    auto view = [content](const Entry& e) {
      return WidgetEntryView{e.date, [content, e](WidgetFamily family) { return content(e, family); }};
    };
    c.placeholder = [provider, view](const TimelineContext& ctx) { return view(provider->placeholder(ctx)); };
    c.snapshot = [provider, view](const TimelineContext& ctx, std::function<void(WidgetEntryView)> done) {
      provider->getSnapshot(ctx, [view, done](Entry e) { done(view(e)); });
    };
    c.timeline = [provider, view](const TimelineContext& ctx, std::function<void(WidgetTimeline)> done) {
      provider->getTimeline(ctx, [view, done](Timeline<Entry> t) {
        WidgetTimeline out;
        out.policy = t.policy;
        for (const auto& e : t.entries) out.entries.push_back(view(e));
        done(std::move(out));
      });
    };
    return c;
  }
  StaticConfiguration& configurationDisplayName(std::string name) {
    displayName = std::move(name);
    return *this;
  }
  StaticConfiguration& withDescription(std::string text) {
    description = std::move(text);
    return *this;
  }
  StaticConfiguration& withSupportedFamilies(std::vector<WidgetFamily> families) {
    supportedFamilies = std::move(families);
    return *this;
  }
};

}  // namespace orvale::platform::widgets
