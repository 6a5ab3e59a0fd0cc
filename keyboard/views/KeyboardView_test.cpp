// The voice face and its controls, rendered headlessly with the view model over a host field.
#include "keyboard/KeyboardTestSupport.h"
#include "keyboard/KeyboardViewController.h"
#include "keyboard/OrvaleLogoView.h"
#include "keyboard/views/KeyboardView.h"
#include "keyboard/views/MainActionButton.h"
#include "keyboard/views/StatusBanner.h"
#include "keyboard/views/TethraStreamingOverlay.h"
#include "keyboard/views/VoiceButtons.h"
#include "keyboard/views/VoicePickers.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::keyboard;
using namespace orvale::ui;
using orvale::keyboard::testing::KeyboardHome;
namespace K = Constants::Keys;
namespace KK = Constants::KeyboardKeys;

namespace {

// A node without the offset property counts as resting at {0, 0}, so a face can be compared the
// same way whether or not the view sets an offset.
std::vector<double> offsetOf(const Node& n) {
  auto* v = n.prop(prop::offset);
  if (v == nullptr) return {0, 0};
  return std::get<std::vector<double>>(*v);
}

// Renders the whole KeyboardView over one view model. The builder captures only `this` and reads
// `vm` and `t` when it runs, so the first build must wait until SetUp has filled `vm`.
struct VoiceFaceTest : ::testing::Test {
  std::vector<KeyboardDisplayMode> reported;
  KeyboardDisplayMode initial = KeyboardDisplayMode::voice;
  TestHost host{Builder([this](Context& c) {
    return c.view(KeyboardView{vm, t.suite, [] {}, [this](KeyboardDisplayMode m) { reported.push_back(m); }, [] {}, initial});
  })};
  // Built from the host's loop and clock, so it has to stand below `host`: members are constructed
  // in declaration order and destroyed in reverse.
  KeyboardHome t{host.loop(), host.clock()};
  std::shared_ptr<KeyboardViewModel> vm;  // goes first: its timers live on the host's loop

  void SetUp() override {
    // Stored before open(), so that whatever the view model reads while opening already finds a
    // provider configured for transcription.
    t.appSetRawJSON(K::configuredAIProviders,
                    R"([{"provider":"openai","apiKey":"configured","usageCategories":["transcription"]}])");
    vm = t.open();
  }
  // Both lookups fetch the node anew on each call, so an assertion reads the face as it is after
  // the latest change and not a node kept from before it.
  Node voiceFace() { return host.get(byId("keyboard.voiceFace")); }
  Node typingFace() { return host.get(byId("keyboard.typingFace")); }
};

}  // namespace

// Either measure alone is enough to switch: more than 50 points travelled, or a predicted end
// beyond 200. The drags below cross one limit at a time, and the first finished one crosses
// neither.
TEST_F(VoiceFaceTest, SwipesSwitchFacesByDistanceOrSpeed) {
  EXPECT_EQ(host.get(byId("keyboard.voiceFace")).number(prop::opacity), 1);
  // A slow 40-point drag to the left stays; during it the faces follow at 0.3 of the drag.
  host.drag(byId("keyboard.root"), -100, 5, false);
  // The drag is left unfinished by the `false` above, so the offset is the live one: -100 * 0.3 =
  // -30. The 5 points of vertical movement don't show in it.
  EXPECT_EQ(offsetOf(voiceFace()), (std::vector<double>{-30, 0}));
  // The typing face rests one width to the right, and no width has been reported yet, so the
  // default applies: 375 - 30 = 345.
  EXPECT_EQ(offsetOf(typingFace()), (std::vector<double>{345, 0}));
  // The last two arguments are the predicted end. 40 is under 50 and 150 is under 200, so the
  // faces spring back, and nothing is reported or stored.
  host.drag(byId("keyboard.root"), -40, 0, -150, 0);
  EXPECT_EQ(offsetOf(voiceFace()), (std::vector<double>{0, 0}));
  EXPECT_TRUE(reported.empty());
  EXPECT_FALSE(t.has(KK::lastKeyboardMode));
  // A short press is no drag at all.
  host.drag(byId("keyboard.root"), -6, 0, -6, 0);
  // 6 points stay under kSwipeMinimumDistance, which is 10. The empty list also shows that the
  // 40-point drag before it made no sound.
  EXPECT_TRUE(t.sounds().empty());

  // 60 points pass the distance threshold while the predicted end, also 60, is far from 200:
  // distance alone switches.
  host.drag(byId("keyboard.root"), -60, 0, -60, 0);
  EXPECT_EQ(reported, std::vector<KeyboardDisplayMode>{KeyboardDisplayMode::typing});
  EXPECT_EQ(t.stored(KK::lastKeyboardMode), "typing");
  // Comparing the whole list also catches a sound played twice for one switch.
  EXPECT_EQ(t.sounds(), std::vector<std::string>{"1519"});
  EXPECT_EQ(typingFace().number(prop::opacity), 1);
  EXPECT_EQ(offsetOf(voiceFace()), (std::vector<double>{-375, 0}));

  // The page measured the keyboard: the faces slide by its width.
  host.reportWidth(byId("keyboard.root"), 412);
  EXPECT_EQ(offsetOf(voiceFace()), (std::vector<double>{-412, 0}));

  // A fast short flick to the right: the predicted end passes 200.
  host.drag(byId("keyboard.root"), 30, 0, 240, 0);
  // 30 points would be too short by distance; only the predicted 240 carries this one over.
  EXPECT_EQ(reported.back(), KeyboardDisplayMode::voice);
  EXPECT_EQ(t.stored(KK::lastKeyboardMode), "voice");

  // A mostly vertical drag whose horizontal part passes the threshold still switches.
  host.drag(byId("keyboard.root"), -55, -120, -55, -120);
  EXPECT_EQ(reported.back(), KeyboardDisplayMode::typing);
  // Typing, voice, typing: one report for each real switch, and none from the drags that fell
  // short.
  EXPECT_EQ(reported.size(), 3u);
}

TEST_F(VoiceFaceTest, WithAPickerOpenDragsDoNothing) {
  host.tap(byId("arch.Power"));
  ASSERT_TRUE(host.exists(byId("picker.powerMode")));
  // An open picker hides the face by opacity only. Its node stays in the tree, which is why it can
  // still be looked up here.
  EXPECT_EQ(voiceFace().number(prop::opacity), 0);
  host.drag(byId("keyboard.root"), -100, 0, false);
  // Without the picker this drag would have moved the face to -30, as in the swipe test.
  EXPECT_EQ(offsetOf(voiceFace()), (std::vector<double>{0, 0}));
  // Both limits are passed here, 100 over 50 and 300 over 200, so only the open picker can be what
  // holds the switch back.
  host.drag(byId("keyboard.root"), -100, 0, -300, 0);
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(t.sounds(), std::vector<std::string>{"1519"});  // the arch button's own
}

TEST_F(VoiceFaceTest, TheTopRowShowsPendingThenInsertThenABlank) {
  EXPECT_TRUE(host.exists(byId("voice.blank")));
  vm->lastTranscription = std::string("last words");
  EXPECT_TRUE(host.exists(byId("voice.insertLast")));
  // The last transcription is still set at this point, so its button disappears because pending
  // audio takes precedence, not because there is nothing to insert.
  vm->pendingAudioCount = 12;
  EXPECT_FALSE(host.exists(byId("voice.insertLast")));
  EXPECT_EQ(host.textOf(host.get(byId("voice.pending"))), "12");
  host.tap(byId("voice.pending"));
  t.pump();
  EXPECT_EQ(t.openedURLs.back(), "orvale://pending");

  // The banner pushes the row down while it is due.
  EXPECT_EQ(host.get(byId("voice.topRow")).number(prop::paddingEdges, "top"), 6);
  KeyboardProcessingStatus retrying;
  retrying.currentStep = "retrying";
  retrying.retryAttempt = 2;
  vm->processingStatus = retrying;
  // The row's top padding goes from 6 to 40 to make room for the banner.
  EXPECT_EQ(host.get(byId("voice.topRow")).number(prop::paddingEdges, "top"), 40);
  EXPECT_EQ(host.textOf(host.get(byId("banner.text"))), "Retry 2/3...");
  // A retry already under way offers neither button; they belong to steps that have come to an
  // end.
  EXPECT_FALSE(host.exists(byId("banner.retry")));
  EXPECT_FALSE(host.exists(byId("banner.dismiss")));
  KeyboardProcessingStatus failed;
  failed.currentStep = "failed";
  failed.errorMessage = "No network";
  vm->processingStatus = failed;
  host.tap(byId("banner.dismiss"));
  EXPECT_FALSE(host.exists(byId("banner")));
  // Dismissing keeps the status object and sets its step back to idle, so the pointer-like access
  // stays valid and the banner is no longer due.
  EXPECT_EQ(vm->processingStatus->currentStep, "idle");
}

TEST_F(VoiceFaceTest, ClearAndEnterComeWithTextInTheField) {
  EXPECT_FALSE(host.exists(byId("voice.clear")));
  EXPECT_FALSE(host.exists(byId("voice.enter")));
  t.field->setText("two words");
  // Setting the field's text from the test does not go through the view model, so the change is
  // announced by hand to get the face redrawn.
  vm->objectDidChange().emit();
  ASSERT_TRUE(host.exists(byId("voice.enter")));
  EXPECT_TRUE(host.exists(bySymbol("return")));  // the default return key
  t.field->setReturnKeyType(platform::ReturnKeyType::send);
  vm->objectDidChange().emit();
  EXPECT_TRUE(host.exists(bySymbol("arrow.up")));
  host.tap(byId("voice.enter"));
  // The button inserts a newline even though the return key is now `send`; the key type changes
  // the symbol, not the text that goes in.
  EXPECT_EQ(t.field->text(), "two words\n");
  host.tap(byId("voice.clear"));
  EXPECT_EQ(t.field->text(), "");
  EXPECT_FALSE(host.exists(byId("voice.clear")));  // redrawn right after the deletion
  EXPECT_EQ(t.sounds(), (std::vector<std::string>{"1520", "1520"}));
}

// A key or the host's own edit changes only the typing context; the face still follows the
// field's emptiness.
TEST_F(VoiceFaceTest, ClearComesAndGoesWithTheFieldsTextAlone) {
  EXPECT_FALSE(host.exists(byId("voice.clear")));
  t.field->setText("two words");
  // No objectDidChange is emitted here, unlike in the test above: refreshing the typing context
  // has to be enough to redraw the button.
  vm->updateTypingContext();
  EXPECT_TRUE(host.exists(byId("voice.clear")));
  t.field->setText("");
  vm->updateTypingContext();
  EXPECT_FALSE(host.exists(byId("voice.clear")));
}

TEST_F(VoiceFaceTest, TheMainButtonDictatesAndItsLongPressTogglesEditMode) {
  t.startSession();
  // The view model learns of the session started behind its back through this refresh, and the
  // badge on the main button depends on it.
  vm->refreshTethraSessionState();
  EXPECT_TRUE(host.exists(byId("main.tethraBadge")));
  host.tap(byId("voice.main"));
  EXPECT_TRUE(vm->isTethraRecording.get());
  ASSERT_TRUE(host.exists(byId("overlay")));
  EXPECT_EQ(host.findAll(byId("main.ring")).size(), 3u);
  EXPECT_EQ(host.textOf(host.get(byId("overlay.status"))), "Listening...");
  host.tap(byId("overlay.stop"));
  // Stopping does not close the overlay. It moves the dictation to "processing", and the overlay
  // stays up until there is a result.
  EXPECT_EQ(vm->tethraProcessingStatus.get(), "processing");
  EXPECT_EQ(host.textOf(host.get(byId("overlay.status"))), "Finishing transcription...");
  // The stop button remains in place while the transcription finishes but is disabled, so a
  // dictation can't be stopped twice.
  EXPECT_FALSE(host.isEnabled(host.get(byId("overlay.stop"))));

  host.longPress(byId("voice.main"), 0.3);  // too short
  EXPECT_FALSE(vm->isEditModeEnabled.get());
  host.longPress(byId("voice.main"), 0.6, 12);  // moved too far
  EXPECT_FALSE(vm->isEditModeEnabled.get());
  // Exactly half a second without movement counts. The two presses before it each miss one
  // condition: 0.3 seconds is too brief, and 12 points of movement cancel a press that was long
  // enough.
  host.longPress(byId("voice.main"), 0.5);
  EXPECT_TRUE(vm->isEditModeEnabled.get());
}

TEST_F(VoiceFaceTest, TheOverlayStaysForAShownResult) {
  EXPECT_FALSE(host.exists(byId("overlay")));
  // No dictation ran in this test; the status alone brings up the overlay.
  vm->tethraProcessingStatus = "complete";
  ASSERT_TRUE(host.exists(byId("overlay")));
  EXPECT_EQ(host.textOf(host.get(byId("overlay.status"))), "Text inserted!");
  // The button is made transparent rather than removed, so it is still found in the tree.
  EXPECT_EQ(host.get(byId("overlay.stop")).number(prop::opacity), 0);
  vm->tethraProcessingStatus = "error";
  // A bare "error" has nothing to say, so the overlay goes. It needs the text in lastTethraError
  // to stay, as the next step shows.
  EXPECT_FALSE(host.exists(byId("overlay")));

  // A failure with its reason keeps the overlay up to say it, with nothing left to stop.
  vm->lastTethraError = "Orvale did not answer. Open the app and try again.";
  ASSERT_TRUE(host.exists(byId("overlay")));
  EXPECT_EQ(host.textOf(host.get(byId("overlay.status"))), "Orvale did not answer. Open the app and try again.");
  EXPECT_TRUE(host.exists(bySymbol("xmark.circle.fill")));
  EXPECT_EQ(host.get(byId("overlay.stop")).number(prop::opacity), 0);
  vm->tethraProcessingStatus = "";
  // lastTethraError is still set here: an old reason does not bring the overlay up once the status
  // is empty.
  EXPECT_FALSE(host.exists(byId("overlay")));
}

TEST_F(VoiceFaceTest, PickerResultsReachTheViewModel) {
  // Translation: the picker opens on "No Translation"; choosing it keeps the language.
  vm->selectedLanguage = Language::french;
  host.tap(byId("arch.Translate"));
  EXPECT_EQ(host.get(byId("picker.wheel")).string(prop::selection), "none");
  host.select(byId("picker.wheel"), "de");
  host.tap(byId("picker.confirm"));
  EXPECT_FALSE(host.exists(byId("picker.translation")));
  EXPECT_TRUE(vm->isTranslationEnabled.get());
  EXPECT_EQ(vm->selectedLanguage.get(), Language::german);
  EXPECT_EQ(t.stored(K::selectedTargetLanguage), "de");
  host.tap(byId("arch.Translate"));
  // With translation on, the wheel opens on the current language instead of "none".
  EXPECT_EQ(host.get(byId("picker.wheel")).string(prop::selection), "de");
  host.select(byId("picker.wheel"), "none");
  host.tap(byId("picker.confirm"));
  EXPECT_FALSE(vm->isTranslationEnabled.get());
  // Choosing "none" only turns translation off. German stays selected, so switching translation on
  // again has a language to start from.
  EXPECT_EQ(vm->selectedLanguage.get(), Language::german);

  // Context: the wheel ignores a value it never offered.
  host.tap(byId("arch.Context"));
  // Remembered before the stray value is sent, because the wheel must still stand on this same
  // entry afterwards.
  const auto offered = host.get(byId("picker.wheel")).string(prop::selection);
  host.select(byId("picker.wheel"), platform::UUID::random().uuidString());
  EXPECT_EQ(host.get(byId("picker.wheel")).string(prop::selection), offered);
  host.select(byId("picker.wheel"), "00000000-0000-0000-0000-000000000002");
  host.tap(byId("picker.confirm"));
  EXPECT_EQ(vm->activeContext.get()->name, "Personal");
  EXPECT_EQ(host.textOf(host.get(byId("arch.Context"))), "😊 Context");

  // Power Mode and Tethra app pickers open on their first entry.
  host.tap(byId("arch.Power"));
  EXPECT_EQ(host.get(byId("picker.wheel")).string(prop::selection), vm->powerModes->at(0).id.uuidString());
  host.tap(byId("picker.cancel"));
  EXPECT_FALSE(host.exists(byId("picker.powerMode")));
  host.tap(byId("voice.link"));
  EXPECT_EQ(host.get(byId("picker.wheel")).string(prop::selection), "net.whatsapp.WhatsApp");
  // Confirming without turning the wheel takes the entry it opened on, whose bundle id, name and
  // scheme end up in the URL below.
  host.tap(byId("picker.confirm"));
  t.pump();
  EXPECT_EQ(t.openedURLs.back(),
            "orvale://tethra?action=start&bundleId=net.whatsapp.WhatsApp&app=WhatsApp&scheme=whatsapp://");
}

TEST_F(VoiceFaceTest, TheTypingFacesTethraActionEndsARunningSession) {
  // Presses the toolbar key with a raw touch down and up. The same press is made twice, without
  // and then with a session, and must lead to different results.
  auto touchTethra = [this] {
    host.touchDown(byId("toolbar.tethra"), 10, 10);
    host.touchUp(10, 10);
  };
  host.tap(byId("voice.keyboardSwitch"));
  touchTethra();
  EXPECT_TRUE(host.exists(byId("picker.tethra")));
  host.tap(byId("picker.cancel"));
  t.startSession();
  vm->refreshTethraSessionState();
  touchTethra();
  t.pump();
  // With a session running the action skips the picker and asks the app to end the session.
  EXPECT_FALSE(host.exists(byId("picker.tethra")));
  EXPECT_EQ(t.openedURLs.back(), "orvale://tethra-end");
  // A swipe to the right goes back to the voice face.
  host.drag(byId("keyboard.root"), 120, 0);
  EXPECT_EQ(reported, (std::vector<KeyboardDisplayMode>{KeyboardDisplayMode::typing, KeyboardDisplayMode::voice}));
}

TEST_F(VoiceFaceTest, WithoutFullAccessTheMicOnEitherFaceShowsTheNoticeOverIt) {
  vm->setHasFullAccess(false);
  host.tap(byId("voice.keyboardSwitch"));
  // Lacking Full Access is not enough to raise the notice, and neither is changing faces; it takes
  // a press on a mic.
  EXPECT_FALSE(host.exists(byId("fullAccessNotice")));
  // The typing face's mic: the notice comes over the keys with what is missing and what it stops.
  host.touchDown(byId("toolbar.transcribe"), 10, 10);
  host.touchUp(10, 10);
  t.pump();
  ASSERT_TRUE(host.exists(byId("fullAccessNotice")));
  EXPECT_EQ(host.textOf(host.get(byId("fullAccessNotice.title"))), "Keyboard Full Access Required");
  EXPECT_EQ(host.textOf(host.get(byId("fullAccessNotice.message"))), "Voice dictation won't work without Full Access");
  // The press is stopped at the notice, so the app is not opened for a recording.
  EXPECT_TRUE(t.openedURLs.empty());
  // The notice lies over the typing face, which stays the visible one and is usable again after
  // the dismissal.
  EXPECT_EQ(typingFace().number(prop::opacity), 1);
  host.tap(byId("fullAccessNotice.dismiss"));
  EXPECT_FALSE(host.exists(byId("fullAccessNotice")));

  // The voice face's main button the same; Full Access coming on takes the notice away.
  host.drag(byId("keyboard.root"), 120, 0);
  host.tap(byId("voice.main"));
  EXPECT_TRUE(host.exists(byId("fullAccessNotice")));
  vm->setHasFullAccess(true);
  EXPECT_FALSE(host.exists(byId("fullAccessNotice")));
  host.tap(byId("voice.main"));
  t.pump();
  // The same button that raised the notice now goes through to the app. Translation was not
  // switched on in this test, hence translate=false.
  EXPECT_EQ(t.openedURLs.back(), "orvale://record?translate=false");
}

TEST(PowerModePickerTest, AnEmptyListRunsNothing) {
  bool selected = false, cancelled = false;
  // The callbacks hold references to the two flags, so the flags are declared before the host and
  // outlive it.
  TestHost host(PowerModeWheelPicker{{}, [&](KeyboardPowerMode) { selected = true; }, [&] { cancelled = true; }});
  host.tap(byId("picker.confirm"));
  EXPECT_FALSE(selected);
  host.tap(byId("picker.cancel"));
  EXPECT_TRUE(cancelled);
}

TEST(MainActionButtonTest, LooksByState) {
  // In the button's initializer the third flag is recording and the fourth is edit mode. The first
  // case sets both to show that recording wins: red, the stop caption and the waveform in place of
  // the pencil. It also hides the badge that the second case shows with the same first two flags.
  struct Case {
    const char* name;
    MainActionButton button;
    std::size_t rings;
    const char* centre;  // symbol, or "" for the waveform
    const char* caption;
    bool badge;
    Color color;
  };
  const std::vector<Case> cases{
      {"recording in edit mode", {true, true, true, true, {}, {}}, 3, "", "Click to stop", false, Color::named("red")},
      {"edit mode in a session", {true, true, false, true, {}, {}}, 0, "pencil", "Edit text", true, Color::named("green")},
      {"no provider", {false, false, false, false, {}, {}}, 0, "exclamationmark.triangle.fill", "", false,
       Color::named("orange")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host(c.button);
    EXPECT_EQ(host.findAll(byId("main.ring")).size(), c.rings);
    if (std::string(c.centre).empty()) {
      // The waveform has no symbol to look for, so it is recognised by its seven rounded bars.
      EXPECT_EQ(host.findAll(byKind(NodeKind::Shape) && Query{"white bar", [](const Node& n) {
                                 return n.string(prop::shape) == "roundedRectangle";
                               }}).size(),
                7u);
    } else {
      EXPECT_TRUE(host.exists(bySymbol(c.centre)));
    }
    // A case with an empty caption expects that no text node with an empty string is drawn.
    EXPECT_EQ(host.exists(byText(c.caption)), std::string(c.caption).size() > 0);
    EXPECT_EQ(host.exists(byId("main.tethraBadge")), c.badge);
    if (c.badge) {
      EXPECT_EQ(offsetOf(host.get(byId("main.tethraBadge"))), (std::vector<double>{28, -28}));
    }
    EXPECT_EQ(c.button.stateColor(), c.color);
    // The ring count doubles as the recording flag: any rings mean the wide glow of 145, none the
    // resting 110.
    EXPECT_EQ(host.get(byId("main.glow")).number(prop::width), c.rings ? 145 : 110);
  }
  EXPECT_EQ(MainActionButton({false, false, false, false, {}, {}}).buttonGradient().colors.back(), Color::named("red", 0.8));
}

TEST(MainActionButtonTest, RecordingStartsAndResetsTheAnimations) {
  // Shared between the test and the builder, which reads it on each build. Changing it notifies
  // nobody, so each change is followed by invalidate().
  auto recording = std::make_shared<bool>(false);
  TestHost host(Builder([recording](Context& c) { return c.view(MainActionButton{true, true, *recording, false, {}, {}}); }));
  // Forces a first build in the idle state. Without it the button would first be built already
  // recording, and the change from idle to recording would go untested.
  host.tree();
  *recording = true;
  host.runtime().invalidate();
  EXPECT_EQ(host.get(byId("main.glow")).number(prop::scale), 1.15);
  EXPECT_EQ(host.findAll(byId("main.ring")).at(0).number(prop::scale), 1.5);
  *recording = false;
  host.runtime().invalidate();
  // This build has to happen between the two changes. If it were left out, the flag would be true
  // again before the next build, and the button would never see the recording stop.
  host.tree();
  *recording = true;  // the reset values, then the animation's targets again
  host.runtime().invalidate();
  EXPECT_EQ(host.findAll(byId("main.ring")).at(2).number(prop::scale), 1.7);
}

TEST(TethraWaveformTest, LevelsAreResampledInSinglePrecision) {
  std::vector<float> levels;
  for (int i = 0; i < 16; ++i) levels.push_back(static_cast<float>(i) / 15.0f);
  auto out = TethraWaveformView::resampledLevels(levels, 24);
  ASSERT_EQ(out.size(), 24u);
  EXPECT_EQ(out.front(), levels.front());
  EXPECT_EQ(out.back(), levels.back());
  // Output i falls at i / 23 * 15 among the 16 inputs, so both ends match exactly. For i = 1 that
  // is about 0.652, between inputs 0 and 1/15, which gives about 0.0435. The float arithmetic
  // follows the code under test.
  const float p = 1.0f / 23.0f * 15.0f;
  EXPECT_FLOAT_EQ(out[1], levels[0] * (1 - p) + levels[1] * p);
  EXPECT_TRUE(TethraWaveformView::resampledLevels({}, 24).empty());

  TethraWaveformView empty{{}, Color::named("white"), true, 24, 2, 200, 36};
  // Without any levels an active waveform still shows small equal bars, 16 * 0.1 + 3 = 4.6 high, a
  // little above the floor of 3.
  for (double h : empty.barHeights()) EXPECT_DOUBLE_EQ(h, 16 * 0.1 + 3);
  TethraWaveformView low{{1.0f, 1.0f}, Color::named("white"), true, 24, 2, 200, 8};
  // Full levels in a view only 8 high leave no room to grow, so the bars stop at the floor of 3
  // instead of going below it.
  for (double h : low.barHeights()) EXPECT_EQ(h, 3);
  TethraWaveformView inactive{{1.0f}, Color::named("white"), false, 24, 2, 200, 36};
  // When inactive, the level of 1.0 is ignored and the bars rest on the floor.
  for (double h : inactive.barHeights()) EXPECT_EQ(h, 3);
}

TEST(TethraOverlayTest, DurationsAndStatusTexts) {
  TethraStreamingOverlay o;
  // Seconds are cut off, not rounded: 59.99 stays at 0:59 and 65.9 gives 1:05. Minutes run on past
  // the hour, so 3600 seconds read 60:00.
  for (auto [d, text] : std::vector<std::pair<double, const char*>>{{0, "0:00"}, {59.99, "0:59"}, {60, "1:00"},
                                                                    {65.9, "1:05"}, {3600, "60:00"}}) {
    o.recordingDuration = d;
    EXPECT_EQ(o.formattedDuration(), text);
  }
  o.transcript = "partial";
  o.isProcessing = true;
  // Partial words take precedence over the processing text, and completion in turn takes
  // precedence over the words.
  EXPECT_EQ(o.statusText(), "partial");
  o.isComplete = true;
  EXPECT_EQ(o.statusText(), "Text inserted!");
  // Taken back so that the error is tested against the transcript and the processing flag, both of
  // which are still set.
  o.isComplete = false;
  o.errorMessage = "Invalid API key";  // the app's own text, over any transcript
  EXPECT_EQ(o.statusText(), "Invalid API key");
}

TEST(VoiceButtonsTest, ArchIconsAndReturnKeys) {
  EXPECT_TRUE(ArchModeButton::drawsIconAsText("🌐"));
  // A flag is a pair of regional indicator characters, not a single code point, so counting
  // characters would not tell it from a short symbol name such as "at".
  EXPECT_TRUE(ArchModeButton::drawsIconAsText("🇫🇷"));
  EXPECT_FALSE(ArchModeButton::drawsIconAsText("globe"));
  EXPECT_FALSE(ArchModeButton::drawsIconAsText("at")) << "a short symbol name is a symbol still";
  // Goes through each raw value from 0 to 12, so the values that must not count as action keys are
  // checked as well as the six that must.
  for (int type = 0; type <= 12; ++type) {
    const bool action = type == 1 || type == 3 || type == 5 || type == 6 || type == 7 || type == 9;
    EXPECT_EQ(EnterButton::isActionReturnKey(type), action) << type;
  }
  // A field that reports no return key type is treated as an ordinary return.
  EXPECT_FALSE(EnterButton::isActionReturnKey(std::nullopt));
  TestHost logo(OrvaleLogoView{});
  EXPECT_TRUE(logo.exists(bySymbol("mic.fill")));
}

TEST(StatusBannerTest, ColoursAndButtonsByStep) {
  struct Case {
    const char* step;
    Color color;
    bool retry, dismiss;
  };
  // Only a failure can be retried, while both end states, failed and complete, can be dismissed.
  // Steps still in progress offer no button.
  for (const auto& c : {Case{"failed", Color::named("red"), true, true}, Case{"complete", Color::named("green"), false, true},
                        Case{"retrying", Color::named("blue"), false, false},
                        Case{"streaming", Color::named("orange"), false, false},
                        Case{"idle", Color::clear(), false, false}}) {
    SCOPED_TRACE(c.step);
    KeyboardProcessingStatus s;
    s.currentStep = c.step;
    StatusBanner banner{s, {}, {}};
    EXPECT_EQ(banner.statusColor(), c.color);
    TestHost host(banner);
    EXPECT_EQ(host.exists(byId("banner.retry")), c.retry);
    EXPECT_EQ(host.exists(byId("banner.dismiss")), c.dismiss);
  }
  // A status as constructed must not bring up the banner; a working step such as "formatting"
  // must.
  KeyboardProcessingStatus s;
  EXPECT_FALSE(KeyboardView::shouldShowStatusBanner(s));
  s.currentStep = "formatting";
  EXPECT_TRUE(KeyboardView::shouldShowStatusBanner(s));
}
