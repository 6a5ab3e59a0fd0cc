/*
 * Records what a view asks for on the node itself, without drawing anything. Plain settings become
 * properties, while content such as overlays, menus and toolbar items becomes child nodes marked
 * with a slot. The calls return the node so that they can be chained, and their order can matter:
 * padding looks at what was set before it, and the font adjustments build on the font already
 * there.
 */
#include "platform/ui/Modifiers.h"

#include "platform/ui/Controls.h"
#include "platform/ui/Node.h"

#include <algorithm>

namespace orvale::ui {

// The downcast holds only because the object is the Modifiers part of a Node; a Modifiers that
// stands alone must not call any of these methods.
Node& Modifiers::node() { return static_cast<Node&>(*this); }

namespace {
// Whether a node already draws something around its content (a background, an overlay, a clip
// or rounded corners): padding given after that pads outside it, and is kept as a margin
// ("margin", "margin.<edges>") so that the page draws the background inside it.
bool nodeDrawsAround(const Node& n) {
  // Only the presence of a property counts, not its value: a corner radius of 0 still makes later
  // padding a margin.
  if (n.has(prop::background) || n.has(prop::clipShape) || n.has(prop::cornerRadius)) return true;
  return std::ranges::any_of(n.children(), [](const Node& c) { return c.slot() == Slot::Background || c.slot() == Slot::Overlay; });
}
}  // namespace
// The choice is made at the moment of the call. `padding(8).background(c)` stores 8 as padding,
// inside the background; `background(c).padding(8)` stores it as a margin, outside. With padding
// both before and after a background, the two lengths land in separate properties and neither
// disturbs the other.
Node& Modifiers::padding(double all) { return node().set(nodeDrawsAround(node()) ? prop::margin : prop::padding, all); }
Node& Modifiers::padding(std::string edges, double length) {
  return node().set(nodeDrawsAround(node()) ? prop::marginEdges : prop::paddingEdges, edges, length);
}
// A dimension that is not given leaves its property untouched, so width and height can come from
// separate calls. The alignment is written each time, to the same property that frameLimits uses.
Node& Modifiers::frame(std::optional<double> width, std::optional<double> height, std::string alignment) {
  if (width) node().set(prop::width, *width);
  if (height) node().set(prop::height, *height);
  return node().set(prop::frameAlignment, std::move(alignment));
}
Node& Modifiers::frameLimits(std::optional<double> minWidth, std::optional<double> maxWidth, std::optional<double> minHeight,
                        std::optional<double> maxHeight, std::string alignment) {
  if (minWidth) node().set(prop::minWidth, *minWidth);
  if (maxWidth) node().set(prop::maxWidth, *maxWidth);
  if (minHeight) node().set(prop::minHeight, *minHeight);
  if (maxHeight) node().set(prop::maxHeight, *maxHeight);
  return node().set(prop::frameAlignment, std::move(alignment));
}
Node& Modifiers::offset(double x, double y) { return node().set(prop::offset, std::vector<double>{x, y}); }
// The alignment is stored on the overlay node, not on this one, so several overlays can each have
// their own. It has to be set before the node is moved into the children.
Node& Modifiers::overlay(Node n, std::string alignment) {
  n.set(prop::alignment, std::move(alignment));
  return node().addChild(std::move(n), Slot::Overlay);
}
// This form adds a child in the Background slot, while the colour form below sets a property.
// nodeDrawsAround checks for both, so padding after either one becomes a margin.
Node& Modifiers::background(Node n, std::string alignment) {
  n.set(prop::alignment, std::move(alignment));
  return node().addChild(std::move(n), Slot::Background);
}
Node& Modifiers::background(Color c) { return node().set(prop::background, std::move(c)); }
// Writes the corner radius too, the same property that cornerRadius() sets, so the two calls are
// not independent of each other.
Node& Modifiers::clipShape(std::string shape, double cornerRadius) {
  node().set(prop::clipShape, std::move(shape));
  return node().set(prop::cornerRadius, cornerRadius);
}
Node& Modifiers::cornerRadius(double r) { return node().set(prop::cornerRadius, r); }
// The list's order is radius, x, y, which whoever reads the property must follow; the colour goes
// in a property of its own because the list holds only numbers.
Node& Modifiers::shadow(Color c, double radius, double x, double y) {
  node().set(prop::shadowColor, std::move(c));
  return node().set(prop::shadow, std::vector<double>{radius, x, y});
}
Node& Modifiers::opacity(double o) { return node().set(prop::opacity, o); }
Node& Modifiers::scaleEffect(double s) { return node().set(prop::scale, s); }
Node& Modifiers::blur(double radius) { return node().set(prop::blur, radius); }
Node& Modifiers::mask(Gradient g) { return node().set(prop::mask, std::move(g)); }
Node& Modifiers::tint(Color c) { return node().set(prop::tint, std::move(c)); }
Node& Modifiers::foregroundStyle(Color c) { return node().set(prop::foreground, std::move(c)); }
Node& Modifiers::foregroundStyle(Gradient g) { return node().set(prop::foreground, std::move(g)); }
Node& Modifiers::fill(Color c) { return node().set(prop::fill, std::move(c)); }
Node& Modifiers::fill(Gradient g) { return node().set(prop::fill, std::move(g)); }
Node& Modifiers::stroke(Color c, double lineWidth) {
  node().set(prop::stroke, std::move(c));
  return node().set(prop::lineWidth, lineWidth);
}
// Adds the dash to what the plain stroke writes. The plain form does not touch the dash property,
// so calling it later does not turn a dashed line solid.
Node& Modifiers::stroke(Color c, double lineWidth, double dashLength) {
  stroke(std::move(c), lineWidth);
  return node().set(prop::dash, dashLength);
}
Node& Modifiers::font(Font f) { return node().set(prop::font, std::move(f)); }
// Changes one field of the node's own font, starting from the body font when it has none.
// `font(Font::system(13)).fontWeight("bold")` therefore keeps size 13, while fontWeight alone
// gives bold body text. A font() call writes a whole Font, so it belongs before this and the two
// adjustments below.
Node& Modifiers::fontWeight(std::string w) {
  Font f = node().font().value_or(Font::body());
  f.weight = std::move(w);
  return node().set(prop::font, std::move(f));
}
Node& Modifiers::fontDesign(std::string d) {
  Font f = node().font().value_or(Font::body());
  f.design = std::move(d);
  return node().set(prop::font, std::move(f));
}
Node& Modifiers::monospacedDigit() {
  Font f = node().font().value_or(Font::body());
  f.monospacedDigit = true;
  return node().set(prop::font, std::move(f));
}
Node& Modifiers::lineLimit(int n) { return node().set(prop::lineLimit, static_cast<double>(n)); }
Node& Modifiers::multilineTextAlignment(std::string a) { return node().set(prop::textAlignment, std::move(a)); }
Node& Modifiers::truncationMode(std::string m) { return node().set(prop::truncation, std::move(m)); }
Node& Modifiers::tracking(double t) { return node().set(prop::tracking, t); }
Node& Modifiers::disabled(bool d) { return node().set(prop::disabled, d); }
Node& Modifiers::hidden(bool h) { return node().set(prop::hidden, h); }
Node& Modifiers::accessibilityIdentifier(std::string id) { return node().set(prop::accessibilityIdentifier, std::move(id)); }
Node& Modifiers::accessibilityLabel(std::string label) { return node().set(prop::accessibilityLabel, std::move(label)); }
Node& Modifiers::accessibilityHint(std::string hint) { return node().set(prop::accessibilityHint, std::move(hint)); }
Node& Modifiers::id(std::string explicitId) { return node().set(prop::id, std::move(explicitId)); }
Node& Modifiers::tag(std::string t) { return node().set(prop::tag, std::move(t)); }
Node& Modifiers::animation(std::string name) { return node().set(prop::animation, std::move(name)); }
// Switching off removes the property instead of storing an "off" value, so an inactive node looks
// the same as one that never had the effect.
Node& Modifiers::symbolPulse(bool active) {
  if (!active) {
    return node().unset(prop::symbolEffect);
  }
  return node().set(prop::symbolEffect, std::string("pulse"));
}
// The numbers are packed as from, to, duration; the curve is text and so needs a separate
// property.
Node& Modifiers::scalePulse(double from, double to, double duration, std::string curve) {
  node().set(prop::scalePulse, std::vector<double>{from, to, duration});
  return node().set(prop::scalePulseCurve, std::move(curve));
}
Node& Modifiers::textSelection(bool enabled) { return node().set(prop::textSelection, enabled); }
Node& Modifiers::strikethrough(Color color) { return node().set(prop::strikethrough, std::move(color)); }
// The revision is stored as a double, which holds whole numbers exactly up to 2^53.
Node& Modifiers::scrollTo(std::string childId, std::string anchor, std::uint64_t revision, std::string animation) {
  node().set(prop::scrollTarget, std::move(childId));
  node().set(prop::scrollAnchor, std::move(anchor));
  node().set(prop::scrollAnimation, std::move(animation));
  return node().set(prop::scrollRevision, static_cast<double>(revision));
}
Node& Modifiers::transition(std::string name) { return node().set(prop::transition, std::move(name)); }
Node& Modifiers::buttonStyle(std::string name) { return node().set(prop::buttonStyle, std::move(name)); }
// The function is kept in the node's data, beside the properties, and only the name is stored as a
// property. The form above sets the name alone and leaves a function given earlier in place.
Node& Modifiers::buttonStyle(std::string name, std::function<Node(Node label, bool pressed)> style) {
  node().mutableData().buttonStyle = std::move(style);
  return node().set(prop::buttonStyle, std::move(name));
}
Node& Modifiers::role(std::string r) { return node().set(prop::role, std::move(r)); }
Node& Modifiers::listStyle(std::string s) { return node().set(prop::listStyle, std::move(s)); }
// RowBackground is a slot of its own that nodeDrawsAround does not look for, so padding given
// after this stays padding.
Node& Modifiers::listRowBackground(Node n) { return node().addChild(std::move(n), Slot::RowBackground); }
Node& Modifiers::listRowInsets(double top, double leading, double bottom, double trailing) {
  node().set(prop::rowInsetTop, top);
  node().set(prop::rowInsetLeading, leading);
  node().set(prop::rowInsetBottom, bottom);
  return node().set(prop::rowInsetTrailing, trailing);
}
Node& Modifiers::scrollContentBackground(std::string visibility) { return node().set(prop::scrollContentBackground, std::move(visibility)); }
// The buttons are wrapped in one SwipeActions node that carries the edge and the full-swipe flag.
// Each call adds another such child, so the two edges can have different buttons. Context menus
// use the same Menu slot, and the node's kind tells them apart.
Node& Modifiers::swipeActions(std::string edge, std::vector<Node> buttons, bool allowsFullSwipe) {
  Node s(NodeKind::SwipeActions, std::move(buttons));
  s.set(prop::edge, std::move(edge));
  s.set(prop::allowsFullSwipe, allowsFullSwipe);
  return node().addChild(std::move(s), Slot::Menu);
}
Node& Modifiers::contextMenu(std::vector<Node> items) { return node().addChild(Node(NodeKind::ContextMenu, std::move(items)), Slot::Menu); }
Node& Modifiers::navigationTitle(std::string title) { return node().set(prop::navigationTitle, std::move(title)); }
// The wrapper carries the placement, so the item's own properties stay as they were given.
Node& Modifiers::toolbar(std::string placement, Node item) {
  Node t(NodeKind::ToolbarItem, {std::move(item)});
  t.set(prop::placement, std::move(placement));
  return node().addChild(std::move(t), Slot::Toolbar);
}
// A search field is simply a toolbar item with the placement "search". SearchField takes the
// prompt first and the text second, the reverse of the order here.
Node& Modifiers::searchable(Binding<std::string> text, std::string prompt) {
  return toolbar("search", SearchField(std::move(prompt), std::move(text)));
}
Node& Modifiers::textFieldStyle(std::string s) { return node().set(prop::textFieldStyle, std::move(s)); }
Node& Modifiers::keyboardType(std::string k) { return node().set(prop::keyboardType, std::move(k)); }
Node& Modifiers::autocorrectionDisabled(bool disabled) { return node().set(prop::autocorrectionDisabled, disabled); }
Node& Modifiers::textInputAutocapitalization(std::string style) { return node().set(prop::autocapitalization, std::move(style)); }
// The event is dropped, as the action takes no arguments. An empty function is not refused here
// but would throw std::bad_function_call on submit, so `action` must be callable.
Node& Modifiers::onSubmit(std::function<void()> action) {
  return node().on(EventKind::Submit, [a = std::move(action)](const Event&) { a(); });
}
// Works in both directions: the property holds the binding's value as read during this call, and
// the Focus and Blur handlers write later changes back. A change to the binding afterwards does
// not reach this property until the modifier is applied again. The handlers hold their own copies
// of the binding, so they do not depend on the parameter's lifetime.
Node& Modifiers::focused(Binding<bool> isFocused) {
  node().set(prop::focused, isFocused.get());
  node().on(EventKind::Focus, [isFocused](const Event&) { isFocused.set(true); });
  return node().on(EventKind::Blur, [isFocused](const Event&) { isFocused.set(false); });
}
// Stores the number as given, with no check that it is a usable height.
Node& Modifiers::estimatedRowHeight(double points) { return node().set(prop::estimatedRowHeight, points); }
Node& Modifiers::pickerStyle(std::string s) { return node().set(prop::pickerStyle, std::move(s)); }

}  // namespace orvale::ui
