#pragma once
// What a finished batch dictation leaves behind: the records of its prompts (what a formatting
// or a translation call was asked), and its history record with the cost breakdown and the
// processing metadata (an edit's linked to the record whose text it edited), stored with the
// keyboard's recent list brought up to date. Main thread.

#include "app/dictation/DictationRecordStore.h"
#include "core/models/ConversationContext.h"
#include "core/models/CostBreakdown.h"
#include "core/models/Formality.h"
#include "core/models/FormattingMode.h"
#include "core/models/Language.h"
#include "core/models/LogEntry.h"
#include "core/models/PowerMode.h"
#include "core/models/ProcessingMetadata.h"
#include "core/models/PromptContext.h"
#include "platform/Clock.h"
#include "platform/UUID.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class RemoteConfigManager;
class SharedSettings;

class TranscriptionRecordWriter {
public:
  using Logger = std::function<void(const std::string& message, LogEntry::LogLevel level)>;

  // The run a record describes, as the orchestrator holds it at its end.
  struct Run {
    std::string transcribedText;
    std::string formattedText;  // empty: the transcript is the result
    FormattingMode mode = FormattingMode::raw;
    double recordingDuration = 0;
    bool translateEnabled = false;
    Language targetLanguage = Language::spanish;
    std::optional<Language> sourceLanguage;
    std::optional<ConversationContext> context;
    std::optional<PowerMode> powerMode;
    std::vector<ProcessingStepInfo> steps;
    // Where processing began: the end of the recording, else the run's start.
    std::optional<platform::Date> processingStart;
    std::optional<std::vector<std::string>> memorySources;
  };

  TranscriptionRecordWriter(SharedSettings& settings, DictationRecordStore& records, RemoteConfigManager& catalogue,
                            platform::Clock& clock, Logger log)
      : settings_(settings), records_(records), catalogue_(catalogue), clock_(clock), log_(std::move(log)) {}

  // --- Prompt records ---
  // The prompt context of a dictation in `context` (with its recent records) and `powerMode`.
  PromptContext buildPromptContext(const std::optional<ConversationContext>& context,
                                   const std::optional<PowerMode>& powerMode) const;
  static std::optional<std::vector<std::string>> memorySources(const PromptContext& context);
  static std::string buildPrompt(FormattingMode mode, const std::optional<std::string>& customPrompt,
                                 const PromptContext& context, const std::string& text);
  static std::string buildTranslationPromptRecord(std::optional<Language> source, Language target, Formality formality,
                                                  const std::string& text);

  // --- History ---
  // The calls that were made priced as their steps recorded them; without a call, the
  // length estimate of the tokens.
  CostBreakdown buildCostBreakdown(const Run& run) const;
  ProcessingMetadata buildProcessingMetadata(const Run& run) const;
  // The record of the last day among the 50 newest whose text is `text`, or nearly is (trimmed,
  // or one a prefix of the other that holds more than 80 % of it).
  std::optional<platform::UUID> findParentEntryId(const std::string& text) const;
  // Stores the run's record, or an edit's; why the history did not keep it, none when it did.
  std::optional<std::string> save(const Run& run);
  std::optional<std::string> saveEdit(const Run& run, const std::string& originalText, const std::string& instructions);

private:
  std::optional<std::string> store(TranscriptionRecord record);

  SharedSettings& settings_;
  DictationRecordStore& records_;
  RemoteConfigManager& catalogue_;
  platform::Clock& clock_;
  Logger log_;
};

}  // namespace orvale
