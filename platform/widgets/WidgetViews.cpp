/*
 * Builds widget nodes, or decorates ones passed in, by setting properties on them and handing the
 * node back. Link and widgetURL also copy the openURL action out of the context's environment and
 * capture that copy with the URL, so a later tap needs no reference to the context.
 */
#include "platform/widgets/WidgetViews.h"

namespace orvale::platform::widgets {

using ui::Node;

Node Link(const ui::Context& context, std::string url, Node label) {
  auto open = context.environment().openURL;
  Node link = ui::Button([open, url] { open(url); }, label);
  link.buttonStyle("plain").set(ui::prop::linkURL, url);
  return link;
}

Node widgetURL(Node node, const ui::Context& context, std::string url) {
  auto open = context.environment().openURL;
  // The URL is stored twice: as a property for whoever reads the node, and in the tap handler that
  // opens it.
  node.set(ui::prop::widgetURL, url);
  node.onTapGesture([open, url] { open(url); });
  return node;
}

Node containerBackground(Node node, ui::Color color) {
  node.set(ui::prop::containerBackground, std::move(color));
  return node;
}

Node widgetAccentable(Node node) {
  node.set(ui::prop::widgetAccentable, true);
  return node;
}

Node numericTextTransition(Node node, bool countsDown) {
  // Counting down picks "numericTextDown"; otherwise "numericText".
  node.set(ui::prop::contentTransition, std::string(countsDown ? "numericTextDown" : "numericText"));
  return node;
}

Node fittedTemplateImage(std::string assetName, double side) {
  Node image = ui::AssetImage(std::move(assetName));
  image.set(ui::prop::renderingMode, std::string("template")).set(ui::prop::resizable, true).set(ui::prop::contentMode, std::string("fit"));
  image.frame(side, side);
  return image;
}

Node AccessoryWidgetBackground() {
  Node n = ui::Circle();
  n.fill(ui::Color::named("gray", 0.35)).set(ui::prop::role, std::string("accessoryWidgetBackground"));
  return n;
}

}  // namespace orvale::platform::widgets
