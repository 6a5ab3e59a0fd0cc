#pragma once
// What the meeting pipeline needs of a transcription service: one audio file in, the text
// and, when asked and offered, the speakers told apart.

#include "core/models/DiarizedTranscriptionResult.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class MeetingTranscriptionService {
public:
  virtual ~MeetingTranscriptionService() = default;

  virtual bool supportsDiarization() const = 0;
  // `language` is a Language raw value (absent: the service detects it), `speakerCount` the
  // expected number of speakers, `wordBoost` terms to favour. Throws the service's own error.
  virtual boost::asio::awaitable<DiarizedTranscriptionResult> transcribe(
      std::filesystem::path audioURL, bool withDiarization, std::optional<std::string> language,
      std::optional<std::int64_t> speakerCount, std::optional<std::vector<std::string>> wordBoost) = 0;
  // The provider's name when the service knows it, for the meeting's record.
  virtual std::optional<std::string> displayName() const { return std::nullopt; }
};

}  // namespace orvale
