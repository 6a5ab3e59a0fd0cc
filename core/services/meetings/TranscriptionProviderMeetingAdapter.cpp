/*
 * Turns a meeting request into one call of a batch provider and wraps the returned text as a
 * meeting result. Word boosts and the speaker count have no parameters of their own there, so they
 * travel as a prompt hint; the diarization flag is ignored.
 */
#include "core/services/meetings/TranscriptionProviderMeetingAdapter.h"

#include "platform/audio/AudioCodec.h"

namespace orvale {

// The provider must not be null, as its name is read here once and kept. The namespace qualifier
// is needed because the member displayName would otherwise hide the free function.
TranscriptionProviderMeetingAdapter::TranscriptionProviderMeetingAdapter(std::shared_ptr<TranscriptionProvider> provider)
    : provider_(std::move(provider)), providerName_(std::string(orvale::displayName(provider_->providerId()))) {}

std::optional<std::string> TranscriptionProviderMeetingAdapter::promptHint(
    const std::optional<std::vector<std::string>>& wordBoost, std::optional<std::int64_t> speakerCount) {
  std::vector<std::string> parts;
  if (wordBoost && !wordBoost->empty()) {
    std::string terms = "Common terms: ";
    for (std::size_t i = 0; i < wordBoost->size(); ++i) terms += (i ? ", " : "") + (*wordBoost)[i];
    parts.push_back(std::move(terms));
  }
  // A count of 0 or 1 adds nothing, so one speaker without terms gives no hint.
  if (speakerCount && *speakerCount >= 2)
    parts.push_back("This is a conversation with " + std::to_string(*speakerCount) + " speakers");
  if (parts.empty()) return std::nullopt;
  std::string hint = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) hint += ". " + parts[i];
  return hint;
}

boost::asio::awaitable<DiarizedTranscriptionResult> TranscriptionProviderMeetingAdapter::transcribe(
    std::filesystem::path audioURL, bool, std::optional<std::string> language, std::optional<std::int64_t> speakerCount,
    std::optional<std::vector<std::string>> wordBoost) {
  std::optional<Language> spoken = language ? platform::fromRawValue<Language>(*language) : std::nullopt;
  auto hint = promptHint(wordBoost, speakerCount);
  std::string text = co_await provider_->transcribe(audioURL, spoken, std::move(hint));
  DiarizedTranscriptionResult result;
  result.text = std::move(text);
  result.language = language;
  try {
    // Read only after the transcript has arrived, so an unreadable duration does not cost the
    // caller the text.
    result.duration = platform::audioDurationSeconds(audioURL);
  } catch (const std::exception&) {
    result.duration = 0;
  }
  co_return result;
}

}  // namespace orvale
