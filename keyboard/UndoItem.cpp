/*
 * Formats an undo entry for logs from its kind and character count, leaving its text out.
 */
#include "keyboard/UndoItem.h"

#include "platform/text/Text.h"

namespace orvale::keyboard {

std::string UndoItem::description() const {
  return std::string(kind == Kind::deletion ? "deletion(" : "aiOperation(") +
         std::to_string(platform::text::characterCount(text)) + " chars)";
}

}  // namespace orvale::keyboard
