#pragma once
// The modifiers of a node: its layout, look, text, identity and the controls' settings, each
// setting the node's properties (or adding a child in a slot of its own) and returning the node
// for the next. Node derives from it; a modifier's body is in Modifiers.cpp.

#include "platform/ui/Binding.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Gradient.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvale::ui {

class Node;

constexpr double infinity = std::numeric_limits<double>::infinity();

class Modifiers {
public:
  Node& padding(double all = 16);
  Node& padding(std::string edges, double length);  // edges: "horizontal", "vertical", "top", "leading", …
  Node& frame(std::optional<double> width, std::optional<double> height, std::string alignment = "center");
  Node& frame(double width, double height) { return frame(std::optional<double>{width}, std::optional<double>{height}); }
  Node& frameLimits(std::optional<double> minWidth, std::optional<double> maxWidth, std::optional<double> minHeight,
                    std::optional<double> maxHeight, std::string alignment = "center");
  Node& maxWidthInfinity(std::string alignment = "center") { return frameLimits({}, infinity, {}, {}, std::move(alignment)); }
  Node& offset(double x, double y);
  Node& overlay(Node n, std::string alignment = "center");
  Node& background(Node n, std::string alignment = "center");
  Node& background(Color c);
  Node& clipShape(std::string shape, double cornerRadius = 0);
  Node& cornerRadius(double r);
  Node& shadow(Color c, double radius, double x = 0, double y = 0);
  Node& opacity(double o);
  Node& scaleEffect(double s);
  Node& blur(double radius);
  // Shows the node through the gradient's opacity (a fade at a row's ends).
  Node& mask(Gradient g);
  Node& tint(Color c);
  Node& foregroundStyle(Color c);
  Node& foregroundStyle(Gradient g);
  Node& fill(Color c);
  Node& fill(Gradient g);
  Node& stroke(Color c, double lineWidth = 1);
  // A dashed outline: dashes of `dashLength` points.
  Node& stroke(Color c, double lineWidth, double dashLength);
  Node& font(Font f);
  Node& fontWeight(std::string w);
  Node& fontDesign(std::string d);
  Node& monospacedDigit();
  Node& lineLimit(int n);
  Node& multilineTextAlignment(std::string a);
  Node& truncationMode(std::string m);
  Node& tracking(double t);
  Node& disabled(bool d = true);
  Node& hidden(bool h = true);
  Node& accessibilityIdentifier(std::string id);
  Node& accessibilityLabel(std::string label);
  // What acting on the view does beyond its name says (a long press: "Hold for edit mode").
  Node& accessibilityHint(std::string hint);
  Node& id(std::string explicitId);
  Node& tag(std::string t);
  Node& animation(std::string name);   // jumps to the end value headlessly; named for the renderer
  // A symbol that pulses (fades out and in) for as long as it is shown.
  Node& symbolPulse(bool active = true);
  // A scale that swings between `from` and `to` for as long as the node is shown: `duration`
  // seconds one way, then back, along `curve` ("easeInOut", "easeIn", "easeOut", "linear").
  // Headless, the node keeps its own scale; the renderer animates.
  Node& scalePulse(double from, double to, double duration, std::string curve = "easeInOut");
  // Whether the user may select (and copy) the node's text.
  Node& textSelection(bool enabled);
  // A line through the text, in `color`.
  Node& strikethrough(Color color);
  // A scroll view brings its descendant with the explicit id `childId` to `anchor` ("top",
  // "center", "bottom") each time `revision` changes to a value above 0, animated with
  // `animation`; revision 0 asks for nothing (a view's first appearance).
  Node& scrollTo(std::string childId, std::string anchor, std::uint64_t revision, std::string animation = "easeOut");
  Node& transition(std::string name);
  Node& buttonStyle(std::string name);  // "plain", "bordered", "borderedProminent", "borderless"
  Node& buttonStyle(std::string name, std::function<Node(Node label, bool pressed)> style);
  Node& role(std::string r);            // "cancel", "destructive"
  Node& listStyle(std::string s);       // "plain", "insetGrouped"
  Node& listRowBackground(Node n);
  // The space between a list row's edges and its content, in place of the list's own.
  Node& listRowInsets(double top, double leading, double bottom, double trailing);
  // "hidden": a list or form draws no background of its own, so what is behind it shows.
  Node& scrollContentBackground(std::string visibility);
  Node& swipeActions(std::string edge, std::vector<Node> buttons, bool allowsFullSwipe = true);
  Node& contextMenu(std::vector<Node> items);
  Node& navigationTitle(std::string title);
  Node& toolbar(std::string placement, Node item);
  // A search field bound to `text` with `prompt`, placed where the platform puts search (a
  // toolbar item at the "search" placement, drawn above the content).
  Node& searchable(Binding<std::string> text, std::string prompt);
  Node& textFieldStyle(std::string s);  // "plain", "roundedBorder"
  Node& keyboardType(std::string k);
  // A field that neither corrects nor marks the spelling of what is typed.
  Node& autocorrectionDisabled(bool disabled = true);
  Node& textInputAutocapitalization(std::string style);  // "never", "words", "sentences", "characters"
  Node& onSubmit(std::function<void()> action);
  Node& focused(Binding<bool> isFocused);
  Node& pickerStyle(std::string s);     // "menu", "segmented"
  // A lazy ForEach whose rows are about `points` high: before the page has shown any, it builds
  // as many as fill a tall window (plus its margin) rather than a screen of 44-point rows, and
  // the page gives the rows not built yet that height until it has measured the built ones.
  Node& estimatedRowHeight(double points);

protected:
  Modifiers() = default;

private:
  Node& node();
};

}  // namespace orvale::ui
