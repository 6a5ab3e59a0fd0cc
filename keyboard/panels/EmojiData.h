#pragma once
// The emoji catalogue: the tab categories and one fixed list of emoji per category but
// `recent`, 457 entries in all. Each entry is one emoji in its fully-qualified form (with the
// variation selector U+FE0F where the emoji needs it), at most 16 UTF-8 bytes; the lists hold
// no names. A few emoji stand in two lists (bone, drop of blood, racing car, motorcycle).

#include "platform/RawEnum.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvale::keyboard {

// The tabs of the emoji keyboard, in tab order.
enum class EmojiCategory { recent, smileys, people, animals, food, activities, travel, objects, symbols, flags };
ORVALE_RAW_ENUM(EmojiCategory, {EmojiCategory::recent, "Recent"}, {EmojiCategory::smileys, "\U0001F600"},
                {EmojiCategory::people, "\U0001F44B"}, {EmojiCategory::animals, "\U0001F431"},
                {EmojiCategory::food, "\U0001F34E"}, {EmojiCategory::activities, "\u26BD"},
                {EmojiCategory::travel, "\U0001F697"}, {EmojiCategory::objects, "\U0001F4A1"},
                {EmojiCategory::symbols, "\u2764\uFE0F"}, {EmojiCategory::flags, "\U0001F3F3\uFE0F"})

struct EmojiData {
  EmojiData() = delete;
  using Category = EmojiCategory;

  // The tab's icon: the raw value, but the symbol name "clock" for `recent`.
  static std::string_view icon(Category category);
  // The category's fixed list; `recent` has none (its list is the user's).
  static const std::vector<std::string>& emojis(Category category);
  // The nine fixed lists joined in tab order, smileys first and flags last (457 entries).
  static const std::vector<std::string>& joined();
  // What the grid shows for a non-empty search text: the process's search index's answer.
  static std::vector<std::string> search(std::string_view query);
};

}  // namespace orvale::keyboard
