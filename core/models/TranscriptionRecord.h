#pragma once
// One entry of the history: a finished dictation, Tethra session, keyboard AI request, voice
// edit, prediction or import. It is stored as JSON (one store row per record, the newest 20
// mirrored into the app group for the keyboard), and its reading rules keep records written
// by earlier versions readable.

#include "core/models/AIProvider.h"
#include "core/models/CostBreakdown.h"
#include "core/models/FormattingMode.h"
#include "core/models/Language.h"
#include "core/models/ProcessingMetadata.h"
#include "platform/text/Dates.h"
#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

// Where a record came from. Not iterable.
enum class TranscriptionSource { app, tethra, keyboardAI, edit, prediction };
ORVALE_RAW_ENUM(TranscriptionSource, {TranscriptionSource::app, "app"}, {TranscriptionSource::tethra, "tethra"},
                {TranscriptionSource::keyboardAI, "keyboardAI"}, {TranscriptionSource::edit, "edit"},
                {TranscriptionSource::prediction, "prediction"})

std::string_view displayName(TranscriptionSource s);
std::string_view icon(TranscriptionSource s);

// How long the history stays.
enum class DataRetentionPeriod { never, sevenDays, thirtyDays, ninetyDays };
ORVALE_RAW_ENUM(DataRetentionPeriod, {DataRetentionPeriod::never, "never"},
                {DataRetentionPeriod::sevenDays, "7days"}, {DataRetentionPeriod::thirtyDays, "30days"},
                {DataRetentionPeriod::ninetyDays, "90days"})

std::string_view displayName(DataRetentionPeriod p);
// Calendar days records are kept; absent for `never`.
std::optional<int> days(DataRetentionPeriod p);

// The details of a voice edit.
struct EditContext {
  std::string originalText;
  std::string instructions;
  std::optional<platform::UUID> parentEntryId;

  bool operator==(const EditContext&) const = default;
  platform::json::Json toJSON() const;
  static EditContext fromJSON(const platform::json::Json& j);
};

// The details of a keyboard sentence prediction.
struct SentencePredictionContext {
  std::string typingContext;
  std::string prompt;
  std::vector<std::string> predictions;
  std::optional<std::string> activeContextName;

  bool operator==(const SentencePredictionContext&) const = default;
  platform::json::Json toJSON() const;
  static SentencePredictionContext fromJSON(const platform::json::Json& j);
};

// A record could not be written as JSON; `path` names the offending value.
using RecordEncodingError = platform::json::EncodingError;

struct TranscriptionRecord {
  platform::UUID id;
  std::string rawTranscribedText;  // as the speech-to-text provider returned it
  std::string text;                // as delivered
  FormattingMode mode = FormattingMode::raw;
  AIProvider provider = AIProvider::openAI;
  platform::Date timestamp;
  double duration = 0;  // seconds of audio
  bool translated = false;
  std::optional<Language> targetLanguage;
  std::optional<platform::UUID> powerModeId;
  std::optional<std::string> powerModeName;
  std::optional<platform::UUID> contextId;
  std::optional<std::string> contextName;
  std::optional<std::string> contextIcon;
  std::optional<double> estimatedCost;
  std::optional<CostBreakdown> costBreakdown;
  std::optional<ProcessingMetadata> processingMetadata;
  std::optional<EditContext> editContext;
  std::optional<SentencePredictionContext> sentencePredictionContext;
  TranscriptionSource source = TranscriptionSource::app;
  bool globalMemoryEnabled = false;
  bool contextMemoryEnabled = false;
  bool powerModeMemoryEnabled = false;
  // The only fields that change after the record is made: set once the AI memory folded it in.
  bool usedForGlobalMemory = false;
  bool usedForContextMemory = false;
  bool usedForPowerModeMemory = false;

  // Without rawTranscribedText the record's raw text is a copy of `text`.
  static TranscriptionRecord make(platform::UUID id, std::optional<std::string> rawTranscribedText, std::string text,
                                  FormattingMode mode, AIProvider provider, platform::Date timestamp, double duration,
                                  bool translated, std::optional<Language> targetLanguage = {},
                                  std::optional<platform::UUID> powerModeId = {},
                                  std::optional<std::string> powerModeName = {},
                                  std::optional<platform::UUID> contextId = {},
                                  std::optional<std::string> contextName = {},
                                  std::optional<std::string> contextIcon = {},
                                  std::optional<double> estimatedCost = {},
                                  std::optional<CostBreakdown> costBreakdown = {},
                                  std::optional<ProcessingMetadata> processingMetadata = {},
                                  std::optional<EditContext> editContext = {},
                                  std::optional<SentencePredictionContext> sentencePredictionContext = {},
                                  TranscriptionSource source = TranscriptionSource::app,
                                  bool globalMemoryEnabled = false, bool contextMemoryEnabled = false,
                                  bool powerModeMemoryEnabled = false, bool usedForGlobalMemory = false,
                                  bool usedForContextMemory = false, bool usedForPowerModeMemory = false);

  // What a language model made of `input` outside a dictation, with no formatting mode: an
  // edit, a keyboard AI action or a prediction. It has a fresh id, and costs the breakdown's total.
  static TranscriptionRecord languageModelResult(std::string input, std::string text, AIProvider provider,
                                                 platform::Date timestamp, double duration, CostBreakdown costs,
                                                 TranscriptionSource source);

  // Identity is the id alone: two records with the same id are equal whatever else they hold.
  bool operator==(const TranscriptionRecord& other) const { return id == other.id; }

  bool isEditOperation() const { return editContext.has_value(); }
  bool isPrediction() const { return source == TranscriptionSource::prediction; }
  bool isKeyboardAI() const { return source == TranscriptionSource::keyboardAI; }
  bool hasProcessingDetails() const { return processingMetadata && !processingMetadata->steps.empty(); }
  bool formattingWasApplied() const { return mode != FormattingMode::raw || powerModeId.has_value(); }
  // The delivered text differs from the raw one (canonically equivalent texts count as equal).
  bool hasTransformation() const;

  // Throws RecordEncodingError for a number that JSON cannot hold (not finite), rather than
  // writing a null that would make the stored record unreadable.
  platform::json::Json toJSON() const;
  static TranscriptionRecord fromJSON(const platform::json::Json& j);
};

}  // namespace orvale

template <>
struct std::hash<orvale::TranscriptionRecord> {
  std::size_t operator()(const orvale::TranscriptionRecord& r) const noexcept {
    return std::hash<orvale::platform::UUID>{}(r.id);
  }
};
