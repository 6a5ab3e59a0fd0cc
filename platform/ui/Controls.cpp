/*
 * Builds control nodes around bindings. A control reads its binding while the node is built and
 * copies the value into properties; its handlers hold their own copy of the binding and write to
 * it when an event arrives. No handler changes the node, so a new value shows only in a node built
 * afterwards. The two pickers share pickerSelection, and the plain and search fields share one
 * helper.
 */
#include "platform/ui/Controls.h"

#include <algorithm>
#include <cmath>

namespace orvale::ui {

Node Button(std::function<void()> action, Node label) {
  Node n(NodeKind::Button, {std::move(label)});
  n.on(EventKind::Tap, [a = std::move(action)](const Event&) {
    // Calling an empty std::function throws, so a button without an action must skip the call.
    if (a) a();
  });
  return n;
}
Node Button(std::string title, std::function<void()> action, std::string role) {
  Node n = Button(std::move(action), Text(title));
  n.set(prop::text, std::move(title));
  if (!role.empty()) n.set(prop::role, std::move(role));
  return n;
}
Node Toggle(Node label, Binding<bool> isOn) {
  Node n(NodeKind::Toggle, {std::move(label)});
  n.set(prop::isOn, isOn.get());
  // This event brings the wanted state with it, while a tap brings none and flips the value held
  // at that moment.
  n.on(EventKind::Toggle, [isOn](const Event& e) { isOn.set(e.flag); });
  n.on(EventKind::Tap, [isOn](const Event&) { isOn.set(!isOn.get()); });
  return n;
}
Node Toggle(std::string label, Binding<bool> isOn) {
  Node n = Toggle(Text(label), std::move(isOn));
  n.set(prop::text, std::move(label));
  return n;
}
// Makes the Select handler of both pickers. A text that is not among the tags is ignored and
// leaves the selection as it was, so an event cannot select an option that was not offered.
Handler pickerSelection(Binding<std::string> selection, std::vector<std::string> tags) {
  return [selection, tags = std::move(tags)](const Event& e) {
    if (std::find(tags.begin(), tags.end(), e.text) != tags.end()) selection.set(e.text);
  };
}

Node Picker(std::string label, Binding<std::string> selection, std::vector<PickerOption> options, std::string style) {
  Node n(NodeKind::Picker);
  n.set(prop::text, std::move(label));
  n.set(prop::selection, selection.get());
  n.set(prop::pickerStyle, std::move(style));
  for (auto& o : options) {
    Node opt(NodeKind::PickerOption);
    opt.set(prop::tag, o.tag);
    opt.set(prop::text, o.label);
    if (!o.systemImage.empty()) opt.set(prop::systemName, o.systemImage);
    if (o.symbolColor) opt.set(prop::symbolColor, *o.symbolColor);
    if (!o.caption.empty()) opt.set(prop::caption, o.caption);
    // Compared by tag: a selection that no option carries leaves all of them unselected, and
    // options sharing a tag are marked together.
    opt.set(prop::selected, o.tag == selection.get());
    opt.on(EventKind::Tap, [selection, tag = o.tag](const Event&) { selection.set(tag); });
    n.add(std::move(opt));
  }
  std::vector<std::string> tags;
  tags.reserve(options.size());
  // Possible after the loop because the loop only copied from the options.
  for (const auto& o : options) tags.push_back(o.tag);
  n.on(EventKind::Select, pickerSelection(selection, std::move(tags)));
  return n;
}
Node Menu(Node label, std::vector<Node> items) {
  Node n(NodeKind::Menu);
  n.addChild(std::move(label), Slot::Label);
  for (auto& i : items) n.add(std::move(i));
  return n;
}
Node NavigationLink(Node label, Builder destination) {
  Node n(NodeKind::NavigationLink, {std::move(label)});
  // The builder is stored and not called, so creating a link does not build its page.
  n.mutableData().pageContent = std::move(destination);
  return n;
}
namespace {
Node field(std::string placeholder, Binding<std::string> text, std::string kind) {
  Node n(NodeKind::TextField);
  n.set(prop::placeholder, std::move(placeholder));
  n.set(prop::value, text.get());
  n.set(prop::fieldKind, std::move(kind));
  n.on(EventKind::TextChange, [text](const Event& e) { text.set(e.text); });
  return n;
}
}  // namespace
Node TextField(std::string placeholder, Binding<std::string> text) { return field(std::move(placeholder), std::move(text), "plain"); }
Node SecureField(std::string placeholder, Binding<std::string> text) {
  Node n(NodeKind::TextField);
  n.set(prop::placeholder, std::move(placeholder));
  n.set(prop::fieldKind, std::string("secure"));
  // Only whether a secret is held goes out, never the secret or its length.
  n.set(prop::masked, !text.get().empty());
  n.on(EventKind::TextChange, [text](const Event& e) { text.set(e.text); });
  // The text is reachable only through this function, which reads the binding when called and so
  // gives the current text, not the one from building the node.
  n.mutableData().secret = [text] { return text.get(); };
  return n;
}
Node SearchField(std::string prompt, Binding<std::string> text) { return field(std::move(prompt), std::move(text), "search"); }
Node TextEditor(Binding<std::string> text) {
  Node n(NodeKind::TextEditor);
  n.set(prop::value, text.get());
  n.on(EventKind::TextChange, [text](const Event& e) { text.set(e.text); });
  return n;
}
Node TextField(std::string placeholder, Binding<std::string> text, int minLines, int maxLines) {
  Node n = TextEditor(std::move(text));
  n.set(prop::placeholder, std::move(placeholder));
  n.set(prop::minLines, static_cast<double>(minLines));
  // A maximum below the minimum is raised to it: 3 and 1 become 3 and 3.
  n.set(prop::maxLines, static_cast<double>(std::max(minLines, maxLines)));
  return n;
}
Node TextEditor(Binding<std::string> text, Binding<std::size_t> cursor) {
  Node n(NodeKind::TextEditor);
  n.set(prop::value, text.get());
  n.set(prop::cursor, static_cast<double>(cursor.get()));
  n.on(EventKind::TextChange, [text, cursor](const Event& e) {
    // The text is set before the cursor, so the cursor is never moved to a place that only the new
    // text has. An event without a cursor leaves the bound one alone.
    text.set(e.text);
    if (e.cursor) cursor.set(*e.cursor);
  });
  return n;
}
Node WheelPicker(std::string label, Binding<std::string> selection, std::vector<std::pair<std::string, Node>> rows) {
  Node n(NodeKind::Picker);
  n.set(prop::text, std::move(label));
  n.set(prop::selection, selection.get());
  n.set(prop::pickerStyle, std::string("wheel"));
  for (auto& [tag, content] : rows) {
    Node opt(NodeKind::PickerOption, {std::move(content)});
    opt.set(prop::tag, tag);
    opt.set(prop::selected, tag == selection.get());
    // The handler needs its own copy of the tag, since the rows are gone by the time a tap
    // arrives.
    opt.on(EventKind::Tap, [selection, tag = tag](const Event&) { selection.set(tag); });
    n.add(std::move(opt));
  }
  std::vector<std::string> tags;
  tags.reserve(rows.size());
  // The loop above moved the content out of each row but only copied the tag, which is therefore
  // still whole here.
  for (const auto& row : rows) tags.push_back(row.first);
  n.on(EventKind::Select, pickerSelection(selection, std::move(tags)));
  return n;
}
Node Slider(Binding<double> value, double minimum, double maximum, std::optional<double> step) {
  Node n(NodeKind::Slider);
  n.set(prop::value, value.get());
  n.set(prop::minimum, minimum);
  n.set(prop::maximum, maximum);
  if (step) n.set(prop::step, *step);
  n.on(EventKind::SetValue, [value, minimum, maximum, step](const Event& e) {
    // std::clamp requires that minimum is not above maximum.
    double v = std::clamp(e.value, minimum, maximum);
    // Steps are counted from the minimum, not from zero: from 1 in steps of 4, an 8 is 1.75 steps
    // and becomes 9. The second clamp is for a range that is no whole number of steps: from 0 to
    // 10 by 4, a 10 rounds up to 12 and is brought back to 10. A missing, zero or negative step
    // leaves the value unrounded.
    if (step && *step > 0) v = std::clamp(minimum + std::round((v - minimum) / *step) * *step, minimum, maximum);
    value.set(v);
  });
  return n;
}
Node Stepper(std::string label, Binding<int> value, int minimum, int maximum, int step) {
  Node n(NodeKind::Stepper, {Text(label)});
  n.set(prop::text, std::move(label));
  n.set(prop::value, static_cast<double>(value.get()));
  n.set(prop::minimum, static_cast<double>(minimum));
  n.set(prop::maximum, static_cast<double>(maximum));
  // The value is read when the event arrives, so repeated events on one node add up. A step past
  // the limit stops at it: 9 plus 3 with a maximum of 10 gives 10.
  n.on(EventKind::Increment, [=](const Event&) { value.set(std::min(maximum, value.get() + step)); });
  n.on(EventKind::Decrement, [=](const Event&) { value.set(std::max(minimum, value.get() - step)); });
  return n;
}
Node DisclosureGroup(std::string label, Binding<bool> isExpanded, std::vector<Node> content) {
  Node n(NodeKind::DisclosureGroup);
  // Copied here because the label is moved into its Text node below.
  n.set(prop::text, label);
  n.set(prop::isExpanded, isExpanded.get());
  n.addChild(Text(std::move(label)), Slot::Label);
  // A closed group gets no content nodes at all, only its label; the content given to it is
  // dropped, and the caller has to pass it again when the group is built open.
  if (isExpanded.get())
    for (auto& c : content) n.add(std::move(c));
  n.on(EventKind::Tap, [isExpanded](const Event&) { isExpanded.set(!isExpanded.get()); });
  return n;
}

}  // namespace orvale::ui
