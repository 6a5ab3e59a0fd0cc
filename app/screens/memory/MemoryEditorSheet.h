#pragma once
// The sheet on which one memory text is read, edited or cleared. The presenter binds it to its
// own copy of the text and decides in `onSave` and `onClear` what saving and clearing mean;
// the sheet never touches the settings store. Typing may go past `maxCharacters`: the counter
// turns red and Save is disabled until the text is short enough again.

#include "platform/text/Dates.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <string>

namespace orvale {

struct MemoryEditorSheet {
  std::string title;
  ui::Binding<std::string> content;  // every keystroke goes straight to the presenter's value
  std::optional<platform::Date> lastUpdated;
  std::function<void()> onSave;
  std::function<void()> onClear;
  int maxCharacters = 2000;

  // "n / max", in characters.
  static std::string counterText(const std::string& content, int maxCharacters);
  static bool isOverLimit(const std::string& content, int maxCharacters);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
