/*
 * Runs the recogniser against the installed PocketSphinx model. One test covers which locales give
 * a model and how missing files are refused; the other puts the same synthesised sentence through
 * one recogniser twice, first whole and then in live chunks. Both texts pass with four of the five
 * words heard.
 */
#include "platform/speech/SpeechRecognizer.h"
#include "tests/support/SpokenAudio.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace orvale::platform {
namespace {

const char* const kSentence = "one two three four five";

// How many of the sentence's words the text holds.
int wordsHeard(const std::string& text) {
  int n = 0;
  // Substring search: a word counts once however often it occurs, and order is ignored, so the
  // result runs from 0 to 5.
  for (const char* w : {"one", "two", "three", "four", "five"}) n += text.find(w) != std::string::npos;
  return n;
}

TEST(SpeechRecognizer, ModelsExistOnlyForEnglish) {
  for (const char* locale : {"en-US", "en_us", "EN"}) {
    auto model = SpeechRecognizerModel::forLocale(locale);
    ASSERT_TRUE(model) << locale;
    EXPECT_TRUE(model->isInstalled());
  }
  for (const char* locale : {"fr-FR", "de", "", "en-GB"}) EXPECT_FALSE(SpeechRecognizerModel::forLocale(locale)) << locale;
  // The lookup only builds paths, so a root that does not exist still gives a model; the
  // constructor's check of the files throws.
  auto missing = SpeechRecognizerModel::forLocale("en-US", std::filesystem::path("/nonexistent"));
  ASSERT_TRUE(missing);
  try {
    SpeechRecognizer r(*missing);
    FAIL();
  } catch (const SpeechRecognizerError& e) {
    EXPECT_EQ(e.kind(), SpeechRecognizerError::Kind::modelMissing);
  }
}

TEST(SpeechRecognizer, RecognisesSynthesisedSpeechInBatchAndLive) {
  testing::TempHome home;
  auto audio = testing::speakToPCM16k(kSentence, home.path(), 170, "en-us+f2");
  SpeechRecognizer recognizer(*SpeechRecognizerModel::forLocale("en-US"));

  std::string batch = recognizer.recognize(audio);
  EXPECT_GE(wordsHeard(batch), 4) << batch;

  // Live: 100 ms at a time; partial hypotheses arrive before the final text.
  recognizer.beginUtterance();
  std::vector<std::string> partials;
  for (std::size_t at = 0; at < audio.size(); at += 1600) {
    // The last chunk is whatever remains: 4,000 samples would go in as 1,600, 1,600 and 800.
    auto n = std::min<std::size_t>(1600, audio.size() - at);
    if (auto p = recognizer.feed(std::span(audio).subspan(at, n))) partials.push_back(*p);
  }
  std::string final = recognizer.finishUtterance();
  EXPECT_FALSE(partials.empty());
  EXPECT_GE(wordsHeard(final), 4) << final;
  EXPECT_LE(wordsHeard(partials.front()), wordsHeard(final));
  EXPECT_TRUE(recognizer.recognize({}).empty());
}

}  // namespace
}  // namespace orvale::platform
