// The toolbar: which pills show for which view-model state, the press feedback, and the
// transcribe button's hold.
#include "keyboard/typing/OrvaleBar.h"

#include "keyboard/typing/TypingTestSupport.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale::keyboard {
namespace {

using namespace ui;
using testing::KeyboardHome;

// Members are initialised in the order they are declared: the host comes first because the home
// needs its loop and clock, and the home then opens the view model. The builder reads vm and
// services through this at each build, so a build sees their present values.
struct BarFixture {
  int transcribeTaps = 0, aiTaps = 0, tethraTaps = 0;
  std::shared_ptr<TypingServices> services;
  TestHost host{Builder([this](Context& c) {
    OrvaleBar bar;
    bar.viewModel = vm;
    bar.onTethraTap = [this] { ++tethraTaps; };
    bar.onTranscribeTap = [this] { ++transcribeTaps; };
    bar.onAIProcessTap = [this] { ++aiTaps; };
    bar.services = services;
    return c.view(bar);
  })};
  KeyboardHome home{host.loop(), host.clock()};
  std::shared_ptr<testing::RecordingProxy> proxy = std::make_shared<testing::RecordingProxy>();
  std::shared_ptr<KeyboardViewModel> vm = home.open();
  BarFixture() {
    // The view model refers to the proxy weakly; the fixture's own pointer keeps it alive for the
    // test.
    vm->textDocumentProxy = proxy;
    services = testing::keyServices(home.suite);
  }
  // Without a slide no move is sent. With one, the move and the lift are at the same point, so 11
  // ends one point beyond the slack.
  void tap(const std::string& id, double slide = 0) {
    host.touchDown(byId(id), 10, 10);
    if (slide) host.touchMove(10 + slide, 10);
    host.touchUp(10 + slide, 10);
  }
  std::vector<std::string> impacts() {
    std::vector<std::string> out;
    for (auto& e : home.haptics.events())
      if (e.kind == "impact") out.push_back(e.style);
    return out;
  }
};

TEST(OrvaleBar, TheAIPillNeedsFieldTextAndAContextOrTranslation) {
  struct Case {
    std::string text;
    bool context, translation, shown;
  };
  // The first case shows that context and translation together are not enough without text; the
  // last, that text alone is not enough either.
  for (auto c : {Case{"", true, true, false}, Case{"a", true, false, true}, Case{"a", false, true, true},
                 Case{"a", false, false, false}}) {
    BarFixture f;
    f.proxy->setText(c.text);
    if (c.context) f.vm->activeContext = KeyboardViewModel::presetContexts().front();
    f.vm->isTranslationEnabled = c.translation;
    EXPECT_EQ(f.host.exists(byId("toolbar.aiProcess")), c.shown) << c.text << c.context << c.translation;
  }
}

// The field filling and emptying under a shown bar: with a context the AI pill comes and goes
// with the text; without context or translation the bar stays the nodes it was.
TEST(OrvaleBar, TheAIPillFollowsTheFieldsTextAndNothingElseIsBuiltForIt) {
  for (const bool context : {true, false}) {
    SCOPED_TRACE(context ? "context" : "none");
    BarFixture f;
    f.proxy->setText("");
    if (context) f.vm->activeContext = KeyboardViewModel::presetContexts().front();
    const Node mode = f.host.get(byId("toolbar.mode"));
    for (const char* text : {"a", "", "ab"}) {
      f.proxy->setText(text);
      f.vm->updateTypingContext();
      // The first character of the text is zero when the text is empty, so the pill is expected
      // only for "a" and "ab", and only with a context.
      EXPECT_EQ(f.host.exists(byId("toolbar.aiProcess")), context && *text) << '"' << text << '"';
      // Comparing the addresses of the node data tells a kept node from an equal one that was
      // built anew.
      EXPECT_EQ(&f.host.get(byId("toolbar.mode")).data(), &mode.data()) << "the bar was built again for \"" << text << '"';
    }
  }
}

TEST(OrvaleBar, TheUndoPillShowsWhileThereIsSomethingToUndo) {
  BarFixture f;
  EXPECT_FALSE(f.host.exists(byId("toolbar.undo")));
  f.proxy->setText("ab");
  f.vm->pushUndo("c", false);
  ASSERT_TRUE(f.host.exists(byId("toolbar.undo")));
  // One entry was pushed, so a single undo empties the stack and the pill goes.
  f.tap("toolbar.undo");
  EXPECT_FALSE(f.host.exists(byId("toolbar.undo")));
}

TEST(OrvaleBar, PillsGiveImpactFeedbackAndASlideAwayIsNoTap) {
  BarFixture f;
  f.tap("toolbar.tethra");
  EXPECT_EQ(f.tethraTaps, 1);
  f.tap("toolbar.tethra", 11);
  EXPECT_EQ(f.tethraTaps, 1);
  // Two impacts for one counted tap: the impact comes at touch-down, before the slide is known.
  EXPECT_EQ(f.impacts(), (std::vector<std::string>{"light", "light"}));
  // The impact ignores the haptics setting; the clipboard pill's click does not.
  f.home.appSet("keyboardHapticFeedback", false);
  f.tap("toolbar.clipboard");
  EXPECT_TRUE(f.vm->showClipboardPanel.get());
  // Two from the Tethra pill and one from the clipboard pill.
  EXPECT_EQ(f.impacts().size(), 3u);
  EXPECT_TRUE(f.home.sounds().empty());
  // The AI pill gives a medium impact, and nothing at all while it processes.
  f.proxy->setText("text");
  f.vm->isTranslationEnabled = true;
  f.tap("toolbar.aiProcess");
  EXPECT_EQ(f.aiTaps, 1);
  EXPECT_EQ(f.impacts().back(), "medium");
  f.vm->isAIProcessing = true;
  f.tap("toolbar.aiProcess");
  EXPECT_EQ(f.aiTaps, 1);
  // Still the four from before: the tap during processing added none.
  EXPECT_EQ(f.impacts().size(), 4u);
}

TEST(OrvaleBar, HoldingTranscribeHalfASecondTogglesEditModeOnce) {
  BarFixture f;
  f.host.touchDown(byId("toolbar.transcribe"), 10, 10);
  EXPECT_EQ(f.host.get(byId("toolbar.transcribe")).number(prop::scale), 0.92);
  // 0.49 and then 0.02 seconds put the two checks on either side of the 0.5 second hold.
  f.host.advance(0.49);
  EXPECT_FALSE(f.vm->isEditModeEnabled.get());
  f.host.advance(0.02);
  EXPECT_TRUE(f.vm->isEditModeEnabled.get());
  // Staying down for another second must not toggle edit mode back, and the late lift must not
  // count as a tap.
  f.host.advance(1);
  f.host.touchUp(10, 10);
  EXPECT_TRUE(f.vm->isEditModeEnabled.get());
  EXPECT_EQ(f.transcribeTaps, 0);
  // The only impact is the hold's own; unlike the pills, this button gives none at touch-down.
  EXPECT_EQ(f.impacts(), std::vector<std::string>{"medium"});
  EXPECT_TRUE(f.host.exists(bySymbol("pencil")));
  // A plain tap after a hold works again, because touch-down clears the mark of the completed
  // hold.
  f.tap("toolbar.transcribe");
  EXPECT_EQ(f.transcribeTaps, 1);
}

}  // namespace
}  // namespace orvale::keyboard
