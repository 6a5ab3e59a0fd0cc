/*
 * Checks the card from outside: a test fills in the card's fields, draws it in a TestHost and
 * looks up nodes by identifier, text, symbol or kind. The status and duration tests need no host,
 * since they call the text methods directly. Tables of cases cover the combinations of state,
 * mode, translation, editing and streaming, and counters behind the callbacks show which action a
 * tap reached. After the fields change, a test builds a new host, just as the screen builds a new
 * card for each redraw.
 */
#include "app/screens/home/RecordingCard.h"

#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// The constant binding keeps the original text of an edit collapsed, so a test that needs it to
// open must put its own binding in place. Fields not set here keep the defaults of the struct: raw
// mode, no translation, OpenAI for the providers and no callbacks.
RecordingCard card(RecordingState state) {
  RecordingCard c;
  c.state = std::move(state);
  c.showingOriginalText = Binding<bool>::constant(false);
  return c;
}

// The rows fix which input wins when several apply. An error shows its own message even with
// editing and translation on, and while recording or processing, editing wins over both the mode
// and the translation.
TEST(RecordingCard, StatusTextsFollowTheStateTheModeTheTranslationAndEditing) {
  struct Case {
    RecordingState state;
    FormattingMode mode;
    bool translate, edit;
    std::string text;
  };
  // Raw mode adds no mode words to the recording and processing texts, yet formatting still names
  // it: "Applying Raw mode...". Translating ignores editing and names the target language. An
  // empty retry reason leaves the line break in place, so the text ends in a newline.
  const Case cases[] = {
      {RecordingState::error("No key"), FormattingMode::email, true, true, "No key"},
      {RecordingState::idle(), FormattingMode::raw, false, true, "Describe your changes"},
      {RecordingState::idle(), FormattingMode::email, true, false, "Click to start"},
      {RecordingState::recording(), FormattingMode::email, true, true, "Describe your changes..."},
      {RecordingState::recording(), FormattingMode::raw, true, false, "Transcribing & Translating"},
      {RecordingState::recording(), FormattingMode::formal, true, false, "Transcribing & Translating\nwith Formal mode"},
      {RecordingState::recording(), FormattingMode::raw, false, false, "Transcribing"},
      {RecordingState::recording(), FormattingMode::casual, false, false, "Transcribing\nwith Casual mode"},
      {RecordingState::processing(), FormattingMode::email, true, true, "Transcribing instructions..."},
      {RecordingState::processing(), FormattingMode::raw, true, false, "Processing transcription\n& translation..."},
      {RecordingState::processing(), FormattingMode::email, true, false, "Processing transcription,\ntranslation & Email mode..."},
      {RecordingState::processing(), FormattingMode::raw, false, false, "Processing transcription..."},
      {RecordingState::processing(), FormattingMode::email, false, false, "Processing transcription\n& Email mode..."},
      {RecordingState::formatting(), FormattingMode::email, false, true, "Applying your edits..."},
      {RecordingState::formatting(), FormattingMode::raw, false, false, "Applying Raw mode..."},
      {RecordingState::translating(), FormattingMode::raw, true, true, "Translating to Egyptian Arabic..."},
      {RecordingState::retrying(2, 3, "Timed out"), FormattingMode::raw, false, false, "Retrying (2/3)...\nTimed out"},
      {RecordingState::retrying(1, 3, ""), FormattingMode::raw, false, false, "Retrying (1/3)...\n"},
      {RecordingState::complete("x"), FormattingMode::raw, false, true, "Text edited!"},
      {RecordingState::complete("x"), FormattingMode::raw, false, false, "Done!"},
  };
  for (const auto& c : cases) {
    auto v = card(c.state);
    v.mode = c.mode;
    v.isTranslationEnabled = c.translate;
    v.isEditMode = c.edit;
    // Set for each case, though the translating row is the one whose expected text names the
    // language; the other rows thereby show that it does not leak into their texts.
    v.targetLanguage = Language::egyptianArabic;
    EXPECT_EQ(v.statusText(), c.text);
  }
}

// Rounding would turn 59.99 s into a full minute, while truncation keeps it at "0:59.9". Minutes
// are not carried into hours: 3725.5 s is 62 times 60 plus 5.5, so "62:05.5".
TEST(RecordingCard, DurationIsTruncatedNeverRounded) {
  struct Case {
    double seconds;
    const char* text;
  };
  for (const Case& c : {Case{0, "0:00.0"}, Case{5, "0:05.0"}, Case{75.34, "1:15.3"}, Case{59.99, "0:59.9"},
                        Case{600.96, "10:00.9"}, Case{3725.5, "62:05.5"}})
    EXPECT_EQ(RecordingCard::durationText(c.seconds), c.text) << c.seconds;
}

// Which optional children a card shows.
struct Shown {
  // The order of these fields is the order of the lookups in shown() and of the digits in the
  // expected rows. Since all are bools, swapping two would still compile and silently compare the
  // wrong children.
  bool original, transcript, duration, result, tapToFinish, providers, cancel, live;
  bool operator==(const Shown&) const = default;
};
// Lets a failed comparison print the flags as digits in field order: a batch recording reads
// 00101110, that is duration, finish hint, providers and cancel.
std::ostream& operator<<(std::ostream& o, const Shown& s) {
  return o << s.original << s.transcript << s.duration << s.result << s.tapToFinish << s.providers << s.cancel << s.live;
}
// Draws the card once and asks the host for each child. The finish hint is found by its words, so
// changing that text changes this result too; the other children are found by identifier.
Shown shown(const RecordingCard& c) {
  TestHost host(c);
  return {host.exists(byId("recording.originalToggle")), host.exists(byId("recording.transcript")),
          host.exists(byId("recording.duration")),       host.exists(byId("recording.result")),
          host.exists(byText("Click to finish")),          host.exists(byId("recording.providers")),
          host.exists(byId("recording.cancel")),         host.exists(byId("recording.live"))};
}

TEST(RecordingCard, ChildrenPerStateAndKindOfDictation) {
  struct Case {
    const char* what;
    RecordingState state;
    bool streaming;
    std::optional<std::string> transcript;
    bool edit;
    std::optional<std::string> original;
    Shown expected;
  };
  // Streaming replaces the running time with the live marker, and the transcript joins it only
  // when it is not empty. The toggle for the original text needs recording, edit mode and a text
  // together: take away any of the three and its flag is 0. The finish hint, providers and cancel
  // appear and vanish together with recording.
  const Case cases[] = {
      {"batch idle", RecordingState::idle(), false, {}, false, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"batch recording", RecordingState::recording(), false, {}, false, {}, {0, 0, 1, 0, 1, 1, 1, 0}},
      {"batch processing", RecordingState::processing(), false, {}, false, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"batch complete", RecordingState::complete("Hi"), false, {}, false, {}, {0, 0, 0, 1, 0, 0, 0, 0}},
      {"batch error", RecordingState::error("x"), false, {}, false, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"streaming, nothing heard yet", RecordingState::recording(), true, "", false, {}, {0, 0, 0, 0, 1, 1, 1, 1}},
      {"streaming with text", RecordingState::recording(), true, "hello", false, {}, {0, 1, 0, 0, 1, 1, 1, 1}},
      {"streaming processing", RecordingState::formatting(), true, "hello", false, {}, {0, 0, 0, 0, 0, 0, 0, 1}},
      // A finished or failed live dictation is no longer live.
      {"streaming complete", RecordingState::complete("Hi"), true, "hello", false, {}, {0, 0, 0, 1, 0, 0, 0, 0}},
      {"streaming error", RecordingState::error("x"), true, "hello", false, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"edit with its text", RecordingState::recording(), false, {}, true, "Old text", {1, 0, 1, 0, 1, 1, 1, 0}},
      {"edit without its text", RecordingState::recording(), false, {}, true, {}, {0, 0, 1, 0, 1, 1, 1, 0}},
      {"edit with its text, processing", RecordingState::processing(), false, {}, true, "Old text", {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto v = card(c.state);
    v.isStreamingMode = c.streaming;
    v.streamingTranscript = c.transcript;
    v.isEditMode = c.edit;
    v.editOriginalText = c.original;
    EXPECT_EQ(shown(v), c.expected) << c.what;
  }
}

// The searches run over the joined text of the whole card, so the unwanted words are caught in
// whichever child they might appear. The symbol is looked up separately because an image adds no
// words to that text.
TEST(RecordingCard, AFinishedCardSaysTheTextWasCopiedAndNothingOfAStatusBar) {
  auto v = card(RecordingState::complete("Hello there"));
  TestHost host(v);
  EXPECT_EQ(host.textOf(host.get(byId("recording.copiedHint"))), "Text copied & ready to paste");
  const std::string all = host.textOf(host.get(byId("recording.card")));
  EXPECT_EQ(all.find("status bar"), std::string::npos) << all;
  EXPECT_EQ(all.find("Back"), std::string::npos) << all;
  EXPECT_FALSE(host.exists(bySymbol("arrow.up.left")));
}

// One card is changed step by step, with a new host after each step, so the later blocks rely on
// the fields set before them.
TEST(RecordingCard, HeaderChipsAndProviderLines) {
  auto v = card(RecordingState::recording());
  // Nothing to say: an empty header.
  {
    TestHost host(v);
    EXPECT_TRUE(host.get(byId("recording.header")).children().empty());
    // With raw mode and no translation there is no mode or translation provider to name, so the
    // transcription line stands alone.
    EXPECT_EQ(host.textOf(host.get(byId("recording.providers"))), "Transcription: OpenAI");
  }
  v.mode = FormattingMode::email;
  v.isTranslationEnabled = true;
  v.targetLanguage = Language::french;
  v.modeProvider = AIProvider::anthropic;
  v.translationProvider = AIProvider::deepL;
  v.transcriptionProvider = AIProvider::appleSpeech;
  {
    TestHost host(v);
    // The two matchers are joined so that a single node has to satisfy both: the symbol must be
    // drawn as an image.
    EXPECT_TRUE(host.exists(bySymbol("envelope.fill") && byKind(NodeKind::Image)));
    EXPECT_TRUE(host.exists(byText("Email")));
    // The escapes are the regional indicators F and R, which together form the French flag.
    EXPECT_EQ(host.textOf(host.get(byId("recording.translation"))), "\U0001F1EB\U0001F1F7 French");
    EXPECT_EQ(host.textOf(host.get(byId("recording.providers"))), "Transcription: On-Device Mode: Claude Translation: DeepL");
  }
  // Editing hides the mode badge and the translation chip, not the provider lines.
  v.isEditMode = true;
  {
    TestHost host(v);
    EXPECT_FALSE(host.exists(byText("Email")));
    EXPECT_FALSE(host.exists(byId("recording.translation")));
    EXPECT_TRUE(host.exists(byText("Edit")));
    EXPECT_EQ(host.textOf(host.get(byId("recording.providers"))), "Transcription: On-Device Mode: Claude Translation: DeepL");
  }
}

TEST(RecordingCard, EachTapGoesToItsOwnAction) {
  int taps = 0, cancels = 0, contextTaps = 0;
  // Shared between the getter and the setter of the binding, which each hold a copy of the
  // pointer. A plain bool captured by value would leave the getter blind to what the setter wrote.
  auto shownOriginal = std::make_shared<bool>(false);
  auto v = card(RecordingState::recording());
  v.onTap = [&] { ++taps; };
  v.onCancel = [&] { ++cancels; };
  v.onChangeContext = [&] { ++contextTaps; };
  v.isEditMode = true;
  v.editOriginalText = "The old text";
  v.showingOriginalText = Binding<bool>([shownOriginal] { return *shownOriginal; }, [shownOriginal](bool b) { *shownOriginal = b; });
  auto context = ConversationContext::empty();
  context.name = "Work";
  context.icon = "💼";
  v.activeContext = context;
  {
    TestHost host(v);
    host.tap(byId("recording.cancel"));
    // The cancel button lies on the card, so the zero also shows that its tap does not reach the
    // card's own action as well.
    EXPECT_EQ(std::make_tuple(taps, cancels, contextTaps), std::make_tuple(0, 1, 0));
    host.tap(byText("Work"));
    EXPECT_EQ(std::make_tuple(taps, cancels, contextTaps), std::make_tuple(0, 1, 1));
    host.tap(byText("Original text"));
    EXPECT_TRUE(*shownOriginal);
    EXPECT_EQ(taps, 0);
    host.tap(byText("Click to finish"));  // anywhere else on the card
    // Sent to the card node itself instead of to a child. With the tap on the hint before it, the
    // count goes from 0 to 2.
    host.send(host.get(byId("recording.card")), Event{});  // its padding
    EXPECT_EQ(taps, 2);
  }
  {
    TestHost host(v);  // expanded now
    EXPECT_EQ(host.textOf(host.get(byId("recording.originalText"))), "The old text");
    EXPECT_TRUE(host.exists(bySymbol("chevron.up")));
  }
  // The same card now turns to its finished state, with edit mode and the callbacks still set. The
  // button there runs onTap, which takes the count from 2 to 3.
  v.state = RecordingState::complete("Result");
  // Created before the host and the tap, so that it is already recording when the button plays its
  // single light impact.
  HapticRecorder haptics;
  TestHost host(v);
  EXPECT_FALSE(host.exists(byId("recording.cancel")));
  host.tap(byText("Stay in Orvale"));
  EXPECT_EQ(taps, 3);
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"impact", "light", 1}}));
}

// Goes from a failure without a kept recording to one with it, then to a card without a close
// action, and last to states that have not failed. The counters run on through all of this, so
// each tuple includes the earlier taps.
TEST(RecordingCard, AFailedCardOffersTryAgainAndCloseAndSendsAKeptRecordingAgain) {
  int taps = 0, closes = 0, retries = 0;
  auto v = card(RecordingState::error("Server error (500)"));
  v.onTap = [&] { ++taps; };
  v.onClose = [&] { ++closes; };
  {
    TestHost host(v);
    EXPECT_EQ(host.textOf(host.get(byId("recording.tryAgain"))), "Try Again");
    EXPECT_FALSE(host.exists(byId("recording.retryKept")));
    EXPECT_FALSE(host.exists(byId("recording.keptNote")));
    host.tap(byId("recording.tryAgain"));
    EXPECT_EQ(std::make_tuple(taps, closes), std::make_tuple(1, 0));
    host.tap(byId("recording.close"));
    EXPECT_EQ(std::make_tuple(taps, closes), std::make_tuple(1, 1));
    EXPECT_EQ(host.textOf(host.get(byId("recording.close"))), "Close");
  }
  v.onRetryKept = [&] { ++retries; };
  {
    TestHost host(v);
    EXPECT_EQ(host.textOf(host.get(byId("recording.keptNote"))), "The recording is kept under Settings › Power Mode › Retry Settings.");
    EXPECT_EQ(host.textOf(host.get(byId("recording.retryKept"))), "Retry Transcription");
    // Only the label depends on the kept recording; this button still runs onTap, as the rise from
    // 1 to 2 below shows.
    EXPECT_EQ(host.textOf(host.get(byId("recording.tryAgain"))), "Record Again");
    host.tap(byId("recording.retryKept"));
    EXPECT_EQ(std::make_tuple(taps, closes, retries), std::make_tuple(1, 1, 1));
    host.tap(byId("recording.tryAgain"));
    EXPECT_EQ(std::make_tuple(taps, closes, retries), std::make_tuple(2, 1, 1));
  }
  // Without a close action (none given) only the retries are offered.
  v.onClose = nullptr;
  // The temporary host lives until the end of the full expression, long enough for the lookup.
  EXPECT_FALSE(TestHost(v).exists(byId("recording.close")));
  // No other state offers them, whatever actions are given.
  v.onClose = [&] { ++closes; };
  // All three callbacks are set by now, so only the state can be what hides the buttons.
  for (const auto& state : {RecordingState::idle(), RecordingState::recording(), RecordingState::processing(),
                            RecordingState::retrying(1, 3, "x"), RecordingState::complete("Hi")}) {
    v.state = state;
    TestHost host(v);
    EXPECT_FALSE(host.exists(byId("recording.errorActions"))) << host.dump();
    EXPECT_FALSE(host.exists(byId("recording.close")));
  }
}

// An idle card already draws its waveform on exactly one canvas. While recording, each style must
// keep the same height of 60, so that choosing another style does not move the rest of the card.
TEST(RecordingCard, TheWaveformIsActiveOnlyWhileRecordingAndDrawnInItsFrame) {
  auto v = card(RecordingState::idle());
  v.waveformType = WaveformType::circular;
  v.audioLevels = std::vector<float>(12, 0.5f);
  {
    TestHost host(v);
    auto canvas = host.findAll(byKind(NodeKind::Canvas));
    ASSERT_EQ(canvas.size(), 1u) << host.dump();
  }
  for (WaveformType t : allWaveformTypes()) {
    v.waveformType = t;
    v.state = RecordingState::recording();
    TestHost host(v);
    EXPECT_EQ(host.get(byId("recording.visualisation")).number(prop::height), 60);
  }
  v.state = RecordingState::processing();
  // Processing puts the spinner in place, and a failure below puts the cross there, with the
  // error's own message as the status.
  EXPECT_TRUE(TestHost(v).exists(byKind(NodeKind::Progress)));
  v.state = RecordingState::error("Nope");
  TestHost host(v);
  EXPECT_TRUE(host.exists(bySymbol("xmark.circle.fill")));
  EXPECT_EQ(host.get(byId("recording.status")).string(prop::text), "Nope");
}

}  // namespace
}  // namespace orvale
