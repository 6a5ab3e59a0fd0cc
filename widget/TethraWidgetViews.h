#pragma once
// The Tethra widget's views: one per family, and the two kinds of button they use. Every view
// is rebuilt from the entry it is given.

#include "platform/ui/Runtime.h"
#include "platform/widgets/WidgetFamily.h"
#include "widget/TethraTimelineProvider.h"

#include <optional>
#include <string>

namespace orvale::widget {

// Chooses the family's view; a family without a view of its own draws the small one.
struct TethraWidgetEntryView {
  platform::widgets::WidgetFamily family = platform::widgets::WidgetFamily::systemSmall;
  TethraWidgetEntry entry;
  ui::Node body(ui::Context& context) const;
};

struct TethraSmallView {
  TethraWidgetEntry entry;
  ui::Node body(ui::Context& context) const;
};

struct TethraMediumView {
  TethraWidgetEntry entry;
  ui::Node body(ui::Context& context) const;
};

struct TethraRectangularView {
  TethraWidgetEntry entry;
  ui::Node body(ui::Context& context) const;
};

struct TethraCircularView {
  TethraWidgetEntry entry;
  ui::Node body(ui::Context& context) const;
};

struct SmallWidgetButton {
  std::string icon;
  std::string label;
  ui::Color color;
  ui::Node body(ui::Context& context) const;
};

struct WidgetActionButton {
  std::string icon;
  std::optional<std::string> customIcon;  // an image asset shown instead of the symbol
  std::string title;
  std::string subtitle;
  ui::Color accentColor;
  bool isActive = false;
  ui::Node body(ui::Context& context) const;
};

}  // namespace orvale::widget
