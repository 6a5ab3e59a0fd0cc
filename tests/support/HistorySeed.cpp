/*
 * Builds a repeatable transcription history for tests and stores it as database rows. Every
 * varying field is derived from the record's index by remainders, with no random source or clock,
 * so equal options give equal records and a test can work out what any index contains. seedHistory
 * makes the records in memory, newest first; writeHistoryRows then turns them into entities and
 * saves them together. Ids come from one shared helper, which lets tests name the same power modes
 * and contexts that the records refer to.
 */
#include "tests/support/HistorySeed.h"

#include "app/persistence/OrvaleModel.h"
#include "app/persistence/PersistenceController.h"
#include "platform/json/JSONCoding.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace orvale::testing {

namespace {

// The kind fills the first group and n the last, so equal numbers of different kinds stay
// distinct: (0xB0B0, 1) gives 0000B0B0-0000-4000-8000-000000000001. The mask keeps n to 12 hex
// digits; without it a larger n would lengthen the text and break the parse. The result has 36
// characters plus the terminator, which fits the buffer.
platform::UUID seededUUID(std::uint32_t kind, std::uint64_t n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012llX", kind, static_cast<unsigned long long>(n & 0xFFFFFFFFFFFFULL));
  return *platform::UUID::parse(text);
}

// Records pick from these tables by index modulo size, so reordering or resizing one changes the
// seeded data.
const std::array<const char*, 8> kSeedWords{"meeting", "notes", "project", "budget", "review", "travel", "family", "dinner"};
const std::array<AIProvider, 4> kSeedProviders{AIProvider::openAI, AIProvider::deepgram, AIProvider::anthropic, AIProvider::google};
const std::array<TranscriptionSource, 5> kSeedSources{TranscriptionSource::app, TranscriptionSource::tethra, TranscriptionSource::keyboardAI,
                                                      TranscriptionSource::edit, TranscriptionSource::prediction};

}  // namespace

platform::UUID HistorySeedIds::powerMode(int i) { return seededUUID(0xB0B0, static_cast<std::uint64_t>(i)); }
platform::UUID HistorySeedIds::context(int i) { return seededUUID(0xC0C0, static_cast<std::uint64_t>(i)); }

std::vector<TranscriptionRecord> seedHistory(const HistorySeedOptions& o) {
  std::vector<TranscriptionRecord> out;
  out.reserve(o.count);
  const double span = static_cast<double>(o.days) * 86400.0;
  for (std::size_t i = 0; i < o.count; ++i) {
    TranscriptionRecord r;
    r.id = seededUUID(0x5EED, i);
    // Record 0 falls on o.now and later ones go back in equal steps. With 30 days and 100 records
    // the step is 7.2 hours, and the last record is 29.7 days old, just inside the span.
    const double ago = o.count > 1 ? span * static_cast<double>(i) / static_cast<double>(o.count) : 0;
    r.timestamp = o.now - std::chrono::duration_cast<platform::Date::duration>(std::chrono::duration<double>(ago));
    // For i = 1 the words start at index 3: w(0) is "budget", w(1) "review" and w(2) "travel". A
    // step of 3 over 8 words visits all of them before repeating.
    const auto w = [&](std::size_t k) { return std::string(kSeedWords[(i * 3 + k) % kSeedWords.size()]); };
    r.text = "Entry " + std::to_string(i) + " about the " + w(0) + " and the " + w(1) + ".";
    r.rawTranscribedText = i % 3 == 0 ? r.text : "entry " + std::to_string(i) + " about the " + w(0) + " and " + w(2);
    // Mode, provider and the translation test below share the period 4, so a given mode comes with
    // the same provider each time.
    r.mode = static_cast<FormattingMode>(i % 4);
    r.provider = kSeedProviders[i % kSeedProviders.size()];
    r.source = kSeedSources[i % kSeedSources.size()];
    r.duration = 5.0 + static_cast<double>(i % 120);
    if (i % 4 == 1) {
      r.translated = true;
      r.targetLanguage = Language::german;
    }
    if (i % 3 == 1) {
      // The id and the name use the same parity and must stay paired: record 4 gets power mode 0,
      // "Work Mail", and record 1 gets power mode 1, "Notes".
      r.powerModeId = HistorySeedIds::powerMode(static_cast<int>(i % 2));
      r.powerModeName = i % 2 == 0 ? "Work Mail" : "Notes";
    }
    // Sources repeat every 5 records too, so contexts appear only on keyboardAI records.
    if (i % 5 == 2) {
      r.contextId = HistorySeedIds::context(static_cast<int>(i % 2));
      r.contextName = i % 2 == 0 ? "Work" : "Family";
      r.contextIcon = i % 2 == 0 ? "💼" : "🏠";
    }
    if (r.source == TranscriptionSource::edit) r.editContext = EditContext{"the original " + w(3), "make it shorter", std::nullopt};
    if (r.source == TranscriptionSource::prediction)
      r.sentencePredictionContext = SentencePredictionContext{"I think we", "Continue the sentence.", {"should go", "can meet", "will see", "might"}, std::nullopt};
    // Costs depend on the mode, translation, power mode and source chosen above, so this block has
    // to follow them.
    CostBreakdown b;
    b.transcriptionCost = 0.0004 * static_cast<double>(1 + i % 7);
    b.formattingCost = r.mode == FormattingMode::raw ? 0 : 0.0002 * static_cast<double>(1 + i % 5);
    if (r.translated) b.translationCost = 0.0003;
    if (r.powerModeId) b.powerModeCost = 0.001;
    if (i % 6 == 0) b.ragCost = 0.0001;
    if (r.source == TranscriptionSource::prediction) b.predictionCost = 0.0002;
    b.wordCount = static_cast<std::int64_t>(8 + i % 5);
    b.inputTokens = 120 + static_cast<std::int64_t>(i % 50);
    b.outputTokens = 40 + static_cast<std::int64_t>(i % 30);
    if (i % 11 == 10) r.estimatedCost = b.total();  // an older record: an estimate only
    else r.costBreakdown = b;
    if (i % 11 != 10) {
      ProcessingMetadata m;
      ProcessingStepInfo t;
      // Doubling the index leaves room for two steps per record: record 3 uses 6 for transcription
      // and 7 for formatting.
      t.id = seededUUID(0x57E9, i * 2);
      t.stepType = ProcessingStepType::transcription;
      t.provider = r.provider;
      t.modelName = "whisper-1";
      t.startTime = r.timestamp - std::chrono::seconds(2);
      t.endTime = t.startTime + std::chrono::milliseconds(600 + static_cast<int>(i % 900));
      t.cost = b.transcriptionCost;
      m.steps.push_back(t);
      if (r.mode != FormattingMode::raw) {
        ProcessingStepInfo f;
        f.id = seededUUID(0x57E9, i * 2 + 1);
        f.stepType = ProcessingStepType::formatting;
        f.provider = AIProvider::anthropic;
        f.modelName = "claude-haiku";
        // Formatting begins exactly when transcription ends, so the total below has no gap: for i
        // = 1 with both steps, 601 ms and 401 ms give 1.002 seconds.
        f.startTime = t.endTime;
        f.endTime = f.startTime + std::chrono::milliseconds(400 + static_cast<int>(i % 1200));
        // Tokens and cost are copied from the breakdown so that both views of the record agree.
        f.inputTokens = b.inputTokens;
        f.outputTokens = b.outputTokens;
        f.cost = b.formattingCost;
        f.prompt = "Rewrite the text as " + std::string(displayName(r.mode)) + ".";
        m.steps.push_back(f);
      }
      // The last step is formatting, or transcription itself for raw records, so this covers both
      // cases.
      m.totalProcessingTime = std::chrono::duration<double>(m.steps.back().endTime - t.startTime).count();
      r.processingMetadata = m;
    }
    out.push_back(std::move(r));
  }
  return out;
}

// The whole record goes into the JSON, with id and timestamp also set as attributes of their own.
// Rows are inserted without looking for an existing id, so writing the same list twice inserts its
// ids twice. One save at the end covers all rows, and its result is returned.
bool writeHistoryRows(PersistenceController& persistence, const std::vector<TranscriptionRecord>& records) {
  auto& context = persistence.viewContext();
  for (const auto& r : records) {
    auto row = TranscriptionRecordEntity::insert(context);
    row->set(TranscriptionRecordEntity::id, std::optional(r.id));
    row->set(TranscriptionRecordEntity::timestamp, std::optional(r.timestamp));
    row->set(TranscriptionRecordEntity::jsonData, std::optional(platform::bytesFromString(platform::json::encodeJSONText(r))));
  }
  return persistence.save();
}

}  // namespace orvale::testing
