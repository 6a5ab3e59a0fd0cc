/*
 * Builds the steering texts from the settings as they stand at the moment of each call and keeps
 * nothing between calls. The active context drives both the instructions and the domain hint,
 * while the vocabulary prompt depends on the entries alone. The vocabulary and instruction
 * builders also report through the channel's log.
 */
#include "app/tethra/TethraTranscriptionPrompt.h"

#include "app/persistence/SharedSettings.h"
#include "app/tethra/TethraKeyboardChannel.h"
#include "core/models/DomainJargon.h"

#include <set>

namespace orvale {

std::optional<std::string> TethraTranscriptionPrompt::buildVocabularyPrompt() const {
  std::set<std::string> words;
  for (const auto& entry : settings_.vocabularyEntries())
    if (entry.isEnabled) words.insert(entry.replacementWord);
  if (words.empty()) return std::nullopt;
  // Duplicates go before the cut, so the prompt always carries up to the limit of words.
  std::string text;
  std::size_t taken = 0;
  // The set iterates in byte order, so the cut keeps the words that sort first rather than the
  // earliest entries: "word10" is taken before "word2".
  for (const auto& word : words) {
    if (taken == kVocabularyPromptWords) break;
    if (taken++ > 0) text += ", ";
    text += word;
  }
  // The user's words stay out of the log.
  channel_.log("Built vocabulary prompt: " + std::to_string(taken) + " words");
  return text;
}

std::string TethraTranscriptionPrompt::buildTranscriptionInstructions() const {
  std::string text = "Transcribe the audio accurately with proper punctuation and capitalization.";
  if (auto context = settings_.activeContext()) {
    // "formal" wins when both are selected. The name check below is independent and can add a
    // second formatting sentence.
    if (context->selectedInstructions.contains("formal"))
      text += " Use formal, professional formatting with complete sentences.";
    else if (context->selectedInstructions.contains("casual"))
      text += " Use casual, conversational formatting.";
    std::string name = context->name;
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.find("work") != std::string::npos || name.find("professional") != std::string::npos)
      text += " Use professional formatting with complete sentences.";
  }
  // The opening sentence has 75 characters, so the logged cut shows it whole with the first 25 of
  // whatever was added.
  channel_.log("Built transcription instructions: " + text.substr(0, 100) + "...");
  return text;
}

std::optional<std::string> TethraTranscriptionPrompt::domainHint() const {
  auto context = settings_.activeContext();
  if (!context || context->domainJargon == DomainJargon::none) return std::nullopt;
  if (auto hint = transcriptionHint(context->domainJargon)) return std::string(*hint);
  return std::nullopt;
}

}  // namespace orvale
