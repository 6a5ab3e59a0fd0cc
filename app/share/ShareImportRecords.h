#pragma once
// The two history records an import writes: the transcript of shared audio (right after its
// transcription) and the Power Mode result, which replaces it; with their cost estimates.

#include "core/models/AIProvider.h"
#include "core/models/ConversationContext.h"
#include "core/models/CostBreakdown.h"
#include "core/models/Language.h"
#include "core/models/PowerMode.h"
#include "core/models/PowerModeResult.h"
#include "core/models/TranscriptionRecord.h"
#include "platform/text/Dates.h"

#include <optional>
#include <string>
#include <utility>

namespace orvale {

class RemoteConfigManager;

// What both records are made from.
struct ShareImportRecordInput {
  PowerMode powerMode;
  std::optional<ConversationContext> context;
  std::optional<Language> language;  // the source language hint
  std::string extractedText;
  double audioDuration = 0;
  AIProvider selectedTranscriptionProvider = AIProvider::openAI;
  AIProvider selectedFormattingProvider = AIProvider::openAI;
  platform::Date now;
};

struct ShareImportRecords {
  // The provider and model the transcription is priced as: the override's cloud provider, else
  // the settings' provider; the override's model, else the provider's default, else "default".
  static std::pair<AIProvider, std::string> transcriptionProviderAndModel(const PowerMode& mode, AIProvider selected);
  // The language model the result is priced as; no model when neither names one.
  static std::pair<AIProvider, std::optional<std::string>> languageModel(const PowerMode& mode, AIProvider selectedFormatting);
  // The estimate for a record whose text basis is `text`: n characters, q = n / 4,
  // max(q, 50) input and max(q, 25) + 50 output tokens, the words between spaces.
  static CostBreakdown costBreakdown(const std::string& text, double transcriptionCost, double formattingCost);

  // `totalProcessingTime`: seconds since the transcription started.
  static TranscriptionRecord transcript(const ShareImportRecordInput& in, double totalProcessingTime,
                                        const RemoteConfigManager& catalogue);
  // Priced by the tokens the language model's reply counted, with a formatting step that
  // carries them, when the result has them; else by the estimate above.
  static TranscriptionRecord powerModeResult(const ShareImportRecordInput& in, const PowerModeResult& result,
                                             const RemoteConfigManager& catalogue);
};

}  // namespace orvale
