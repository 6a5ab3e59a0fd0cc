// The typing face's root with its real panels: the first set flag shows its panel, closing it
// shows the next, and each way out sounds (or stays silent) as the haptics switch says.
#include "keyboard/typing/TypingTestSupport.h"
#include "keyboard/views/TypingKeyboardView.h"
#include "platform/ui/TestHost.h"
#include "tests/support/PageSymbols.h"

#include <gtest/gtest.h>

namespace orvale::keyboard {
namespace {

using namespace ui;
using testing::KeyboardHome;

// Member order matters here. The clock and loop of host feed t, and t in turn gives vm and
// services, so host has to be declared first. The builder lambda captures only this and reads vm
// and services when it runs, which must not happen before those later members are set.
struct PanelChoiceTest : ::testing::Test {
  TestHost host{Builder([this](Context& c) {
    TypingKeyboardView v;
    v.viewModel = vm;
    v.services = services;
    return c.view(v);
  })};
  KeyboardHome t{host.loop(), host.clock()};
  std::shared_ptr<KeyboardViewModel> vm = t.open();
  std::shared_ptr<TypingServices> services = testing::keyServices(t.suite);
};

// The flags are set in the reverse of the order in which the panels appear, so the order seen
// comes from the root and not from which flag was set first. The sound list grows through the
// whole test: one entry per close, 1, 2, 3.
TEST_F(PanelChoiceTest, PanelsShowInPriorityOrderAndTheirClosesSound) {
  vm->showReportTypoPanel = true;
  vm->showClipboardPanel = true;
  // A prediction is put in so that the close has something to clear; an empty list would pass the
  // later check untouched.
  vm->sentencePredictions = std::vector<std::string>{"later"};
  vm->showSentencePredictionPanel = true;
  ASSERT_TRUE(host.exists(byId("panel.sentencePredictions")));
  EXPECT_FALSE(host.exists(byId("qwerty")));
  // The panel's own click, then the view model clears its state.
  host.tap(byId("sentence.close"));
  EXPECT_FALSE(vm->showSentencePredictionPanel.get());
  EXPECT_TRUE(vm->sentencePredictions->empty());
  EXPECT_EQ(t.sounds(), std::vector<std::string>{"1519"});

  ASSERT_TRUE(host.exists(byId("panel.clipboard")));
  host.tap(byId("clipboard.cancel"));  // the root's dismissal sound
  EXPECT_FALSE(vm->showClipboardPanel.get());
  EXPECT_EQ(t.sounds().size(), 2u);

  ASSERT_TRUE(host.exists(byId("panel.reportTypo")));
  host.tap(byId("reportTypo.cancel"));
  EXPECT_FALSE(vm->showReportTypoPanel.get());
  EXPECT_EQ(t.sounds().size(), 3u);
  EXPECT_TRUE(host.exists(byId("qwerty")));

  // With haptics off no way out sounds.
  t.appSet("keyboardHapticFeedback", false);
  // From here one panel is open at a time. The typo panel now leaves by its cross, having left by
  // Cancel above, so both of its buttons are covered.
  vm->showClipboardPanel = true;
  host.tap(byId("clipboard.cancel"));
  vm->showReportTypoPanel = true;
  host.tap(byId("reportTypo.close"));
  vm->showSentencePredictionPanel = true;
  host.tap(byId("sentence.close"));
  // Still the three sounds from before the switch went off.
  EXPECT_EQ(t.sounds().size(), 3u);
  EXPECT_TRUE(host.exists(byId("qwerty")));
}

// The word is set before the flag because the panel takes its pre-fill when it is first drawn;
// only the second field then needs typing.
TEST_F(PanelChoiceTest, AReportClosesThePanelThroughTheRootAfterItsDelay) {
  vm->reportTypoOriginalWord = std::string("teh");
  vm->showReportTypoPanel = true;
  host.type(byId("reportTypo.correct"), "the");
  host.tap(byId("reportTypo.report"));
  EXPECT_TRUE(host.exists(byId("panel.reportTypo")));
  // Just past the 0.3 s delay. Nothing is tapped here, so the second sound below comes from the
  // root's close, called by the delayed step.
  host.advance(0.31);
  EXPECT_FALSE(vm->showReportTypoPanel.get());
  EXPECT_EQ(vm->reportTypoOriginalWord.get(), "");
  EXPECT_TRUE(host.exists(byId("qwerty")));
  EXPECT_EQ(t.sounds(), (std::vector<std::string>{"1520", "1519"}));
}

TEST_F(PanelChoiceTest, EverySymbolThePanelsDrawHasAnIconOnThePage) {
  const auto icons = orvale::testing::pageSymbols();
  // A page read as nearly empty stops the test here instead of failing once for each name.
  ASSERT_GT(icons.size(), 50u);
  std::set<std::string> drawn;
  // Only the images drawn at this moment are found, so this has to run again after each change of
  // state.
  auto collect = [&] {
    for (auto& n : host.findAll(byKind(NodeKind::Image)))
      if (auto name = n.string(prop::systemName); !name.empty()) drawn.insert(name);
  };
  vm->showSentencePredictionPanel = true;
  vm->isLoadingSentencePredictions = true;
  collect();
  // Loading hides an error and an error hides the rows, so each state is cleared before the next
  // can be collected.
  vm->isLoadingSentencePredictions = false;
  vm->sentencePredictionError = std::string("No provider");
  collect();
  vm->sentencePredictionError = std::nullopt;
  vm->sentencePredictions = std::vector<std::string>{"one"};
  collect();
  std::vector<QuickSuggestion> quick;
  for (auto type : {QuickActionType::positive, QuickActionType::neutral, QuickActionType::negative, QuickActionType::summarize,
                    QuickActionType::custom})
    quick.push_back(QuickSuggestion::make(platform::UUID::random(), type, "text"));
  vm->quickSuggestions = quick;
  collect();
  // The sentence panel comes before the clipboard panel, which would not be drawn while this one
  // stays open.
  host.tap(byId("sentence.close"));

  vm->showClipboardPanel = true;
  collect();  // empty
  const auto now = host.clock().now();
  vm->clipboard.pinned = std::vector<ClipboardItem>{{platform::UUID::random(), "a", now, ClipboardItemSource::custom, true},
                                                        {platform::UUID::random(), "b", now, ClipboardItemSource::system, true}};
  vm->clipboard.recent = std::vector<ClipboardItem>{{platform::UUID::random(), "c", now, ClipboardItemSource::transcription, false}};
  collect();
  host.tap(byId("clipboard.add"));
  collect();
  host.tap(byId("clipboard.cancel"));

  vm->showReportTypoPanel = true;
  collect();
  // These names show that the collecting got as far as the panels meant; a set that missed a panel
  // would pass the loop below unnoticed.
  ASSERT_TRUE(drawn.contains("hand.thumbsdown.fill"));
  ASSERT_TRUE(drawn.contains("pin.slash"));
  ASSERT_TRUE(drawn.contains("flag.fill"));
  for (auto& name : drawn) EXPECT_TRUE(icons.contains(name)) << name << " has no icon on the page";
}

}  // namespace
}  // namespace orvale::keyboard
