#pragma once
// What widget views add to the UI layer: links and the widget's own URL (both open through the
// environment's openURL), the container background, accent marks for tinted rendering, the
// numeric-text transition and the accessory background. Each is a node property that the
// headless host and the web client read.

#include "platform/ui/Runtime.h"

#include <string>

namespace orvale::platform::widgets {

// A touch target inside a widget that opens `url`.
ui::Node Link(const ui::Context& context, std::string url, ui::Node label);
// The URL opened by a touch anywhere on the widget that lands outside its links.
ui::Node widgetURL(ui::Node node, const ui::Context& context, std::string url);
ui::Node containerBackground(ui::Node node, ui::Color color);
// The node takes the accent tint when the system draws the widget tinted.
ui::Node widgetAccentable(ui::Node node);
// A text whose digits roll to the next value (drawn without the animation on the page).
ui::Node numericTextTransition(ui::Node node, bool countsDown);
// A resizable image scaled to fit a side × side square, drawn as a template (tinted by the
// foreground style).
ui::Node fittedTemplateImage(std::string assetName, double side);
// The system's backdrop of a lock-screen accessory.
ui::Node AccessoryWidgetBackground();

}  // namespace orvale::platform::widgets
