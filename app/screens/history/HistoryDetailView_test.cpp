/*
 * Drives the detail view through a test host and checks it by identifiers, texts, symbols and
 * colours. Most tests start from detailRecord, change the fields that matter, show the record in a
 * DetailHost, switch to a tab where needed and then query the tree. Each call to show builds a new
 * host around a copy of the record, so view state never carries over and later changes to the
 * record need another call. A few checks call the timing tab's formatting functions directly.
 */
#include "app/dictation/TranscriptionRecordWriter.h"
#include "app/screens/history/HistoryDetailView.h"

#include "app/persistence/RecordStoreTestSupport.h"
#include "app/screens/history/HistoryDetailRows.h"
#include "app/screens/history/HistoryTimingTab.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// The raw and final texts are equal, so the plain record shows only the final card; a test that
// wants the raw one has to make them differ. The id is new on each call, which keeps two records
// in one store apart, and the time is fixed.
TranscriptionRecord detailRecord() {
  TranscriptionRecord r;
  r.id = platform::UUID::random();
  r.text = "final text";
  r.rawTranscribedText = "final text";
  r.mode = FormattingMode::formal;
  r.provider = AIProvider::deepgram;
  r.timestamp = platform::dateFromSecondsSince1970(1'800'000'000);
  return r;
}

// A step that lasts ms from a fixed start. Prompt and token counts stay unset unless given, which
// differs from an empty prompt or a count of 0.
ProcessingStepInfo detailStep(ProcessingStepType type, double ms, std::optional<std::string> prompt = {}, std::optional<std::int64_t> in = {},
                              std::optional<std::int64_t> out = {}) {
  ProcessingStepInfo s;
  s.id = platform::UUID::random();
  s.stepType = type;
  s.provider = AIProvider::anthropic;
  s.modelName = "model-x";
  s.startTime = platform::dateFromSecondsSince1970(1'800'000'000);
  // The milliseconds are a double so that a fraction such as 999.9 can be given; the clock's own
  // duration type needs the explicit cast.
  s.endTime = s.startTime + std::chrono::duration_cast<platform::Date::duration>(std::chrono::duration<double, std::milli>(ms));
  s.prompt = std::move(prompt);
  s.inputTokens = in;
  s.outputTokens = out;
  return s;
}

// Holds a record store, the view's host and what was copied. The store is declared before the host
// and so outlives it on destruction, as the view keeps a plain pointer to the store's manager.
struct DetailHost {
  testing::RecordHome store;
  std::unique_ptr<TestHost> host;
  std::vector<std::string> copied;
  DetailHost() { store.open(); }
  // Replaces the previous host, so a reference returned by an earlier call dangles afterwards. The
  // copy hook captures this, so the object has to stay in place while its host is in use.
  TestHost& show(TranscriptionRecord r, ColorScheme scheme = ColorScheme::light) {
    host = std::make_unique<TestHost>(HistoryDetailView{std::move(r), store.manager.get()});
    host->runtime().setColorScheme(scheme);
    host->runtime().environment().copyText = [this](const std::string& t) {
      copied.push_back(t);
      return true;
    };
    return *host;
  }
  bool has(const char* id) { return host->exists(byId(id)); }
  void tab(const char* tag) { host->select(byId("detail.tabs"), tag); }
};

// Runs one record of each kind through the view. Every case leaves the final text untouched, so
// the copy button must give "final text" whichever cards are shown.
TEST(HistoryDetailView, TheLayoutFollowsTheFirstMatchingKindAndCopiesTheFinalText) {
  using Setup = std::function<void(TranscriptionRecord&)>;
  // cards is the full expected set: any identifier in the list below that a case does not name
  // must be absent.
  struct Case {
    const char* what;
    Setup setup;
    std::vector<const char*> cards;
  };
  const Case cases[] = {
      {"a dictation without change", [](TranscriptionRecord&) {}, {"detail.finalOutput"}},
      {"a change of white space only", [](TranscriptionRecord& r) { r.rawTranscribedText = "final text "; }, {"detail.rawTranscription", "detail.finalOutput"}},
      {"an edit whatever its source", [](TranscriptionRecord& r) { r.editContext = EditContext{"before", "shorter", platform::UUID::random()}; },
       {"detail.originalText", "detail.instructions", "detail.editedResult"}},
      {"the edit source without a context", [](TranscriptionRecord& r) { r.source = TranscriptionSource::edit; }, {"detail.finalOutput"}},
      {"a prediction", [](TranscriptionRecord& r) {
         r.source = TranscriptionSource::prediction;
         r.sentencePredictionContext = SentencePredictionContext{"", "p", {"same", "same"}, std::nullopt};
       }, {"detail.typingContext", "detail.suggestions"}},
      {"a prediction without its context but with an edit", [](TranscriptionRecord& r) {
         // The source says prediction but only an edit context is set, so the edit cards are
         // expected.
         r.source = TranscriptionSource::prediction;
         r.editContext = EditContext{"before", "shorter", std::nullopt};
       }, {"detail.originalText", "detail.instructions", "detail.editedResult"}},
  };
  const std::vector<const char*> all{"detail.finalOutput", "detail.rawTranscription", "detail.originalText", "detail.instructions",
                                     "detail.editedResult", "detail.typingContext", "detail.suggestions"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new host for each case also gives an empty list of copied texts, so the check for exactly
    // one entry holds case by case.
    DetailHost d;
    auto r = detailRecord();
    c.setup(r);
    d.show(r);
    // Comparing the two booleans checks presence and absence in one go. The string_view makes find
    // compare the characters; two plain char pointers would be compared by address.
    for (const char* id : all) EXPECT_EQ(d.has(id), std::find(c.cards.begin(), c.cards.end(), std::string_view(id)) != c.cards.end()) << id;
    // The edits name a random id or none and nothing was saved, so the lookup cannot find a
    // parent.
    EXPECT_FALSE(d.has("detail.parentBadge")) << "no parent in the store";
    d.host->tap(byId("detail.copy"));
    EXPECT_EQ(d.copied, std::vector<std::string>{"final text"});
  }
  DetailHost d;
  auto r = detailRecord();
  r.source = TranscriptionSource::prediction;
  // Covers what the table leaves out: equal suggestions keep a row each, an empty typing context
  // shows its placeholder, and a context name brings up the badge.
  r.sentencePredictionContext = SentencePredictionContext{"", "p", {"same", "same"}, "Work"};
  d.show(r);
  EXPECT_EQ(d.host->findAll(byId("detail.suggestion")).size(), 2u);
  EXPECT_TRUE(d.host->exists(byText("(empty field)")));
  EXPECT_EQ(d.host->textOf(d.host->get(byId("detail.contextBadge"))), "Work");
}

TEST(HistoryDetailView, AnEditNamesItsParentFromTheStoreAndCopyResetsTwoSecondsAfterTheFirstTap) {
  DetailHost d;
  auto parent = detailRecord();
  // The parent has to be in the store before the view is shown, since the view looks it up while
  // it builds its body.
  d.store.manager->saveTranscription(parent);
  auto r = detailRecord();
  r.editContext = EditContext{"before", "shorter", parent.id};
  auto& host = d.show(r);
  // rfind at position 0 tests for a prefix. The date after it is left unchecked, as its text comes
  // from the current formatters.
  EXPECT_EQ(host.textOf(host.get(byId("detail.parentBadge"))).rfind("from ", 0), 0u);

  // Made just before the first tap, so exactly one success event is expected from it.
  HapticRecorder haptics;
  host.tap(byId("detail.copy"));
  EXPECT_TRUE(host.exists(byText("Copied!")));
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"notification", "success", 1}}));
  host.advance(1.0);
  host.tap(byId("detail.copy"));
  host.advance(1.05);  // 2.05 s after the first tap
  EXPECT_TRUE(host.exists(byText("Copy to Clipboard"))) << "the first tap's reset ends it";
  // At 3.05 s the second tap's reset, due at 3 s, has run as well; it finds the flag already
  // cleared and the label stays as it was.
  host.advance(1.0);
  EXPECT_TRUE(host.exists(byText("Copy to Clipboard")));

  EXPECT_TRUE(d.has("detail.timingTab"));
  d.tab("3");
  EXPECT_TRUE(d.has("detail.costsTab"));
  auto& again = d.show(r);  // opened afresh: on Timing again
  EXPECT_TRUE(again.exists(byId("detail.timingTab")));
}

TEST(HistoryDetailView, TimingShowsStepsTheStoredTotalOrTheFallbackAndTheAudio) {
  // The values sit at the change of unit and show that fractions are cut, not rounded: 999.9 stays
  // at 999ms, 1000 is the first to read in seconds, and 1234 gives 1.2s.
  const std::pair<double, const char*> steps[] = {{999.9, "999ms"}, {1000, "1.0s"}, {1234, "1.2s"}};
  DetailHost d;
  auto r = detailRecord();
  ProcessingMetadata m;
  for (const auto& [ms, text] : steps) m.steps.push_back(detailStep(ProcessingStepType::formatting, ms));
  // The stored total is in seconds and is shown as it stands: 1.5 gives 1500ms, although the three
  // steps add up to 3233.9 ms.
  m.totalProcessingTime = 1.5;
  r.processingMetadata = m;
  auto& host = d.show(r, ColorScheme::dark);
  const auto rows = host.findAll(byId("timing.step"));
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(host.textOf(rows[i]), std::string("Formatting ") + steps[i].second);
  EXPECT_EQ(host.get(byId("timing.total")).string(prop::text), "1500ms");
  EXPECT_EQ(host.get(byId("timing.card")).color(prop::background), Color::white(1, 0.08));

  // The stored total is still 1.5 here, so this shows that it is the lack of steps that brings up
  // the fallback and hides the total.
  r.processingMetadata->steps.clear();
  d.show(r);
  EXPECT_TRUE(d.has("timing.fallback"));
  EXPECT_FALSE(d.has("timing.total"));

  // Seconds are cut to whole ones, and from 60 on split into minutes and seconds. There is no
  // hour: 3725 is 62 × 60 + 5, so it reads "62m 5s". NaN gives a dash.
  const std::pair<double, const char*> durations[] = {{0.4, "0 seconds"}, {1, "1 seconds"}, {59.9, "59 seconds"}, {60, "1m 0s"},
                                                      {125, "2m 5s"},      {3725, "62m 5s"},  {std::numeric_limits<double>::quiet_NaN(), "—"}};
  for (const auto& [s, text] : durations) EXPECT_EQ(HistoryTimingTab::durationText(s), text) << s;
  // The total stays in milliseconds at any size, unlike a step: 0.0004 s is 0.4 ms and is cut to
  // 0, and 12.345 s reads 12345ms. A value far too large for a whole count gives the dash.
  EXPECT_EQ(HistoryTimingTab::totalText(0.0004), "0ms");
  EXPECT_EQ(HistoryTimingTab::totalText(12.345), "12345ms");
  EXPECT_EQ(HistoryTimingTab::totalText(1e300), "—");
}

TEST(HistoryDetailView, ProvidersListSettingsStepsAndParameters) {
  DetailHost d;
  auto r = detailRecord();
  r.contextName = "Work";
  r.translated = true;  // without a target language: no row
  // No metadata is set yet, so the tab falls back to its single provider entry and has no
  // parameters section.
  d.show(r);
  d.tab("1");
  EXPECT_TRUE(d.has("setting.Context"));
  EXPECT_TRUE(d.host->exists(bySymbol("person.crop.circle")));
  EXPECT_FALSE(d.has("setting.Translation"));
  EXPECT_TRUE(d.has("providers.single"));
  EXPECT_FALSE(d.has("providers.parameters"));

  ProcessingMetadata m;
  m.steps = {detailStep(ProcessingStepType::transcription, 10), detailStep(ProcessingStepType::formatting, 10)};
  m.vocabularyApplied = std::vector<std::string>{"A", "B"};
  // A list that is present but empty must give no row, in contrast to the two-word vocabulary,
  // which is joined with a comma.
  m.memorySourcesUsed = std::vector<std::string>{};
  r.processingMetadata = m;
  // The host has its own copy of the record, so the new metadata needs a new one. That starts on
  // "Timing", hence the second switch of tab.
  d.show(r);
  d.tab("1");
  EXPECT_EQ(d.host->findAll(byId("providers.step")).size(), 2u);
  EXPECT_TRUE(d.host->exists(byText("Anthropic Claude - model-x")));
  EXPECT_EQ(d.host->textOf(d.host->get(byId("parameter.Vocabulary"))), "Vocabulary A, B");
  EXPECT_FALSE(d.has("parameter.Memory Sources"));
}

TEST(HistoryDetailView, PromptsShowTheConfigurationAndEachPromptVerbatim) {
  DetailHost d;
  auto r = detailRecord();
  ProcessingMetadata m;
  // Three steps cover the three states of a prompt: unset, filled and empty. Two panels are
  // expected, so an empty prompt still gets one and only the unset one is left out.
  m.steps = {detailStep(ProcessingStepType::transcription, 10), detailStep(ProcessingStepType::formatting, 10, "Line one\n  line two "),
             detailStep(ProcessingStepType::ragQuery, 10, "")};
  r.processingMetadata = m;
  d.show(r);
  d.tab("2");
  EXPECT_EQ(d.host->textOf(d.host->get(byId("config.Context"))), "Context No context");
  EXPECT_TRUE(d.host->exists(bySymbol("person.crop.circle.dashed")));
  const auto panels = d.host->findAll(byId("prompt.panel"));
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_TRUE(d.host->exists(byText("FORMATTING")));
  EXPECT_TRUE(d.host->exists(byText("KNOWLEDGE QUERY")));
  // The line break, the indent and the trailing space must all survive, as the prompt is shown
  // without trimming.
  EXPECT_TRUE(d.host->exists(byText("Line one\n  line two ")));

  auto p = detailRecord();
  p.source = TranscriptionSource::prediction;
  p.sentencePredictionContext = SentencePredictionContext{"e\xCC\x81t\xC3\xA9", "predict", {"a", "b", "c"}, std::nullopt};
  d.show(p);
  d.tab("2");
  // The length counts characters as a reader sees them, so a letter with a combining accent is
  // one; counting bytes or code points would give a larger number.
  EXPECT_EQ(d.host->textOf(d.host->get(byId("config.Input Length"))), "Input Length 3 characters") << "six bytes, four scalars, three characters";
  EXPECT_EQ(d.host->textOf(d.host->get(byId("config.Predictions"))), "Predictions 3 sentences");
  EXPECT_TRUE(d.host->exists(byText("SENTENCE PREDICTION")));
  // A prediction has its own configuration rows, and the card used for dictations must not appear
  // beside them.
  EXPECT_FALSE(d.has("prompts.config"));
}

// A dictation in the raw mode that its context had rewritten reads "Formatted" on both tabs
// that name its mode, and its recorded prompt shows a short text whole, without a cut mark.
TEST(HistoryDetailView, ARewrittenRawDictationIsFormattedOnEveryTab) {
  DetailHost d;
  auto r = detailRecord();
  r.mode = FormattingMode::raw;
  const std::string input = "let's meet at three tomorrow to go over the launch notes with the whole team";
  ProcessingMetadata m;
  // The prompt comes from the real writer, given the raw mode, so the test covers the text that is
  // recorded as well as how the tab shows it. This one formatting step is all that sets the record
  // apart from an untouched raw dictation.
  m.steps = {detailStep(ProcessingStepType::formatting, 10, TranscriptionRecordWriter::buildPrompt(FormattingMode::raw, std::nullopt, PromptContext{}, input))};
  r.processingMetadata = m;
  d.show(r);
  d.tab("1");
  EXPECT_EQ(d.host->textOf(d.host->get(byId("setting.Formatting Mode"))), "Formatting Mode Formatted");
  d.tab("2");
  EXPECT_EQ(d.host->textOf(d.host->get(byId("config.Mode"))), "Mode Formatted");
  const auto prompt = d.host->textOf(d.host->get(byId("prompt.text")));
  EXPECT_NE(prompt.find("Mode: formatted"), std::string::npos) << prompt;
  // The search covers the whole prompt, input included, so the sample text must contain neither
  // "raw" nor three dots, or these checks would fail for the wrong reason.
  EXPECT_EQ(prompt.find("raw"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find(input), std::string::npos);
  EXPECT_EQ(prompt.find("..."), std::string::npos) << "a text shown whole is not marked as cut";
}

TEST(HistoryDetailView, CostsListPresentPartsTheTotalAndTokens) {
  // Builds a record from just the three things the tab's rows depend on: the mode, the breakdown
  // and the optional step metadata.
  auto costs = [](FormattingMode mode, CostBreakdown b, std::optional<ProcessingMetadata> m = {}) {
    auto r = detailRecord();
    r.mode = mode;
    r.costBreakdown = b;
    r.processingMetadata = std::move(m);
    return r;
  };
  CostBreakdown rawOnly;
  rawOnly.transcriptionCost = 0.0012;
  rawOnly.formattingCost = 0.5;  // a raw-mode record that a context had rewritten: it paid for that call
  CostBreakdown local;
  // Shown in the formal mode below, where the formatting cost left at 0 still gets a row, marked
  // "Local". The translation cost is set to 0 on purpose, because a set value gets a row and an
  // unset one does not.
  local.translationCost = 0;
  local.predictionCost = 0.002;
  ProcessingMetadata tokens;
  tokens.steps = {detailStep(ProcessingStepType::formatting, 5, std::nullopt, 1200, 0)};

  DetailHost d;
  d.show(costs(FormattingMode::raw, rawOnly));
  d.tab("3");
  // Every part of the total has its row, so that the rows add up to it.
  ASSERT_TRUE(d.has("cost.Formatting"));
  EXPECT_EQ(d.host->textOf(d.host->get(byId("cost.Formatting"))).rfind("Formatting ", 0), 0u);
  // 0.0012 + 0.5 is 0.5012, shown here with three decimals, while the much smaller 0.002 further
  // down is shown with four.
  EXPECT_EQ(d.host->get(byId("costs.total")).string(prop::text), "$0.501");
  EXPECT_FALSE(d.has("costs.tokens"));
  // The raw mode again, with no formatting cost and no steps, so none of the three conditions for
  // the row holds.
  CostBreakdown rawFree;
  rawFree.transcriptionCost = 0.0012;
  d.show(costs(FormattingMode::raw, rawFree));
  d.tab("3");
  EXPECT_FALSE(d.has("cost.Formatting")) << "a raw dictation that nothing rewrote has no formatting row";

  d.show(costs(FormattingMode::formal, local, tokens));
  d.tab("3");
  EXPECT_EQ(d.host->textOf(d.host->get(byId("cost.Formatting"))), "Formatting (Local) Free");
  EXPECT_EQ(d.host->textOf(d.host->get(byId("cost.Translation"))), "Translation Free");
  // The amount is the last cell of a cost row, which is why the last child is the one whose colour
  // is checked; a cost of 0 is dimmed.
  EXPECT_EQ(d.host->get(byId("cost.Translation")).children().back().color(prop::foreground), Color::tertiary());
  EXPECT_EQ(d.host->get(byId("costs.total")).string(prop::text), "$0.0020");
  EXPECT_EQ(d.host->get(byId("costs.totalTokens")).string(prop::text), "1200");

  // An estimated cost does not stand in for a breakdown. The placeholder is shown, and the token
  // card stays away although the metadata holds 1200 input tokens.
  auto estimated = detailRecord();
  estimated.estimatedCost = 0.3;
  estimated.processingMetadata = tokens;
  d.show(estimated);
  d.tab("3");
  EXPECT_TRUE(d.has("costs.none"));
  EXPECT_FALSE(d.has("costs.tokens"));
}

}  // namespace
}  // namespace orvale
