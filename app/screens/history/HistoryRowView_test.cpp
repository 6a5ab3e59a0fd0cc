/*
 * Checks the history card as it is drawn: each test starts from one plain record, changes the
 * fields its case is about, mounts the card in a TestHost and reads the node tree back by
 * accessibility identifier, text or symbol. Cases sit in tables, so a new kind of record is mostly
 * a new row with its expected texts. Age and copy feedback depend on the host's clock, which moves
 * when a test advances it, so the order of taps and advances matters there. The last test puts
 * limits on the size of the encoded card.
 */
#include "app/screens/history/HistoryRowView.h"

#include "app/screens/history/CostBadge.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"
#include "platform/ui/TreeDiff.h"

#include "tests/support/OtherPlatformNames.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// The text and the raw text are equal here, which is what makes a plain dictation with no context
// block; a case that wants "Input" sets a different raw text. No cost, context, edit or prediction
// is set, so whatever a test finds of these comes from its own setup. The timestamp is fixed,
// since the age test sets its clock relative to it.
TranscriptionRecord rowRecord() {
  TranscriptionRecord r;
  r.id = platform::UUID::random();
  r.text = "final";
  r.rawTranscribedText = "final";
  r.mode = FormattingMode::email;
  r.duration = 42;
  r.timestamp = platform::dateFromSecondsSince1970(1'800'000'000);
  return r;
}

// Mounts one card and counts the calls of its two callbacks. The callbacks capture `this`, so a
// RowHost has to stay where it was built: after a move they would still count in the old object.
struct RowHost {
  std::unique_ptr<TestHost> host;
  int copies = 0, details = 0;
  explicit RowHost(TranscriptionRecord r, ColorScheme scheme = ColorScheme::light) {
    host = std::make_unique<TestHost>(HistoryRowView{std::move(r), scheme, [this] { ++copies; }, [this] { ++details; }});
  }
  std::string text(const char* id) {
    auto n = host->find(byId(id));
    return n ? host->textOf(*n) : "<none>";
  }
};

// The cases are ranked: an edit context wins over a changed raw text, and a prediction's typing
// context gives the block when it is there. The tag, the block and the label are checked together,
// because one record must give a matching set of the three.
TEST(HistoryRowView, KindTagContextBlockAndLabelFollowTheFirstMatchingCase) {
  using Setup = std::function<void(TranscriptionRecord&)>;
  struct Case {
    const char* what;
    Setup setup;
    std::string tag, block, label;  // texts; "<none>" when absent
  };
  const Case cases[] = {
      {"a dictation without change", [](TranscriptionRecord&) {}, "Email", "<none>", ""},
      {"a dictation that was rewritten", [](TranscriptionRecord& r) { r.rawTranscribedText = "raw"; }, "Email", "Input raw", "Output"},
      {"an edit, whatever its raw text", [](TranscriptionRecord& r) {
         // The raw text differs as well, which alone would give "Input raw"; the edit context must
         // win.
         r.rawTranscribedText = "raw";
         r.editContext = EditContext{"before", "shorter", std::nullopt};
       }, "Edit", "Instructions shorter", "Result"},
      {"a prediction with an empty typing context", [](TranscriptionRecord& r) {
         // The typing context is there but nothing was typed: the block is still drawn and says
         // "(empty)" instead of being left out.
         r.source = TranscriptionSource::prediction;
         r.sentencePredictionContext = SentencePredictionContext{"", "p", {"a", "b", "c"}, std::nullopt};
       }, "Prediction", "Typing Context (empty)", "Predictions"},
      {"a prediction without its context falls to the later cases", [](TranscriptionRecord& r) {
         // The source alone still decides the tag and the "Predictions" label, while the block
         // falls back to the raw text.
         r.source = TranscriptionSource::prediction;
         r.rawTranscribedText = "raw";
       }, "Prediction", "Input raw", "Predictions"},
      {"a raw dictation left as it was", [](TranscriptionRecord& r) { r.mode = FormattingMode::raw; }, "Raw", "<none>", ""},
      {"a raw dictation that a context's formatting rewrote", [](TranscriptionRecord& r) {
         // The mode alone would give the tag "Raw", as in the case before; the recorded formatting
         // step turns it into "Formatted".
         r.mode = FormattingMode::raw;
         r.rawTranscribedText = "raw";
         ProcessingMetadata m;
         ProcessingStepInfo step;
         step.stepType = ProcessingStepType::formatting;
         step.modelName = "gpt-4o-mini";
         m.steps.push_back(step);
         r.processingMetadata = m;
       }, "Formatted", "Input raw", "Output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = rowRecord();
    c.setup(r);
    RowHost h(r);
    EXPECT_EQ(h.text("row.kindTag"), c.tag);
    EXPECT_EQ(h.text("row.contextBlock"), c.block);
    const auto labelLine = h.host->textOf(h.host->get(byId("row.copyHint")));
    EXPECT_EQ(labelLine, "Click to copy");
    EXPECT_EQ(orvale::testing::phoneWording(h.host->textOf(h.host->tree())), std::nullopt);
    const auto block = h.host->textOf(h.host->get(byId("row.textBlock")));
    // A search from the end limited to position 0 is a starts-with test: the label must come first
    // and the result's text may follow. An empty label matches any text.
    EXPECT_EQ(block.rfind(c.label, 0), 0u) << block;
  }
}

// At most three suggestions get a line and the rest become a number: five give three lines and "+2
// more", while exactly three give no count. A prediction has no plain result text, even when its
// list is empty.
TEST(HistoryRowView, SuggestionsShowThreeAndCountTheRest) {
  struct Case {
    std::vector<std::string> predictions;
    std::size_t lines;
    std::string more;
  };
  const Case cases[] = {{{}, 0, ""}, {{"a", "b", "c"}, 3, ""}, {{"a", "b", "c", "d", "e"}, 3, "+2 more"}};
  for (const auto& c : cases) {
    auto r = rowRecord();
    r.source = TranscriptionSource::prediction;
    r.sentencePredictionContext = SentencePredictionContext{"typed", "p", c.predictions, std::nullopt};
    RowHost h(r);
    EXPECT_EQ(h.host->findAll(byId("row.prediction")).size(), c.lines);
    EXPECT_EQ(h.host->exists(byText("+2 more")), !c.more.empty());
    EXPECT_FALSE(h.host->exists(byId("row.text")));
  }
}

TEST(HistoryRowView, FooterCostsDurationsAndTags) {
  struct Case {
    const char* what;
    std::optional<CostBreakdown> breakdown;
    std::optional<double> estimate;
    std::vector<std::string> badges;  // ids of the badges shown
    std::string estimateText;         // "" when there is no capsule
  };
  // Formatting and retrieval costs are set in each breakdown made here, and no case expects a
  // badge for them: only the waveform and bolt badges turn up, so 0.5 and 0.1 must leave no trace
  // on the card.
  auto b = [](double t, std::optional<double> tr, std::optional<double> pm) {
    CostBreakdown x;
    x.transcriptionCost = t;
    x.formattingCost = 0.5;
    x.translationCost = tr;
    x.powerModeCost = pm;
    x.ragCost = 0.1;
    return x;
  };
  // A breakdown that is present shuts out the estimate, whatever its amounts: 9.0 in the first
  // case and 0.3 in the second are not shown. Within a breakdown a zero part and an absent part
  // are both left out.
  const Case cases[] = {
      {"positive parts only", b(0.0042, 0, 1.5), 9.0, {"costBadge.waveform", "costBadge.bolt.fill"}, ""},
      {"a zero breakdown hides the estimate too", b(0, std::nullopt, 0), 0.3, {}, ""},
      {"without a breakdown the estimate shows", std::nullopt, 0.05, {}, "5c"},
      {"a zero estimate shows nothing", std::nullopt, 0.0, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = rowRecord();
    r.costBreakdown = c.breakdown;
    r.estimatedCost = c.estimate;
    RowHost h(r);
    std::vector<std::string> shown;
    // Visits a node before its children, so the ids are collected in the order of the tree and the
    // comparison checks the order of the badges as well as which ones there are.
    std::function<void(const Node&)> walk = [&](const Node& n) {
      if (n.string(prop::accessibilityIdentifier).rfind("costBadge.", 0) == 0) shown.push_back(n.string(prop::accessibilityIdentifier));
      for (const auto& child : n.children()) walk(child);
    };
    walk(h.host->tree());
    EXPECT_EQ(shown, c.badges);
    EXPECT_EQ(h.text("row.estimatedCost"), c.estimateText.empty() ? "<none>" : c.estimateText);
  }

  // The badge is mounted by itself because the card leaves zero amounts out, so "Free" could not
  // be seen there. Amounts are in dollars: 0.0042 is 0.42 cents and reads "0.4c", 0.0004 is 0.04
  // cents and falls under the lowest step, and 1.5 is written in dollars.
  const std::pair<double, const char*> amounts[] = {{0.0004, "<0.1c"}, {0.0042, "0.4c"}, {0.05, "5c"}, {1.5, "$1.50"}, {0, "Free"}};
  for (const auto& [amount, text] : amounts) {
    TestHost badge(CostBadge{"waveform", amount});
    EXPECT_TRUE(badge.exists(byText(text))) << amount;
  }
  // Fractions are cut, not rounded, so 59.9 stays "59s". 3725 is 62 * 60 + 5 and keeps its minutes
  // above 60. 1e19 is finite but larger than the greatest 64-bit signed count, about 9.22e18, so
  // it gets the dash like infinity.
  const std::pair<double, const char*> durations[] = {{0, "0s"}, {42, "42s"}, {59.9, "59s"}, {60, "1m 0s"}, {125, "2m 5s"}, {3725, "62m 5s"},
                                                      {std::numeric_limits<double>::infinity(), "—"}, {1e19, "—"}};
  for (const auto& [s, text] : durations) EXPECT_EQ(HistoryRowView::durationText(s), text) << s;

  auto r = rowRecord();
  r.translated = true;
  r.powerModeName = "Mail";
  r.contextName = "Work";
  r.contextIcon = "💼";
  RowHost h(r, ColorScheme::dark);
  EXPECT_EQ(h.text("row.translationTag"), "") << "no target language: an empty text";
  EXPECT_EQ(h.text("row.powerModeTag"), "Mail");
  EXPECT_EQ(h.text("row.contextTag"), "💼 Work");
  auto card = h.host->get(byId("row.card"));
  EXPECT_EQ(card.color(prop::background), Color::white(1, 0.08));
}

// A context's icon is an emoji or, for a custom context, a symbol's name: the chip draws the
// symbol as an icon, never its name as words ("person.circle Team Notes").
TEST(HistoryRowView, TheContextChipDrawsASymbolIconAsAnIconAndAnEmojiAsText) {
  auto r = rowRecord();
  r.contextName = "Team Notes";
  r.contextIcon = "person.circle";
  RowHost symbol(r);
  EXPECT_EQ(symbol.text("row.contextTag"), "Team Notes");
  auto chip = symbol.host->get(byId("row.contextTag"));
  EXPECT_FALSE(symbol.host->findAll(bySymbol("person.circle")).empty());
  EXPECT_EQ(symbol.host->textOf(chip).find("person"), std::string::npos);

  // The same record with an emoji: now the icon belongs to the chip's text, and no symbol node may
  // be made with the emoji as its name.
  r.contextIcon = "\U0001F4BC";
  RowHost emoji(r);
  EXPECT_EQ(emoji.text("row.contextTag"), "\U0001F4BC Team Notes");
  EXPECT_TRUE(emoji.host->findAll(bySymbol("\U0001F4BC")).empty());
}

TEST(HistoryRowView, TheAgeReadsNowAndKeepsCountingWhileTheRowIsShown) {
  auto r = rowRecord();
  // Stamped a moment after the clock (another process's clock): the moment itself.
  TestHost host(HistoryRowView{r, ColorScheme::light, [] {}, [] {}});
  // The clock stands 300 ms before the record's timestamp, so the age is negative; it must read
  // "now" and not a time in the future.
  host.clock().setNow(r.timestamp - std::chrono::milliseconds(300));
  host.pump();
  EXPECT_EQ(host.textOf(host.get(byId("row.age"))), "now");
  struct Step {
    double advance;
    std::string text;
  };
  // The advances add up: the ages are 0, 0.5, 1.5, 59.5, 60.5 and 3600.5 seconds. Each unit
  // changes once it is complete, so 59.5 is still "59 sec. ago" and 60.5 is "1 min. ago".
  const std::vector<Step> steps{{0, "now"},          {0.5, "now"},         {1, "1 sec. ago"},
                                {58, "59 sec. ago"}, {1, "1 min. ago"}, {3540, "1 hr. ago"}};
  // Redrawn by the row itself, with nothing else changing.
  TestHost fresh(HistoryRowView{r, ColorScheme::light, [] {}, [] {}});
  fresh.clock().setNow(r.timestamp);
  fresh.pump();
  for (const auto& s : steps) {
    fresh.advance(s.advance);
    EXPECT_EQ(fresh.textOf(fresh.get(byId("row.age"))), s.text) << "after " << s.advance << " s more";
  }
}

// Follows one timeline with a tap at 0 s and another at 0.5 s. Both taps copy, but the
// confirmation's end is fixed by the first, so it is gone at 1.25 s although the second tap is
// then only 0.75 s old.
TEST(HistoryRowView, CopyShowsTheConfirmationForOnePointTwoSecondsFromTheFirstTap) {
  HapticRecorder haptics;
  RowHost h(rowRecord());
  h.host->tap(byId("row.textBlock"));
  EXPECT_EQ(h.copies, 1);
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"notification", "success", 1}}));
  EXPECT_TRUE(h.host->exists(byId("row.copied")));
  // The hint stays in the tree while "Copied!" is shown and is merely made transparent, so `get`
  // must still find it.
  EXPECT_EQ(h.host->get(byId("row.copyHint")).number(prop::opacity), 0.0);
  h.host->advance(0.5);
  h.host->tap(byId("row.textBlock"));  // the check mark swells again
  EXPECT_EQ(h.copies, 2);
  h.host->advance(0.05);
  EXPECT_EQ(h.host->get(bySymbol("checkmark.circle.fill")).number(prop::scale), 1.2);
  h.host->advance(0.1);
  EXPECT_EQ(h.host->get(bySymbol("checkmark.circle.fill")).number(prop::scale), 1.0);
  h.host->advance(0.6);  // 1.25 s after the first tap
  EXPECT_FALSE(h.host->exists(byId("row.copied"))) << "the first tap's hide ends it";
  // Now 1.85 s, past the 1.7 s at which a hide counted from the second tap would fall: the
  // confirmation must not have come back.
  h.host->advance(0.6);
  EXPECT_FALSE(h.host->exists(byId("row.copied")));

  // Drops the copy's events so that the comparison below sees the "Details" tap alone.
  haptics.clear();
  h.host->tap(byId("row.details"));
  EXPECT_EQ(h.details, 1);
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"impact", "light", 1}}));
}

// A list shows many cards at once, and the page makes an element of every node and reads every
// byte: a card is made of what it draws, with no views of their own around its parts, no layers
// for a capsule's fill and no nodes that draw nothing, so each kind of card stays under the
// bounds below (they were 43-70 nodes and 6.3-9.9 KB, a tenth to a fifth more than now).
TEST(HistoryRowView, EachKindOfCardIsTheSizeOfWhatItShows) {
  struct Case {
    const char* what;
    std::function<void(TranscriptionRecord&)> setup;
    std::size_t maxNodes, maxBytes;
  };
  auto costs = [](double transcription, std::optional<double> translation, std::optional<double> powerMode) {
    CostBreakdown b;
    b.transcriptionCost = transcription;
    b.translationCost = translation;
    b.powerModeCost = powerMode;
    return b;
  };
  const Case cases[] = {
      {"a dictation as it was said", [&](TranscriptionRecord& r) { r.costBreakdown = costs(0.0004, std::nullopt, std::nullopt); }, 42, 5900},
      {"a rewritten, translated dictation in a context and a power mode", [&](TranscriptionRecord& r) {
         r.rawTranscribedText = "raw words";
         r.translated = true;
         r.targetLanguage = Language::german;
         r.powerModeName = "Notes";
         r.contextName = "Work";
         r.contextIcon = "briefcase.fill";
         r.costBreakdown = costs(0.0004, 0.0003, 0.001);
       }, 60, 8900},
      {"an edit", [&](TranscriptionRecord& r) {
         r.rawTranscribedText = "before";
         r.editContext = EditContext{"before", "make it shorter", std::nullopt};
         r.estimatedCost = 0.002;
       }, 41, 5850},
      {"a prediction", [&](TranscriptionRecord& r) {
         // Four suggestions make the fullest form of this card: three lines and the count of the
         // one left over.
         r.source = TranscriptionSource::prediction;
         r.sentencePredictionContext = SentencePredictionContext{"typed so far", "p", {"one", "two", "three", "four"}, std::nullopt};
       }, 49, 6950},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = rowRecord();
    r.text = "The words of the card, as long as a short sentence.";
    c.setup(r);
    RowHost h(r, ColorScheme::dark);
    std::size_t nodes = 0, views = 0, empty = 0;
    // Counts the nodes of the card itself, starting at "historyRow", so what the host puts around
    // it does not use up the bounds. View and Empty nodes are counted apart because none of them
    // may be there, however small the card is.
    std::function<void(const Node&)> walk = [&](const Node& n) {
      ++nodes;
      views += n.kind() == NodeKind::View;
      empty += n.kind() == NodeKind::Empty;
      for (const auto& child : n.children()) walk(child);
    };
    const Node card = h.host->get(byId("historyRow"));
    walk(card);
    const auto bytes = encodeTree(card).size();
    EXPECT_EQ(views, 0u);
    EXPECT_EQ(empty, 0u);
    EXPECT_LE(nodes, c.maxNodes);
    EXPECT_LE(bytes, c.maxBytes) << "bytes of the card as the page gets it";
  }
}

}  // namespace
}  // namespace orvale
