/*
 * Draws the emoji picker and puts the tapped emoji into the text being edited. A search bar stands
 * on top; below it are either the letter keys for typing a search or a scrolling grid with the
 * category tabs under it. The buttons change one shared state, from which the body works out the
 * list to show. A tapped emoji goes to the document proxy and then to the front of the recent
 * list, which is stored in the suite and read back when the view appears. Searches are answered by
 * an index whose building a task of the view starts and waits for.
 */
#include "keyboard/panels/EmojiKeyboard.h"

#include "core/ui/KeyboardHaptics.h"
#include "keyboard/KeyboardViewModel.h"
#include "keyboard/panels/CategoryTab.h"
#include "keyboard/panels/EmojiSearchIndex.h"
#include "keyboard/panels/InlineSearchKeyboard.h"
#include "platform/store/UserDefaults.h"

#include <algorithm>

namespace orvale::keyboard {

using namespace ui;

// The search text wins over the tab: with "cat" typed while the food tab is selected, the index's
// answer is shown and the tab plays no part. Clearing the text brings the tab's list back.
std::vector<std::string> EmojiKeyboard::displayedEmojis(const State& state, const EmojiSearchIndex& index) {
  if (!state.searchText.empty()) return index.search(state.searchText);
  if (state.selectedCategory == EmojiData::Category::recent) return state.recentEmojis;
  return EmojiData::emojis(state.selectedCategory);
}

// No suite, no stored list and a failed read all give an empty list. The stored list is not cut to
// maxRecentEmojis here; that happens at the next addToRecent.
std::vector<std::string> EmojiKeyboard::loadRecentEmojis(const platform::UserDefaults* suite) {
  if (!suite) return {};
  // A suite that cannot be read shows no recent emoji rather than fail the panel.
  try {
    return suite->stringArrayForKey(recentEmojisKey).value_or(std::vector<std::string>{});
  } catch (const std::exception&) {
    return {};
  }
}

// Erasing before inserting moves a known emoji to the front instead of repeating it: adding C to
// A, B, C gives C, A, B. It also means that picking a known emoji from a full list pushes nothing
// out.
void EmojiKeyboard::addToRecent(std::vector<std::string>& recent, const std::string& emoji, platform::UserDefaults* suite) {
  std::erase(recent, emoji);
  recent.insert(recent.begin(), emoji);
  if (recent.size() > maxRecentEmojis) recent.resize(maxRecentEmojis);
  // Without a suite the list in memory has still been updated, so the recent tab works until the
  // state goes.
  if (!suite) return;
  // A copy is stored, because `recent` is the live list in the view's state.
  platform::PropertyListValue::Array stored(recent.begin(), recent.end());
  try {
    suite->set(platform::PropertyListValue(std::move(stored)), recentEmojisKey);
  } catch (const std::exception&) {
    // Shown from memory; the next emoji tries to store the list again.
  }
}

namespace {

// Eight columns of the same kind, so 20 emoji fill two rows and half of a third.
std::vector<GridItem> gridColumns() { return std::vector<GridItem>(8, GridItem::flexible(10)); }

}  // namespace

Node EmojiKeyboard::body(Context& ctx) const {
  // An index passed in replaces the process's shared one.
  EmojiSearchIndex& index = searchIndex ? *searchIndex : EmojiSearchIndex::shared();
  auto state = ctx.state<State>("keyboard");
  // The names are read once per process, off the main loop; until then a search shows everything.
  auto indexReady = ctx.state<bool>("searchIndexReady", index.isBuilt());
  // The suite is a bare pointer owned by the services. insertEmoji also carries `click`, whose
  // copy of `s` keeps the services alive for as long as a cell can be tapped.
  auto s = services;
  platform::UserDefaults* suite = s ? s->suite.get() : nullptr;
  // Weak, so that the button actions do not keep the view model alive.
  std::weak_ptr<KeyboardViewModel> weakVM = viewModel;
  auto click = [s] {
    if (s) s->playSound(KeyboardHaptics::lightSoundID);
  };
  // If the view model or its proxy has gone, nothing is inserted, but the emoji still counts as
  // recent and the click still plays. The search text is left alone, so several emoji can be
  // picked from one search.
  auto insertEmoji = [weakVM, state, suite, click](const std::string& emoji) {
    auto vm = weakVM.lock();
    if (auto proxy = vm ? vm->textDocumentProxy.lock() : nullptr) proxy->insertText(emoji);
    state.modify([&](State& st) { addToRecent(st.recentEmojis, emoji, suite); });
    click();
  };
  const State& current = state.get();

  std::vector<Node> bar = {Symbol("magnifyingglass").foregroundStyle(surfaceSecondary()),
                           current.searchText.empty() ? Text("Search emoji").foregroundStyle(surfaceSecondary())
                                                      : Text(current.searchText).foregroundStyle(surfacePrimary()),
                           Spacer()};
  if (!current.searchText.empty())
    bar.push_back(Button(
                      [state, click] {
                        // Clears the text only; whether the search keys are showing and which tab
                        // is selected stay as they were.
                        state.modify([](State& st) { st.searchText.clear(); });
                        click();
                      },
                      Symbol("xmark.circle.fill").foregroundStyle(surfaceSecondary()))
                      .buttonStyle("plain")
                      .accessibilityIdentifier("emoji.search.clear"));
  std::vector<Node> content;
  content.push_back(Button(
                        [state, click] {
                          state.modify([](State& st) { st.showSearchKeyboard = true; });
                          click();
                        },
                        HStack(std::move(bar))
                            .maxWidthInfinity()
                            .padding(8)
                            .background(surfacePrimary().opacity(0.1))
                            .clipShape("roundedRectangle", 8))
                        .buttonStyle("plain")
                        .maxWidthInfinity()
                        .padding("horizontal", 16)
                        .padding("top", 8)
                        .accessibilityIdentifier("emoji.search"));

  // The letter keys take the place of both grid and tabs, so results appear only once the keys are
  // dismissed. Dismissing keeps the text, which then decides what the grid shows.
  if (current.showSearchKeyboard) {
    InlineSearchKeyboard keys;
    // The keys edit the same searchText that the bar displays, through a getter that copies it and
    // a setter that writes it back to the state.
    keys.text = state.binding().map<std::string>([](const State& st) { return st.searchText; },
                                                 [](State& st, std::string t) { st.searchText = std::move(t); });
    keys.onDismiss = [state] { state.modify([](State& st) { st.showSearchKeyboard = false; }); };
    // Nothing to submit: the grid looks the text up whenever it is built.
    keys.onSearch = [] {};
    keys.rows = InlineSearchKeyboard::letterRows();
    keys.services = services;
    content.push_back(ctx.view(std::move(keys)));
  } else {
    // The cell builder shares ownership of the list, so each index below its size stays valid
    // whenever a cell is built, even after the state has moved on.
    auto shown = std::make_shared<const std::vector<std::string>>(displayedEmojis(current, index));
    Node cells = ForEach(shown->size(), [shown, insertEmoji](std::size_t i) {
      const std::string emoji = (*shown)[i];
      return Button([insertEmoji, emoji] { insertEmoji(emoji); }, Text(emoji).font(Font::title2()).frame(36, 36))
          .buttonStyle("plain")
          .accessibilityIdentifier("emoji.cell." + emoji);
    });
    content.push_back(ScrollView(LazyVGrid(gridColumns(), {std::move(cells)}, 8)
                                     .set(prop::columnSpacing, 4.0)
                                     .maxWidthInfinity()
                                     .padding())
                          // It takes the room the bar and the tabs leave and scrolls within it, from the top.
                          .frameLimits({}, infinity, 0, infinity, "topLeading")
                          .accessibilityIdentifier("emoji.grid"));
    std::vector<Node> tabs;
    for (auto c : platform::allCases<EmojiData::Category>())
      tabs.push_back(ctx.view(CategoryTab{c, c == current.selectedCategory, [state, c] {
                                            state.modify([c](State& st) { st.selectedCategory = c; });
                                          }}));
    content.push_back(ScrollView(HStack(std::move(tabs), 0).padding("horizontal", 16), "horizontal")
                          .frameLimits(0, infinity, {}, {}, "leading")
                          .frame(std::nullopt, 44, "leading")
                          .background(surfacePrimary().opacity(0.05))
                          .accessibilityIdentifier("emoji.tabs"));
  }

  // Both are borrowed: the index and the clock have to outlive the task below.
  EmojiSearchIndex* indexPtr = &index;
  platform::Clock* clock = &ctx.clock();
  return VStack(std::move(content), 0)
      .frameLimits(0, infinity, 0, infinity)
      .onAppear([state, suite] { state.modify([suite](State& st) { st.recentEmojis = loadRecentEmojis(suite); }); })
      .task([indexPtr, indexReady, clock]() -> boost::asio::awaitable<void> {
        if (indexReady.get()) co_return;
        // Checked every 0.05 seconds: a build that takes 0.12 seconds is noticed at the third
        // look, after about 0.15.
        indexPtr->startBuilding();
        // Looked at on the view's own clock: the build never calls into a view or loop that has gone.
        const auto step = platform::seconds(0.05);
        while (!indexPtr->isBuilt()) co_await clock->sleepFor(step);
        // Nothing drawn reads this flag directly; the change of state is what matters, so that a
        // text typed before the names were ready is looked up again.
        indexReady.set(true);
      })
      .accessibilityIdentifier("emoji.keyboard");
}

}  // namespace orvale::keyboard
