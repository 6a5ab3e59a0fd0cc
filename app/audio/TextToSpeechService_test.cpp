/*
 * Speaks through a real SpeechSynthesizer into a recording output and checks when and how the
 * waiting caller is resumed. Playback follows a manual clock: an utterance stays in the air until
 * a test calls `drain()`, stops it or destroys the service. Calls to `speak()` return futures,
 * whose `get()` rethrows the service's TTSError on the test's thread.
 */
#include "app/audio/TextToSpeechService.h"

#include "tests/support/RecordingAudioOutput.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <future>

namespace orvale {
namespace {

using testing::RecordingAudioOutput;
using testing::TestLoop;
using TTSError = TextToSpeechService::TTSError;

// Members are built in the order declared: the output needs the loop and the clock, the service
// needs the output. The service is made and destroyed on the loop, as it belongs to that thread.
struct SpeechFixture {
  platform::ManualClock clock;  // outlives the loop, whose last work may still read it
  TestLoop loop;
  std::shared_ptr<RecordingAudioOutput> output = std::make_shared<RecordingAudioOutput>(loop.executor(), clock);
  std::unique_ptr<TextToSpeechService> service = loop.run([&] {
    return std::make_unique<TextToSpeechService>(std::make_shared<platform::SpeechSynthesizer>(output), loop.executor());
  });
  ~SpeechFixture() {
    loop.run([&] { service.reset(); });
  }
  std::future<void> speak(std::string text, std::optional<std::string> voice = std::nullopt,
                          std::optional<float> rate = std::nullopt) {
    // Calling `speak()` here only creates the coroutine; its body, with the check for a running
    // utterance, starts on the loop.
    return loop.start(service->speak(std::move(text), std::move(voice), rate));
  }
  // Waits until the synthesised speech reaches the output.
  void waitForPlayback() { ASSERT_TRUE(testing::eventually([&] { return output->playing(); }, std::chrono::seconds(20))); }
  // Each poll moves the clock on by 30 s until the output has played everything.
  void drain() {
    ASSERT_TRUE(testing::eventually([&] {
      clock.advance(std::chrono::seconds(30));
      return !output->playing();
    }));
  }
};

TEST(TextToSpeechService, SpeakReturnsWhenTheOutputHasDrained) {
  SpeechFixture f;
  auto first = f.speak("hello there");
  f.waitForPlayback();
  // The clock has not moved, so the speech cannot have ended and the future must still be pending.
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // A second call fails at once; the first goes on.
  auto second = f.speak("again");
  try {
    second.get();
    ADD_FAILURE();
  } catch (const TTSError& e) {
    EXPECT_EQ(e.errorDescription(), "Speech synthesis already in progress");
  }
  EXPECT_TRUE(f.output->playing());
  f.drain();
  first.get();
  auto played = f.output->played();
  // One entry: the refused call never reached the output.
  ASSERT_EQ(played.size(), 1u);
  EXPECT_GT(played[0].samples.size(), 1000u);
  // Afterwards the next call speaks normally.
  auto third = f.speak("done");
  f.waitForPlayback();
  f.drain();
  third.get();
}

TEST(TextToSpeechService, CancelAndDestructionResumeTheCaller) {
  {
    // The inner scope tears the first fixture down before the second is built.
    SpeechFixture f;
    auto call = f.speak("a long sentence to cancel");
    f.waitForPlayback();
    f.loop.run([&] { f.service->stopSpeaking(); });
    try {
      call.get();
      ADD_FAILURE();
    } catch (const TTSError& e) {
      EXPECT_EQ(e.kind(), TTSError::Kind::speechFailed);
    }
    f.loop.run([&] { EXPECT_FALSE(f.service->isSpeaking()); });
  }
  SpeechFixture f;
  auto call = f.speak("a sentence nobody hears");
  f.waitForPlayback();
  // The fixture's destructor resets the pointer again, which does nothing on an empty one.
  f.loop.run([&] { f.service.reset(); });
  try {
    call.get();
    ADD_FAILURE();
  } catch (const TTSError& e) {
    EXPECT_EQ(e.errorDescription(), "Speech failed: Service deallocated");
  }
}

TEST(TextToSpeechService, ChoosesVoicesAndRates) {
  auto voices = platform::SpeechSynthesizer::speechVoices();
  ASSERT_FALSE(voices.empty());
  auto byId = TextToSpeechService::chooseVoice(voices.front().identifier);
  ASSERT_TRUE(byId);
  EXPECT_EQ(*byId, voices.front());
  auto french = TextToSpeechService::chooseVoice(std::string("fr-FR"));
  ASSERT_TRUE(french);
  // Compares the language alone, since the voice found may be for another region.
  EXPECT_EQ(french->language.substr(0, 2), "fr");
  // Neither an identifier nor a language matches, so there is no voice and the utterance falls
  // back to the default.
  EXPECT_FALSE(TextToSpeechService::chooseVoice(std::string("zz-QQ")));
  EXPECT_EQ(platform::SpeechSynthesizer::wordsPerMinute(0.5f), 175);
  EXPECT_EQ(platform::SpeechSynthesizer::wordsPerMinute(1.0f), 270);

  // An unknown voice still speaks, with the default voice; a faster rate gives shorter audio.
  SpeechFixture f;
  auto slow = f.speak("one two three four five", std::string("zz-QQ"), 0.2f);
  f.waitForPlayback();
  f.drain();
  // Must finish before the next call, which would otherwise be refused.
  slow.get();
  auto fast = f.speak("one two three four five", std::string("fr-FR"), 1.0f);
  f.waitForPlayback();
  f.drain();
  fast.get();
  auto played = f.output->played();
  ASSERT_EQ(played.size(), 2u);
  // The words are the same, so the faster rate should need fewer samples.
  EXPECT_LT(played[1].samples.size(), played[0].samples.size());
}

}  // namespace
}  // namespace orvale
