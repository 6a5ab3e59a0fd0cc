/*
 * Looks up the display texts and symbol of an Enter key behavior in one table indexed by the
 * enumerator's value; the raw value comes from the enum's own mapping.
 */
#include "core/models/EnterKeyBehavior.h"

namespace orvale {

namespace {
struct BehaviorInfo {
  std::string_view displayName, description, icon;
};

const BehaviorInfo& info(EnterKeyBehavior b) {
  // Rows stand in enumerator order, as nothing else ties them together: justSend has value 2 and
  // so reads the third row, "Send". A new or moved enumerator needs the same change here.
  static const BehaviorInfo table[] = {
      {"New line", "Enter creates a new line (default keyboard behavior)", "return"},
      {"Format + insert", "Format text with this context, then insert it", "text.badge.checkmark"},
      {"Send", "Send the message immediately", "paperplane"},
      {"Format + send", "Format text with this context, insert, then send", "paperplane.fill"},
  };
  return table[static_cast<std::size_t>(b)];
}
}  // namespace

std::string_view id(EnterKeyBehavior behavior) { return platform::rawValue(behavior); }
std::string_view displayName(EnterKeyBehavior behavior) { return info(behavior).displayName; }
std::string_view description(EnterKeyBehavior behavior) { return info(behavior).description; }
std::string_view icon(EnterKeyBehavior behavior) { return info(behavior).icon; }

}  // namespace orvale
