#pragma once
// The controls: buttons, switches, pickers, menus, links, fields, sliders, steppers and
// disclosure groups, each a node that takes the user's input into its binding or action.

#include "platform/ui/Node.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvale::ui {

Node Button(std::function<void()> action, Node label);
Node Button(std::string title, std::function<void()> action, std::string role = "");
Node Toggle(std::string label, Binding<bool> isOn);
Node Toggle(Node label, Binding<bool> isOn);
struct PickerOption {
  std::string tag, label, systemImage;
  std::optional<Color> symbolColor = std::nullopt;  // the symbol's own colour (else the text's)
  std::string caption = "";                          // a second, smaller line under the label
};
Node Picker(std::string label, Binding<std::string> selection, std::vector<PickerOption> options,
            std::string style = "menu");
Node Menu(Node label, std::vector<Node> items);
Node NavigationLink(Node label, Builder destination);
Node TextField(std::string placeholder, Binding<std::string> text);
// A field for a secret: the page shows a mask while the binding holds a value and never gets
// the value itself; the first keystroke in a masked field starts a new value, and what is
// typed goes to the binding only (TestHost::secureText reads it back).
Node SecureField(std::string placeholder, Binding<std::string> text);
Node SearchField(std::string prompt, Binding<std::string> text);
Node TextEditor(Binding<std::string> text);
// A field that starts `minLines` lines high and grows with its text up to `maxLines` lines,
// then scrolls; a line break is typed into it (it has no submit).
Node TextField(std::string placeholder, Binding<std::string> text, int minLines, int maxLines);
// A text editor that also reports and places the cursor (characters from the start).
Node TextEditor(Binding<std::string> text, Binding<std::size_t> cursor);
// A spinning wheel of rows, each a tag and its content; the selection is the tag under the band.
Node WheelPicker(std::string label, Binding<std::string> selection, std::vector<std::pair<std::string, Node>> rows);
Node Slider(Binding<double> value, double minimum, double maximum, std::optional<double> step = std::nullopt);
Node Stepper(std::string label, Binding<int> value, int minimum, int maximum, int step = 1);
Node DisclosureGroup(std::string label, Binding<bool> isExpanded, std::vector<Node> content);

// The handler of a choice among `tags` the page sends: outside input, so only a tag the control
// offered is taken into `selection` (a picker's, a wheel's, a tab view's).
Handler pickerSelection(Binding<std::string> selection, std::vector<std::string> tags);

}  // namespace orvale::ui
