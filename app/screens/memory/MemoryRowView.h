#pragma once
// One stored memory as a tappable row: the owner's icon in a tinted circle, a title, a
// one-line quotation of the memory, when it was last updated and an "Edit" cue. The whole row
// is one button that calls `onEdit`; it reads nothing from the settings store.

#include "platform/text/Dates.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <string>

namespace orvale {

struct MemoryRowView {
  std::string icon;  // a symbol name or an emoji (or other text)
  ui::Color iconColor;
  std::string title;
  std::string preview;  // the memory text; may be empty
  std::optional<platform::Date> lastUpdated;
  std::function<void()> onEdit;

  static constexpr std::size_t kPreviewCharacters = 50;
  // `"` + the first 50 characters + `..."`, always with the full stops; "No memory stored"
  // for an empty text.
  static std::string previewLine(const std::string& preview);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
