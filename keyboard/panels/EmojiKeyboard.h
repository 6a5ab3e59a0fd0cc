#pragma once
// The emoji keyboard: a search bar, the emoji grid (8 flexible columns, cells built lazily)
// and the bar of category tabs. A cell inserts its emoji into the host field through the view
// model's proxy, puts it first in the recent list ("recentEmojis" in the app group, at most 30,
// most recent first) and clicks. The search bar opens the inline search keyboard in place of
// the grid and tabs; while the search text is not empty the grid shows the search result,
// whatever tab is selected.

#include "keyboard/panels/EmojiData.h"
#include "keyboard/typing/TypingServices.h"
#include "platform/ui/Runtime.h"

#include <memory>
#include <string>
#include <vector>

namespace orvale::platform {
class UserDefaults;
}

namespace orvale::keyboard {

class EmojiSearchIndex;
class KeyboardViewModel;

// The typing surface is dark whatever the page's scheme; these are its primary and secondary
// colours, which the emoji panel draws its text, symbols and tints with.
inline ui::Color surfacePrimary() { return ui::Color::white(1); }
inline ui::Color surfaceSecondary() { return ui::Color::white(1, 0.6); }

struct EmojiKeyboard {
  std::shared_ptr<KeyboardViewModel> viewModel;
  std::shared_ptr<const TypingServices> services;  // its suite holds the recent list
  std::shared_ptr<EmojiSearchIndex> searchIndex;   // none: the process's

  static constexpr const char* recentEmojisKey = "recentEmojis";
  static constexpr std::size_t maxRecentEmojis = 30;

  // The keyboard's view-local state.
  struct State {
    EmojiData::Category selectedCategory = EmojiData::Category::smileys;
    std::vector<std::string> recentEmojis;
    std::string searchText;
    bool showSearchKeyboard = false;
    bool operator==(const State&) const = default;
  };

  // What the grid shows: the search result while there is search text, else the recent list
  // on the recent tab, else the selected category's list.
  static std::vector<std::string> displayedEmojis(const State& state, const EmojiSearchIndex& index);
  // The stored recent list as it stands (not trimmed); empty without a suite or a string array.
  static std::vector<std::string> loadRecentEmojis(const platform::UserDefaults* suite);
  // Moves `emoji` to the front of `recent`, keeps 30 and stores the list when there is a suite.
  static void addToRecent(std::vector<std::string>& recent, const std::string& emoji, platform::UserDefaults* suite);

  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
