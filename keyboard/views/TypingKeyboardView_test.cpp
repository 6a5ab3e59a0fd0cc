// The typing face's root: the panel priority, the settings reloads, the keys typing into the
// host field through touches, and an icon on the page for every symbol the keys draw.
#include "keyboard/typing/TypingStyle.h"
#include "keyboard/typing/TypingTestSupport.h"
#include "keyboard/views/TypingKeyboardView.h"
#include "platform/Bundle.h"
#include "platform/ui/TestHost.h"
#include "platform/ui/TreeDiff.h"
#include "tests/support/PageSymbols.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace orvale::keyboard {
namespace {

using namespace ui;
using testing::KeyboardHome;

struct TypingFaceTest : ::testing::Test {
  int heightRefreshes = 0;
  std::shared_ptr<testing::RecordingProxy> proxy = std::make_shared<testing::RecordingProxy>();
  TestHost host{Builder([this](Context& c) {
    TypingKeyboardView v;
    v.viewModel = vm;
    v.onRefreshHeight = [this] { ++heightRefreshes; };
    v.services = services;
    return c.view(v);
  })};
  KeyboardHome t{host.loop(), host.clock()};
  std::shared_ptr<KeyboardViewModel> vm = t.open();
  std::shared_ptr<TypingServices> services = testing::keyServices(t.suite);

  void SetUp() override { vm->textDocumentProxy = proxy; }
  void tapKey(const std::string& id) {
    host.touchDown(byId(id), 5, 5);
    host.touchUp(5, 5);
  }
};

TEST_F(TypingFaceTest, TheFirstSetPanelFlagWinsAndClearingItShowsTheNext) {
  EXPECT_TRUE(host.exists(byId("qwerty")));
  vm->showEmojiPanel = true;
  vm->showSentencePredictionPanel = true;
  EXPECT_TRUE(host.exists(byId("panel.sentencePredictions")));
  EXPECT_FALSE(host.exists(byId("qwerty")));
  vm->showSentencePredictionPanel = false;
  EXPECT_TRUE(host.exists(byId("panel.emoji")));
  host.tap(byId("panel.emoji.done"));
  EXPECT_FALSE(vm->showEmojiPanel.get());
  EXPECT_EQ(t.sounds(), std::vector<std::string>{"1519"});
  // With haptics off the dismissal plays nothing.
  t.appSet("keyboardHapticFeedback", false);
  vm->showClipboardPanel = true;
  host.tap(byId("clipboard.cancel"));
  EXPECT_EQ(t.sounds().size(), 1u);
  EXPECT_TRUE(host.exists(byId("qwerty")));
}

TEST_F(TypingFaceTest, ClosingQuickSettingsReloadsTheSettingsAndRefreshesTheHeight) {
  EXPECT_TRUE(host.exists(byId("toolbar")));
  EXPECT_TRUE(host.exists(byId("predictionRow")));
  vm->showQuickSettings = true;
  EXPECT_TRUE(host.exists(byId("quickSettings")));
  EXPECT_EQ(heightRefreshes, 0);
  t.appSet("keyboardShowOrvaleBar", false);
  t.appSet("keyboardShowPredictionRow", false);
  host.tap(byId("quickSettings.close"));
  EXPECT_FALSE(vm->showQuickSettings.get());
  EXPECT_EQ(heightRefreshes, 1);
  EXPECT_FALSE(host.exists(byId("toolbar")));
  EXPECT_FALSE(host.exists(byId("predictionRow")));
  EXPECT_TRUE(host.exists(byId("qwerty")));
  // The close button's own click; the root adds none.
  EXPECT_EQ(t.sounds(), std::vector<std::string>{"1519"});
}

// The host's own edit (no key) that starts a sentence turns shift on, as a key's would.
TEST_F(TypingFaceTest, ShiftFollowsTheHostsOwnEdits) {
  proxy->setText("");
  EXPECT_TRUE(host.exists(byId("key.h")));
  proxy->setText("Sent. ");
  vm->updateTypingContext();
  EXPECT_TRUE(host.exists(byId("key.H")));
}

TEST_F(TypingFaceTest, KeysTypeIntoTheHostFieldAndShiftFollowsTheText) {
  proxy->setText("");
  host.tree();
  // a keyboard over an empty field starts in lower case
  EXPECT_TRUE(host.exists(byId("key.h")));
  for (auto k : {"key.h", "key.i"}) tapKey(k);
  tapKey("key.space");
  EXPECT_EQ(proxy->text(), "hi ");
  tapKey("key.layout");
  tapKey("key..");  // a full stop on the numbers layout returns to the letters
  tapKey("key.space");
  EXPECT_EQ(proxy->text(), "hi . ");
  EXPECT_TRUE(host.exists(byId("key.O")));  // a sentence begins: shift
  tapKey("key.O");
  EXPECT_TRUE(host.exists(byId("key.k")));  // one letter only
  EXPECT_EQ(proxy->text(), "hi . O");
  tapKey("key.delete");
  EXPECT_EQ(proxy->text(), "hi . ");
  ASSERT_FALSE(vm->undoStack.items.get().empty());
  EXPECT_EQ(vm->undoStack.items.get().front(), UndoItem::deletion("O"));
  // Caps lock stays through letters; the emoji panel brings the keys back in lower case.
  EXPECT_TRUE(host.exists(bySymbol("shift.fill")));  // the deletion left a sentence start
  tapKey("key.shift");
  EXPECT_TRUE(host.exists(bySymbol("capslock.fill")));
  tapKey("key.A");
  tapKey("key.B");
  EXPECT_EQ(proxy->text(), "hi . AB");
  tapKey("key.emoji");
  EXPECT_TRUE(vm->showEmojiPanel.get());
  vm->showEmojiPanel = false;
  EXPECT_TRUE(host.exists(byId("key.q")));
}

// Text put in by something other than a key (a dictation, a clipboard item) moves the automatic
// shift too: on where a sentence starts, off once the inserted words follow the start.
TEST_F(TypingFaceTest, TheShiftFollowsADictatedInsert) {
  ASSERT_TRUE(host.exists(byId("qwerty")));  // shown, then the text changes under it
  proxy->setText("Done. ");
  vm->updateTypingContext();
  host.pump();
  EXPECT_TRUE(host.exists(byId("key.Q"))) << "a sentence starts";
  proxy->insertText("he's always on time");
  vm->updateTypingContext();
  host.pump();
  EXPECT_TRUE(host.exists(byId("key.q"))) << "the shift stayed on after the insert";
  EXPECT_TRUE(host.exists(bySymbol("shift")));
  proxy->insertText(". ");
  vm->updateTypingContext();
  host.pump();
  EXPECT_TRUE(host.exists(byId("key.Q"))) << "a new sentence";
  // Caps lock is the user's: an insert leaves it on.
  tapKey("key.shift");
  ASSERT_TRUE(host.exists(bySymbol("capslock.fill")));
  proxy->insertText("ok");
  vm->updateTypingContext();
  host.pump();
  EXPECT_TRUE(host.exists(bySymbol("capslock.fill")));
}

// A key that changes the shift state, the first letter in an empty field or a deletion builds
// again only what shows the change: the other keys and buttons stay the nodes they were.
TEST_F(TypingFaceTest, AShiftChangeOrAFirstLetterLeavesTheOtherKeysAsTheyWere) {
  proxy->setText("");
  const Node space = host.get(byId("key.space"));
  const Node ret = host.get(byId("key.return"));
  const auto unchanged = [&](const char* step) {
    EXPECT_EQ(&host.get(byId("key.space")).data(), &space.data()) << step;
    EXPECT_EQ(&host.get(byId("key.return")).data(), &ret.data()) << step;
  };
  tapKey("key.shift");
  EXPECT_TRUE(host.exists(byId("key.H")));
  unchanged("shift");
  // The field gets its first text: only the AI pill follows that, not the rest of the bar.
  const Node translation = host.get(byId("toolbar.translation"));
  const Node transcribe = host.get(byId("toolbar.transcribe"));
  tapKey("key.H");
  EXPECT_EQ(proxy->text(), "H");
  EXPECT_TRUE(vm->fieldHasText.get());
  EXPECT_TRUE(host.exists(byId("key.i")));
  unchanged("the first letter");
  EXPECT_EQ(&host.get(byId("toolbar.translation")).data(), &translation.data()) << "the first letter built the bar again";
  EXPECT_EQ(&host.get(byId("toolbar.transcribe")).data(), &transcribe.data());
  // The toolbar shows whether there is anything to undo: a deletion more changes nothing of it.
  for (auto k : {"key.i", "key.j"}) tapKey(k);
  tapKey("key.delete");
  ASSERT_TRUE(host.exists(byId("toolbar.undo")));
  const Node mode = host.get(byId("toolbar.mode"));
  tapKey("key.delete");
  EXPECT_EQ(proxy->text(), "H");
  EXPECT_EQ(vm->undoStack.items.get().size(), 2u);
  EXPECT_EQ(&host.get(byId("toolbar.mode")).data(), &mode.data());
}

// A shift change updates the letters' labels and the shift key's icon and builds no key again:
// no body runs (each of the 26 letters built again would add one or more, the shift key two),
// the caps keep their places in the tree, and the page's patch is their labels, no key
// replaced; a change that leaves the labels as they are (shift to caps lock) sends none of them.
TEST_F(TypingFaceTest, AShiftChangePatchesTheLettersLabelsAndBuildsNoLetterKeyAgain) {
  proxy->setText("hello");
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  std::map<char, std::uint64_t> caps;
  for (char c : letters) caps[c] = host.get(byId(std::string("key.") + c)).id();
  struct Step {
    const char* name;
    bool upper, labelsChange;
    const char* icon;
  };
  for (const Step step : {Step{"shift", true, true, "shift.fill"}, Step{"caps lock", true, false, "capslock.fill"},
                          Step{"lower case", false, true, "shift"}}) {
    SCOPED_TRACE(step.name);
    const Node before = host.tree();
    const auto bodies = host.runtime().bodiesRun();
    tapKey("key.shift");
    const auto ran = host.runtime().bodiesRun() - bodies;
    EXPECT_EQ(ran, 0u) << "a shift change built " << ran << " views again";
    const Node shiftKey = host.get(byId("key.shift"));
    EXPECT_EQ(shiftKey.children().back().string(prop::systemName), step.icon);
    const Value* fill = shiftKey.children().front().prop(prop::fill);
    ASSERT_TRUE(fill && std::holds_alternative<Color>(*fill));
    EXPECT_EQ(std::get<Color>(*fill), step.upper ? typing::letterKeyGrey() : typing::actionKeyGrey()) << "the highlight";
    for (char c : letters) {
      const std::string shown(1, step.upper ? static_cast<char>(c - 'a' + 'A') : c);
      const auto cap = host.find(byId("key." + shown));
      ASSERT_TRUE(cap.has_value()) << shown << "\n" << host.dump();
      EXPECT_EQ(cap->string(prop::text), shown);
      EXPECT_EQ(cap->id(), caps[c]) << shown;
    }
    const std::string patch = diffTrees(before, host.tree());
    EXPECT_EQ(patch.find("\"op\":\"replace\""), std::string::npos) << patch;
    EXPECT_EQ(patch.find("\"op\":\"children\""), std::string::npos) << patch;
    for (const auto& [letter, id] : caps)
      EXPECT_EQ(patch.find("{\"op\":\"props\",\"id\":\"" + nodeIdString(id) + "\"") != std::string::npos, step.labelsChange)
          << letter << " in " << patch;
  }
  // The keys type in the case they show, and a letter typed with shift turns it off again.
  tapKey("key.shift");
  tapKey("key.W");
  EXPECT_EQ(proxy->text(), "helloW");
  EXPECT_EQ(host.get(byId("key.w")).id(), caps['w']);
}

// A key's touch reads the settings, the personal dictionary and the haptics switch, and asks
// the suite's version once for all of them (a version check is most of what the settings
// cost a key); a change the app makes between two keys is still seen by the second.
TEST_F(TypingFaceTest, EachTouchOfAKeyAsksTheSuitesVersionOnceAndTheNextKeySeesTheAppsChange) {
  services->correction = [](std::string_view word, std::string_view, bool) -> std::optional<std::string> {
    if (word == "Helo") return std::string("Hello");
    return std::nullopt;
  };
  struct Case {
    const char* before;
    const char* key;
    const char* after;
  };
  const Case cases[] = {
      {"Sent. ", "key.H", "Sent. H"},   // a sentence start: shift, then lower case
      {"Hel", "key.o", "Helo"},
      {"Helo", "key.space", "Hello "},  // the misspelt word corrected, with its click
      {"Hello", "key.delete", "Hell"},
  };
  const auto& cache = *services->settingsCache;
  ASSERT_TRUE(host.exists(byId("qwerty")));  // shown, then the text changes under it
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    proxy->setText(c.before);
    vm->updateTypingContext();
    host.pump();
    const auto asked = cache.versionsAsked();
    ASSERT_TRUE(host.touchDown(byId(c.key), 5, 5));
    EXPECT_LE(cache.versionsAsked(), asked + 1) << "the touch-down asked more than once";
    const auto down = cache.versionsAsked();
    host.touchUp(5, 5);
    EXPECT_LE(cache.versionsAsked(), down + 1) << "the release asked more than once";
    EXPECT_EQ(proxy->text(), c.after);
  }

  // The app turns the clicks off and keeps the word: the very next key sees both.
  const auto sounds = t.sounds().size();
  t.appSet("keyboardHapticFeedback", false);
  t.appSet("personalDictionaryWords", std::vector<std::string>{"helo"});
  proxy->setText("Helo");
  vm->updateTypingContext();
  tapKey("key.space");
  EXPECT_EQ(proxy->text(), "Helo ");
  tapKey("key.a");
  EXPECT_EQ(t.sounds().size(), sounds) << "a key clicked after the app turned the clicks off";
}

TEST_F(TypingFaceTest, AHeldLetterOffersItsAccentsAndTheChosenOneIsInsertedAsIs) {
  host.tree();
  host.setFrame(byId("qwerty"), Bounds{0, 400, 375, 216});
  host.setFrame(byId("letter.e"), Bounds{80, 410, 31, 42});
  host.touchDown(byId("key.e"), 5, 5);
  host.advance(0.5);
  host.touchUp(5, 5);
  ASSERT_TRUE(host.exists(byId("accentPopup")));
  // The row: 8 bubbles, 334 wide, centred over the key at x 95.5 → pushed right to start at 8.
  host.touchDown(byId("accentPopup"), 8 + 1, 10 - 23 - 8 + 5);
  host.touchUp(8 + 1, 10 - 23 - 8 + 5);
  EXPECT_EQ(proxy->text(), "\u00E9");
  EXPECT_FALSE(host.exists(byId("accentPopup")));
}

// For the keyboard and a screen reader the accents are a menu named for the letter: a bubble's
// tap (Enter or Space on it) types its variant, and Escape (its exit command) closes it typing
// nothing.
TEST_F(TypingFaceTest, TheAccentsAreAMenuOfTheLetterThatTypesABubbleOrClosesOnEscape) {
  host.tree();
  host.setFrame(byId("qwerty"), Bounds{0, 400, 375, 216});
  host.setFrame(byId("letter.e"), Bounds{80, 410, 31, 42});
  const Query menu{"the accents' menu", [](const Node& n) { return n.flag(prop::popupMenu); }};
  const auto hold = [&] {
    host.touchDown(byId("key.e"), 5, 5);
    host.advance(0.5);
    host.touchUp(5, 5);
  };
  hold();
  ASSERT_TRUE(host.exists(menu));
  EXPECT_EQ(host.get(menu).string(prop::accessibilityLabel), "Variants of e");
  Event escape;
  escape.kind = EventKind::Dismiss;
  EXPECT_TRUE(host.send(host.get(menu), escape));
  EXPECT_FALSE(host.exists(menu));
  EXPECT_EQ(proxy->text(), "");
  hold();
  EXPECT_TRUE(host.tap(byId("accent.2")));
  EXPECT_EQ(proxy->text(), "\u00EA");
  EXPECT_FALSE(host.exists(menu));
}

using orvale::testing::pageSymbols;

TEST_F(TypingFaceTest, EverySymbolTheKeysDrawHasAnIconOnThePage) {
  const auto icons = pageSymbols();
  ASSERT_GT(icons.size(), 50u);
  std::set<std::string> drawn;
  auto collect = [&] {
    for (auto& n : host.findAll(byKind(NodeKind::Image)))
      if (auto name = n.string(prop::systemName); !name.empty()) drawn.insert(name);
  };
  proxy->setText("text");
  for (auto action : {"ai_sparkles", "transcribe", "translate", "ai_format"}) {
    t.appSet("keyboardShowProgrammableNextToReturn", true);
    t.appSet("keyboardReturnProgrammableAction", std::string(action));
    vm->showQuickSettings = true;
    collect();
    vm->showQuickSettings = false;
    collect();
  }
  tapKey("key.shift");
  collect();
  tapKey("key.shift");
  collect();
  host.touchDown(byId("key.space"), 50, 10);
  host.advance(0.6);
  if (!host.exists(byId("cursorModeOverlay"))) ADD_FAILURE() << host.dump();
  collect();
  host.touchUp(50, 10);
  ASSERT_TRUE(drawn.contains("chevron.left"));
  ASSERT_TRUE(drawn.contains("wand.and.stars"));
  for (auto& name : drawn) EXPECT_TRUE(icons.contains(name)) << name << " has no icon on the page";
}

}  // namespace
}  // namespace orvale::keyboard
