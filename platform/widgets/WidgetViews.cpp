#include "platform/widgets/WidgetViews.h"

namespace orvale::platform::widgets {

using ui::Node;

Node Link(const ui::Context& context, std::string url, Node label) {
  auto open = context.environment().openURL;
  Node link = ui::Button([open, url] { open(url); }, label);
  link.buttonStyle("plain").set("linkURL", url);
  return link;
}

Node widgetURL(Node node, const ui::Context& context, std::string url) {
  auto open = context.environment().openURL;
  node.set("widgetURL", url);
  node.onTapGesture([open, url] { open(url); });
  return node;
}

Node containerBackground(Node node, ui::Color color) {
  node.set("containerBackground", std::move(color));
  return node;
}

Node widgetAccentable(Node node) {
  node.set("widgetAccentable", true);
  return node;
}

Node numericTextTransition(Node node, bool countsDown) {
  node.set("contentTransition", std::string(countsDown ? "numericTextDown" : "numericText"));
  return node;
}

Node fittedTemplateImage(std::string assetName, double side) {
  Node image = ui::AssetImage(std::move(assetName));
  image.set("renderingMode", std::string("template")).set("resizable", true).set("contentMode", std::string("fit"));
  image.frame(side, side);
  return image;
}

Node AccessoryWidgetBackground() {
  Node n = ui::Circle();
  n.fill(ui::Color::named("gray", 0.35)).set("role", std::string("accessoryWidgetBackground"));
  return n;
}

}  // namespace orvale::platform::widgets
