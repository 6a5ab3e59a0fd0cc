#pragma once
// The texts that steer a session's speech services, read from the settings at each use: the
// enabled vocabulary's replacement words, the transcription instructions from the active
// context and its jargon domain's word list.

#include <cstddef>
#include <optional>
#include <string>

namespace orvale {

class SharedSettings;
class TethraKeyboardChannel;

class TethraTranscriptionPrompt {
public:
  static constexpr std::size_t kVocabularyPromptWords = 30;

  TethraTranscriptionPrompt(const SharedSettings& settings, const TethraKeyboardChannel& channel)
      : settings_(settings), channel_(channel) {}

  // Each enabled replacement word once, at most kVocabularyPromptWords; none without a word.
  std::optional<std::string> buildVocabularyPrompt() const;
  std::string buildTranscriptionInstructions() const;
  std::optional<std::string> domainHint() const;

private:
  const SharedSettings& settings_;
  const TethraKeyboardChannel& channel_;
};

}  // namespace orvale
