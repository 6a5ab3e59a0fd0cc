/*
 * Checks the record writer against an in-memory history and a clock moved by hand, so ages and
 * processing times are exact. The first test compares prompt records and memory source names as
 * whole values. The second saves one run, reads the record back, then alters the same run to cover
 * the no-call estimate and an edit linked to that first record. The third fills the history with
 * texts of different ages to test the parent search.
 */
#include "app/dictation/TranscriptionRecordWriter.h"

#include "app/dictation/CatalogueTestSupport.h"
#include "app/dictation/DictationTestSupport.h"
#include "app/persistence/ProviderSettingsStore.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace std::chrono_literals;

// A writer over an in-memory history, the catalogue's prices and the home's manual clock.
struct Writer {
  testing::DictationHome h;
  testing::CatalogueHome catalogue;
  std::vector<std::string> lines;
  // Declared last because it is built from the members above. The logger captures this, so a
  // Writer must stay where it was constructed.
  TranscriptionRecordWriter writer{*h.settings, h.records, *catalogue.manager, h.home.clock,
                                   [this](const std::string& message, LogEntry::LogLevel) { lines.push_back(message); }};
};

// The model name is fixed because the cost sums read only a step's type, cost and tokens.
ProcessingStepInfo step(ProcessingStepType type, AIProvider provider, double cost, std::int64_t in, std::int64_t out) {
  ProcessingStepInfo s;
  s.id = platform::UUID::random();
  s.stepType = type;
  s.provider = provider;
  s.modelName = "model";
  s.cost = cost;
  s.inputTokens = in;
  s.outputTokens = out;
  return s;
}

TEST(TranscriptionRecordWriter, FormattingAndTranslationRecordsAndMemorySources) {
  // Raw mode is recorded as "formatted", and the absent context memory and instructions leave no
  // heading behind.
  PromptContext c;
  c.globalMemory = "Prefers short answers";
  EXPECT_EQ(TranscriptionRecordWriter::buildPrompt(FormattingMode::raw, std::string("T"), c, "hello"),
            "Mode: formatted\nCustom Template:\nT\n\nGlobal Memory:\nPrefers short answers\n\nInput Text (5 chars):\nhello");
  // A context memory without a name falls under "Unknown".
  PromptContext unnamed;
  unnamed.contextMemory = "Works on Orvale";
  unnamed.customInstructions = "No emoji";
  EXPECT_EQ(TranscriptionRecordWriter::buildPrompt(FormattingMode::email, std::nullopt, unnamed, "x"),
            "Mode: email\nContext Memory (Unknown):\nWorks on Orvale\n\nCustom Instructions:\nNo emoji\n\nInput Text (1 chars):\nx");
  // The two sides of the cut: 200 characters pass whole, 300 lose their last 100 but are still
  // counted as 300.
  const std::string long300(300, 'a'), exactly200(200, 'b');
  EXPECT_EQ(TranscriptionRecordWriter::buildTranslationPromptRecord(Language::english, Language::german, Formality::formal, exactly200),
            "Source: en\nTarget: de\nFormality: formal\nInput Text (200 chars):\n" + exactly200) << "a text shown whole is not marked as cut";
  EXPECT_EQ(TranscriptionRecordWriter::buildTranslationPromptRecord(std::nullopt, Language::german, Formality::formal, long300),
            "Source: auto-detect\nTarget: de\nFormality: formal\nInput Text (300 chars):\n" + std::string(200, 'a') + "...");

  // No memories give nullopt, not an empty list.
  EXPECT_EQ(TranscriptionRecordWriter::memorySources(PromptContext{}), std::nullopt);
  PromptContext mode;
  mode.powerModeMemory = "m";
  mode.powerModeName = "Email Composer";
  EXPECT_EQ(TranscriptionRecordWriter::memorySources(mode), (std::vector<std::string>{"Email Composer Memory"}));
  // Starts from the mode's memory and adds the others afterwards, so the expected list shows that
  // the order is fixed by the function.
  PromptContext all = mode;
  all.globalMemory = "g";
  all.contextMemory = "c";
  all.contextName = "Work";
  EXPECT_EQ(TranscriptionRecordWriter::memorySources(all),
            (std::vector<std::string>{"Global Memory", "Work Context", "Email Composer Memory"}));
}

TEST(TranscriptionRecordWriter, ARunsRecordCarriesItsTextChoicesCostsAndProcessingTime) {
  Writer w;
  // Set before saving, since the writer reads the provider from the settings and not from the run.
  w.h.settings->providers().selectedTranscriptionProvider = AIProvider::openAI;
  auto context = ConversationContext::presets()[0];
  // A fresh id and name set this context apart from the preset it was copied from.
  context.id = platform::UUID::random();
  context.name = "Letters";
  PowerMode mode;
  mode.id = platform::UUID::random();
  mode.name = "Email Composer";
  mode.memoryEnabled = true;

  TranscriptionRecordWriter::Run run;
  run.transcribedText = "hello world";
  run.formattedText = "Hola, mundo.";
  run.mode = FormattingMode::email;
  run.recordingDuration = 4;
  run.translateEnabled = true;
  run.targetLanguage = Language::spanish;
  run.context = context;
  run.powerMode = mode;
  // Each step has its own cost and token counts, so a sum that took in the wrong step would show.
  // The transcription step's 0.01 must not reach the formatting or translation cost.
  run.steps = {step(ProcessingStepType::transcription, AIProvider::openAI, 0.01, 0, 0),
               step(ProcessingStepType::formatting, AIProvider::anthropic, 0.02, 40, 8),
               step(ProcessingStepType::translation, AIProvider::deepL, 0.03, 3, 2)};
  run.processingStart = w.h.home.clock.now();
  run.memorySources = std::vector<std::string>{"Global Memory"};
  // Moved after the start was taken, so exactly 1.5 seconds lie between the start and the save.
  w.h.home.clock.advance(1500ms);

  EXPECT_EQ(w.writer.save(run), std::nullopt);
  // A copy of the history, so the reference r below stays valid when the edit is saved later.
  const auto history = w.h.records.transcriptionHistory();
  ASSERT_EQ(history.size(), 1u);
  const auto& r = history.front();
  EXPECT_EQ(r.rawTranscribedText, "hello world");
  EXPECT_EQ(r.text, "Hola, mundo.");
  EXPECT_EQ(r.mode, FormattingMode::email);
  EXPECT_EQ(r.duration, 4);
  EXPECT_TRUE(r.translated);
  EXPECT_EQ(r.targetLanguage, Language::spanish);
  EXPECT_EQ(r.contextName, "Letters");
  EXPECT_EQ(r.powerModeName, "Email Composer");
  EXPECT_TRUE(r.powerModeMemoryEnabled);
  EXPECT_EQ(r.source, TranscriptionSource::app);
  ASSERT_TRUE(r.costBreakdown);
  EXPECT_DOUBLE_EQ(r.costBreakdown->formattingCost, 0.02);
  EXPECT_EQ(r.costBreakdown->translationCost, 0.03);
  // 40 + 3 tokens in and, below, 8 + 2 out: formatting and translation together.
  EXPECT_EQ(r.costBreakdown->inputTokens, 43);
  EXPECT_EQ(r.costBreakdown->outputTokens, 10);
  EXPECT_EQ(r.costBreakdown->wordCount, 2);
  ASSERT_TRUE(r.processingMetadata);
  EXPECT_DOUBLE_EQ(r.processingMetadata->totalProcessingTime, 1.5) << "from the end of the recording";
  EXPECT_EQ(r.processingMetadata->steps, run.steps);
  EXPECT_EQ(r.processingMetadata->memorySourcesUsed, run.memorySources);

  // Without a formatted text the transcript is the result; an edit is linked to its parent.
  run.formattedText.clear();
  run.translateEnabled = false;
  // Keeps only the transcription step, which does not count as a language-model call.
  run.steps.resize(1);
  EXPECT_EQ(w.writer.buildCostBreakdown(run).translationCost, std::nullopt);
  // The transcript "hello world" has 11 characters; 11 / 4 gives 2 tokens, raised to the floor of
  // 50.
  EXPECT_EQ(w.writer.buildCostBreakdown(run).inputTokens, 50) << "no call: the length estimate";
  // Now the result of the edit; the original passed below equals the first record's text, so the
  // exact pass finds the parent.
  run.formattedText = "Hello, world!";
  EXPECT_EQ(w.writer.saveEdit(run, "Hola, mundo.", "add an exclamation mark"), std::nullopt);
  // The newest record comes first, so the front is now the edit.
  const auto edit = w.h.records.transcriptionHistory().front();
  ASSERT_TRUE(edit.editContext);
  EXPECT_EQ(edit.editContext->parentEntryId, r.id);
  EXPECT_EQ(edit.text, "Hello, world!");
  // The run still carries the power mode with its memory on, so this false comes from the edit
  // path itself.
  EXPECT_FALSE(edit.powerModeMemoryEnabled);
  EXPECT_NE(std::find(w.lines.begin(), w.lines.end(), "Edit saved to history (parent: " + r.id.uuidString() + ")"),
            w.lines.end());
}

TEST(TranscriptionRecordWriter, TheParentOfAnEditIsFoundByTextWithinADay) {
  Writer w;
  // Stores a record of the given age, counted back from the manual clock, and returns its id for
  // comparison.
  auto add = [&](std::string text, std::chrono::hours age) {
    TranscriptionRecord r;
    r.id = platform::UUID::random();
    r.text = std::move(text);
    r.timestamp = w.h.home.clock.now() - age;
    w.h.records.saveTranscription(r);
    return r.id;
  };
  // Its text will match exactly, so only its age of 30 hours can rule it out.
  const auto old = add("Meet me at noon", 30h);
  (void)old;
  // The outer spaces and the newline make the exact pass fail and leave the match to the trimmed
  // comparison, where 46 characters remain.
  const auto prefixed = add("  The quarterly report is ready for review today\n", 2h);
  const auto exact = add("Call Sam", 1h);
  EXPECT_EQ(w.writer.findParentEntryId("Call Sam"), exact);
  EXPECT_EQ(w.writer.findParentEntryId("Meet me at noon"), std::nullopt);  // too old
  EXPECT_EQ(w.writer.findParentEntryId("The quarterly report is ready for review"), prefixed);  // 40 of 46
  // It is a true prefix, but 20 of 46 characters is only about 0.43, so the ratio alone rejects
  // it.
  EXPECT_EQ(w.writer.findParentEntryId("The quarterly report"), std::nullopt);  // under 80 %
}


}  // namespace
}  // namespace orvale
