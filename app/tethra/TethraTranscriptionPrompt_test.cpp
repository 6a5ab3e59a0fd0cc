/*
 * Checks the prompt texts against real settings in a temporary home. Each test changes the
 * settings after the prompt object is built and calls it again, which also shows that the object
 * reads them afresh. The channel is a local declared before the prompt object, because the latter
 * keeps only a reference to it.
 */
#include "app/tethra/TethraTranscriptionPrompt.h"

#include "app/tethra/TethraTestSupport.h"
#include "core/models/DomainJargon.h"

#include <gtest/gtest.h>


namespace orvale {
namespace {

using testing::TethraHome;

VocabularyEntry entry(std::string word, bool enabled = true) {
  VocabularyEntry e;
  e.id = platform::UUID::random();
  e.recognizedWord = word + "-heard";
  e.replacementWord = std::move(word);
  e.isEnabled = enabled;
  return e;
}

// Counts occurrences that do not overlap, resuming after each match. `part` must not be empty, or
// the search would stop advancing.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(TethraTranscriptionPrompt, TheVocabularyPromptDeduplicatesBeforeItsThirtyWordCut) {
  TethraHome t;
  const auto channel = t.keyboardChannel();
  const TethraTranscriptionPrompt prompts(*t.settings, channel);
  EXPECT_EQ(prompts.buildVocabularyPrompt(), std::nullopt);

  t.settings->setVocabularyEntries({entry("Orvale", false)});
  EXPECT_EQ(prompts.buildVocabularyPrompt(), std::nullopt) << "disabled entries do not count";

  std::vector<VocabularyEntry> entries;
  // These 35 distinct words and the ten repeats below make 45 entries, which collapse to 35 and
  // are then cut to 30. In byte order the thirtieth is "word4", so "word5" to "word9" drop out.
  for (int i = 0; i < 35; ++i) entries.push_back(entry("word" + std::to_string(i)));
  // The same word many times still leaves thirty distinct words after the cut.
  for (int i = 0; i < 10; ++i) entries.insert(entries.begin(), entry("word0"));
  t.settings->setVocabularyEntries(entries);
  auto prompt = prompts.buildVocabularyPrompt();
  ASSERT_TRUE(prompt);
  // Thirty words are joined by 29 separators.
  EXPECT_EQ(count(*prompt, ", "), 29u);
  EXPECT_LE(count(*prompt, "word0, "), 1u);
  // The two earlier calls returned before the log line, so only this one counts.
  EXPECT_EQ(t.home.log.count("Built vocabulary prompt: 30 words"), 1u) << "the words stay out of the log";
}

TEST(TethraTranscriptionPrompt, InstructionsAndDomainHintFollowTheActiveContext) {
  TethraHome t;
  const auto channel = t.keyboardChannel();
  const TethraTranscriptionPrompt prompts(*t.settings, channel);
  t.settings->activeContextId = std::nullopt;
  const std::string first = "Transcribe the audio accurately with proper punctuation and capitalization.";
  EXPECT_EQ(prompts.buildTranscriptionInstructions(), first);
  EXPECT_EQ(prompts.domainHint(), std::nullopt);

  ConversationContext work;
  work.id = platform::UUID::random();
  work.name = "Work Notes";
  // Both styles are selected to show that "formal" takes precedence, and the name "Work Notes"
  // brings in the professional sentence as well.
  work.selectedInstructions = {"formal", "casual"};
  work.domainJargon = DomainJargon::medical;
  ConversationContext plain = work;
  plain.id = platform::UUID::random();
  // This copy of `work` gets a name without "work" or "professional", so only the casual sentence
  // is added.
  plain.name = "Friends";
  plain.selectedInstructions = {"casual"};
  plain.domainJargon = DomainJargon::none;
  t.settings->contexts = {work, plain};

  t.settings->activeContextId = work.id;
  EXPECT_EQ(prompts.buildTranscriptionInstructions(),
            first + " Use formal, professional formatting with complete sentences. Use professional formatting with "
                    "complete sentences.");
  EXPECT_EQ(prompts.domainHint(), std::string(*transcriptionHint(DomainJargon::medical)));

  t.settings->activeContextId = plain.id;
  EXPECT_EQ(prompts.buildTranscriptionInstructions(), first + " Use casual, conversational formatting.");
  EXPECT_EQ(prompts.domainHint(), std::nullopt);
}

}  // namespace
}  // namespace orvale
