#pragma once
// One tab of the emoji keyboard's category bar: the category's icon in a 44-point square,
// tinted with the accent colour while selected. An icon of fewer than three characters is an
// emoji drawn as text; a longer one names a symbol ("clock" for the recent tab).

#include "keyboard/panels/EmojiData.h"
#include "platform/ui/Runtime.h"

#include <functional>

namespace orvale::keyboard {

struct CategoryTab {
  EmojiData::Category category = EmojiData::Category::smileys;
  bool isSelected = false;
  std::function<void()> onTap;

  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
