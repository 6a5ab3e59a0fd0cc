#pragma once
// Any batch transcription provider as a meeting service: the plain transcript, no speakers.

#include "core/protocols/TranscriptionProvider.h"
#include "core/services/meetings/MeetingTranscriptionService.h"

#include <memory>
#include <string>

namespace orvale {

class TranscriptionProviderMeetingAdapter final : public MeetingTranscriptionService {
public:
  explicit TranscriptionProviderMeetingAdapter(std::shared_ptr<TranscriptionProvider> provider);

  std::optional<std::string> displayName() const override { return providerName_; }
  bool supportsDiarization() const override { return false; }

  // "Common terms: a, b" and "This is a conversation with n speakers" (n of 2 or more),
  // joined with ". "; nothing without either.
  static std::optional<std::string> promptHint(const std::optional<std::vector<std::string>>& wordBoost,
                                               std::optional<std::int64_t> speakerCount);

  // The provider's text as it is; the language as given; the file's duration, 0 when it
  // cannot be read. The provider's error passes unchanged.
  boost::asio::awaitable<DiarizedTranscriptionResult> transcribe(std::filesystem::path audioURL, bool withDiarization,
                                                                 std::optional<std::string> language,
                                                                 std::optional<std::int64_t> speakerCount,
                                                                 std::optional<std::vector<std::string>> wordBoost) override;

private:
  std::shared_ptr<TranscriptionProvider> provider_;
  std::string providerName_;
};

}  // namespace orvale
