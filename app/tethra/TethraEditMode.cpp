/*
 * Has a language model rewrite a text by a spoken instruction and records the outcome. applyEdit
 * reads the original from the keyboard's defaults, picks the service, awaits its answer and then
 * hands everything to saveEditToHistory, which finds the parent record, estimates the cost and
 * stores the edit. A failure at any step up to the answer is thrown to the caller before the
 * history is touched.
 */
#include "app/tethra/TethraEditMode.h"

#include "app/catalogue/RemoteConfigManager.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/ProviderFactory.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/tethra/TethraError.h"
#include "app/tethra/TethraKeyboardChannel.h"
#include "core/Constants.h"
#include "core/LogSanitizer.h"
#include "core/models/PromptContext.h"
#include "core/protocols/FormattingProvider.h"
#include "platform/text/Text.h"
#include "platform/store/UserDefaults.h"

#include <exception>
#include <stdexcept>
#include <typeinfo>

namespace orvale {

namespace K = Constants::Keys;

// The instruction is taken by value, so the coroutine's own frame keeps it alive across the
// co_await.
boost::asio::awaitable<std::string> TethraEditMode::applyEdit(std::string instruction, double dictationSeconds) {
  std::optional<std::string> original;
  if (auto* defaults = channel_.defaults())
    original = defaults->stringForKey(keyString(Constants::EditMode::tethraEditOriginalText));
  // Just a missing key is refused; a stored empty text goes on to the model.
  if (!original) throw TethraError::recordingFailed("No original text found for edit");
  auto& settings = settings_;
  // An edit rewrites text as formatting does, so it goes where the formatting choices say.
  auto formatter =
      providers_.chooseFormattingProvider(ProviderUsageCategory::formatting, std::nullopt, settings.activeContext()).service;
  if (!formatter) throw TethraError::recordingFailed("No formatting provider for edit");
  channel_.log("Edit mode using provider: " + std::string(displayName(formatter->providerId())) + ", model: " + formatter->model());

  std::string request = "Original text:\n" + *original + "\n\nInstructions:\n" + instruction;
  // The original appears in the log by its length alone, and the instruction passes through the
  // sanitiser first.
  channel_.log("Applying edit: '" + LogSanitizer::sanitizeContent(instruction) + "' to " +
      std::to_string(platform::text::characterCount(*original)) + " chars");
  std::optional<std::string> result;
  std::string failure, failureType;
  try {
    std::optional<std::string> prompt = std::string(kEditorPrompt);
    std::optional<PromptContext> empty = PromptContext{};
    result = co_await formatter->format(request, FormattingMode::raw, prompt, empty);
  } catch (const std::exception& e) {
    // Copied out because the exception may be gone once the handler ends; the result left empty is
    // what marks the failure afterwards.
    failure = e.what();
    failureType = typeid(e).name();
  }
  if (!result) {
    channel_.log("Edit LLM call failed: " + failure, LogEntry::LogLevel::error);
    channel_.log("Error type: " + failureType, LogEntry::LogLevel::error);
    throw std::runtime_error(failure);  // the service's own description reaches the keyboard
  }
  channel_.log("Edit LLM call succeeded (" + std::to_string(platform::text::characterCount(*result)) + " chars)");
  saveEditToHistory(*original, instruction, *result, dictationSeconds);
  co_return *result;
}

// The first match wins, which is the newest because the list runs from new to old. The text must
// be identical, so one changed space gives no parent, and a record exactly 24 hours old is already
// out.
std::optional<platform::UUID> TethraEditMode::findParentEntryId(const std::string& originalText) const {
  const auto cutoff = channel_.clock().now() - kEditParentWindow;
  const auto history = records_.recentTranscriptions(kEditParentCandidates);
  // Holds the search to 50 records even if the store returns more than it was asked for, and to
  // the list's size if fewer.
  const std::size_t n = std::min(history.size(), kEditParentCandidates);
  for (std::size_t i = 0; i < n; ++i)
    if (history[i].timestamp > cutoff && history[i].text == originalText) return history[i].id;
  return std::nullopt;
}

void TethraEditMode::saveEditToHistory(const std::string& originalText, const std::string& instruction,
                                       const std::string& result, double dictationSeconds) {
  auto& settings = settings_;
  // Looked up before the new record is saved, so the edit cannot be found as its own parent.
  const auto parent = findParentEntryId(originalText);
  // Tokens are estimated at four characters each, and the lengths are added before dividing: "abc"
  // and "hello world" give (3 + 11) / 4 = 3, where dividing each first would give 0 + 2.
  const auto inputTokens =
      static_cast<std::int64_t>((platform::text::characterCount(originalText) + platform::text::characterCount(instruction)) / 4);
  const auto outputTokens = static_cast<std::int64_t>(platform::text::characterCount(result) / 4);
  const auto llm = settings.providers().selectedTranslationProvider.get();
  const double cost = catalogue_.llmCost(llm, defaultLLMModel(llm).value_or("unknown"), inputTokens, outputTokens);

  auto costs = CostBreakdown::make(0, cost, std::nullopt, inputTokens, outputTokens);
  costs.wordCount = CostBreakdown::countWords(result);
  // The instruction takes the place of the transcribed speech and the result that of the final
  // text; the provider stored is the one for speech, not the model that wrote the edit.
  auto r = TranscriptionRecord::languageModelResult(instruction, result, settings.providers().selectedTranscriptionProvider.get(),
                                                   channel_.clock().now(), dictationSeconds, std::move(costs),
                                                   TranscriptionSource::edit);
  r.editContext = EditContext{originalText, instruction, parent};
  records_.saveTranscription(r);
  settings.syncRecentHistoryToAppGroup();
  // Changed last, so whoever reacts to it finds the record already saved and synced.
  settings.transcriptionHistoryUpdateTrigger = channel_.clock().now();
  channel_.log("Edit saved to history (parent: " + (parent ? parent->uuidString() : std::string("none")) + ")");
}

}  // namespace orvale
