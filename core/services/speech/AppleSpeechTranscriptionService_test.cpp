/*
 * Exercises the on-device service with a synthesised recording, broken inputs and changed
 * environment variables. The fixture makes one spoken WAV for the whole suite, and the
 * transcribe() helper drives the service's coroutine on a private io_context, returning text or
 * error together with a tick count. Recognition tests therefore need an English model and a speech
 * synthesiser on the machine. The locale tests use no fixture, but they change the process
 * environment and put it back at the end.
 */
#include "core/services/speech/AppleSpeechTranscriptionService.h"

#include "core/models/TranscriptionError.h"
#include "platform/audio/AudioCodec.h"
#include "platform/store/Containers.h"
#include "platform/audio/WAV.h"
#include "tests/support/SpokenAudio.h"
#include "tests/support/TempHome.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <memory>

namespace orvale {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Kind = TranscriptionError::Kind;

const char* const kSpokenSentence = "one two three four five";

// Counts how many different words of the sentence occur, from 0 to 5. A repeated word counts once,
// and matching is by substring, so word order plays no part. The callers ask for at least 4, which
// leaves room for one misheard word.
int transcriptWords(const std::string& text) {
  int n = 0;
  for (const char* w : {"one", "two", "three", "four", "five"}) n += text.find(w) != std::string::npos;
  return n;
}

// Runs the transcription on a loop of its own and counts the loop's 10 ms ticks meanwhile,
// which shows that the recognition does not hold up the caller's loop.
struct TranscriptionOutcome {
  // A finished transcription sets either text or error, not both.
  std::optional<std::string> text;
  std::optional<TranscriptionError> error;
  int ticks = 0;
};

// co_spawn only queues the coroutine; it and the timer start to make progress in ctx.run(). An
// exception other than TranscriptionError leaves through future.get() and fails the test.
TranscriptionOutcome transcribe(AppleSpeechTranscriptionService& service, const fs::path& file,
                   std::optional<Language> language = std::nullopt) {
  asio::io_context ctx;
  TranscriptionOutcome out;
  auto future = asio::co_spawn(ctx, service.transcribe(file, language, std::string("hint")), asio::use_future);
  asio::steady_timer timer(ctx);
  std::function<void()> tick = [&] {
    timer.expires_after(std::chrono::milliseconds(10));
    timer.async_wait([&](boost::system::error_code ec) {
      // Once the result is in, the timer is not armed again and ctx.run() can return for lack of
      // work. Until then the pending timer keeps the context running, so future.get() below does
      // not have to wait.
      if (ec || future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return;
      ++out.ticks;
      tick();
    });
  };
  tick();
  ctx.run();
  try {
    out.text = future.get();
  } catch (const TranscriptionError& e) {
    out.error = e;
  }
  return out;
}

class AppleSpeechTranscriptionServiceTest : public ::testing::Test {
protected:
  // Speech is synthesised once for all the tests here, so they must treat the recording as
  // read-only.
  static void SetUpTestSuite() {
    home_ = new testing::TempHome();
    spokenWAV_ = new fs::path(testing::speakToWAV(kSpokenSentence, home_->path(), 170, "en-us+f2"));
  }
  static void TearDownTestSuite() {
    delete spokenWAV_;
    delete home_;
  }
  static testing::TempHome* home_;
  static fs::path* spokenWAV_;
};
testing::TempHome* AppleSpeechTranscriptionServiceTest::home_ = nullptr;
fs::path* AppleSpeechTranscriptionServiceTest::spokenWAV_ = nullptr;

TEST_F(AppleSpeechTranscriptionServiceTest, DescribesAnOnDeviceServiceThatNeedsNoKey) {
  AppleSpeechTranscriptionService service("fr-FR");  // builds also without a model
  EXPECT_EQ(service.providerId(), AIProvider::appleSpeech);
  EXPECT_TRUE(service.isConfigured());
  EXPECT_EQ(service.model(), "on-device");
  EXPECT_EQ(service.locale(), "fr-FR");
  asio::io_context ctx;
  // The coroutine runs inside ctx.run(); calling get() before that would block forever.
  auto valid = asio::co_spawn(ctx, service.validateAPIKey(""), asio::use_future);
  ctx.run();
  EXPECT_TRUE(valid.get());
}

TEST_F(AppleSpeechTranscriptionServiceTest, TranscribesSpeechInWAVAndM4AOffTheCallersLoop) {
  auto m4a = home_->path() / "spoken.m4a";
  platform::encodeM4A(*spokenWAV_, m4a, platform::M4AEncoding{});
  // A pool of its own keeps loadCount() free of models loaded by tests that use the shared pool.
  SpeechRecognizerPool pool;
  AppleSpeechTranscriptionService service("en-US", pool);
  for (const auto& file : {*spokenWAV_, m4a}) {
    SCOPED_TRACE(file.filename().string());
    auto out = transcribe(service, file);
    // The streamed message is evaluated only when the assertion fails, which is when error is set.
    ASSERT_TRUE(out.text) << out.error->what();
    EXPECT_GE(transcriptWords(*out.text), 4) << *out.text;
    // A recognition that ran on the loop's own thread would keep the timer from firing and leave
    // this at 0.
    EXPECT_GT(out.ticks, 0);
  }
  // A chosen language picks the locale, whatever the service was made with.
  AppleSpeechTranscriptionService german("de-DE", pool);
  // Language::english maps to en-US and overrides de-DE, so this third run asks for the same model
  // as the two before it.
  auto out = transcribe(german, m4a, Language::english);
  ASSERT_TRUE(out.text);
  EXPECT_GE(transcriptWords(*out.text), 4) << *out.text;
  EXPECT_EQ(pool.loadCount(), 1);  // the model is loaded once and reused
}

TEST_F(AppleSpeechTranscriptionServiceTest, FailuresSayWhatWentWrong) {
  const auto& dir = home_->path();
  auto garbage = dir / "garbage.m4a";
  platform::writeFileAtomically(garbage, platform::bytesFromString("this is not audio at all"));
  auto empty = dir / "empty.wav";
  // A well-formed file with no samples gets through decoding and is stopped by the empty check,
  // unlike the garbage bytes, which fail in the decoder.
  platform::writeWAVFile(empty, std::vector<std::int16_t>{}, 16000);
  auto silence = dir / "silence.wav";
  // 16000 zero samples at 16000 Hz are one second of silence, enough to reach the recogniser,
  // which then finds no words.
  platform::writeWAVFile(silence, std::vector<std::int16_t>(16000, 0), 16000);

  struct Case {
    const char* name;
    std::string locale;
    std::optional<Language> language;
    fs::path file;
    Kind expected;
  };
  // The two rows without a model use the good recording, so only the locale can cause the failure.
  // The folder passes the existence check and is refused by the decoder, hence invalidAudioFile
  // and not audioFileNotFound.
  const std::vector<Case> cases = {
      {"locale without a model", "fr-FR", std::nullopt, *spokenWAV_, Kind::speechRecognitionNotAvailable},
      {"language without a model", "en-US", Language::japanese, *spokenWAV_, Kind::speechRecognitionNotAvailable},
      {"missing file", "en-US", std::nullopt, dir / "missing.wav", Kind::audioFileNotFound},
      {"not audio", "en-US", std::nullopt, garbage, Kind::invalidAudioFile},
      {"a folder", "en-US", std::nullopt, dir, Kind::invalidAudioFile},
      {"no samples", "en-US", std::nullopt, empty, Kind::noAudioRecorded},
      {"only silence", "en-US", Language::english, silence, Kind::emptyResponse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppleSpeechTranscriptionService service(c.locale);
    auto out = transcribe(service, c.file, c.language);
    ASSERT_TRUE(out.error) << *out.text;
    EXPECT_EQ(out.error->kind(), c.expected);
    EXPECT_STREQ(out.error->what(), out.error->errorDescription()->c_str());
  }
  EXPECT_EQ(TranscriptionError(Kind::speechRecognitionNotAvailable).errorDescription(),
            "Speech recognition is not available on this device or for this language.");
}

TEST(AppleSpeechTranscriptionServiceLocale, ComesFromTheEnvironment) {
  struct Case {
    const char* lcAll;
    const char* lang;
    const char* expected;
  };
  const char* savedAll = std::getenv("LC_ALL");
  const char* savedMessages = std::getenv("LC_MESSAGES");
  const char* savedLang = std::getenv("LANG");
  // The values are copied because a later setenv or unsetenv may invalidate the pointers getenv
  // returned.
  std::string keepAll = savedAll ? savedAll : "", keepMessages = savedMessages ? savedMessages : "",
              keepLang = savedLang ? savedLang : "";
  // LC_MESSAGES is consulted between LC_ALL and LANG, so a value left over from the session would
  // hide the LANG cases.
  unsetenv("LC_MESSAGES");
  // An empty LC_ALL is passed over and LANG decides, while "de_DE@euro" wins over LANG and loses
  // its modifier. "C.UTF-8" is cut to "C" and ends the search, so fr_FR is not used.
  for (Case c : {Case{"", "fr_FR.UTF-8", "fr-FR"}, Case{"de_DE@euro", "fr_FR", "de-DE"}, Case{"C.UTF-8", "fr_FR", "en-US"},
                 Case{"", "", "en-US"}, Case{"", "POSIX", "en-US"}}) {
    setenv("LC_ALL", c.lcAll, 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(AppleSpeechTranscriptionService::currentLocale(), c.expected) << c.lcAll << " / " << c.lang;
  }
  // The saved pointer is only tested for null, which tells a variable that was unset from one that
  // was empty; the text comes from the copy.
  auto restore = [](const char* name, const char* saved, const std::string& value) {
    if (saved)
      setenv(name, value.c_str(), 1);
    else
      unsetenv(name);
  };
  restore("LC_ALL", savedAll, keepAll);
  restore("LC_MESSAGES", savedMessages, keepMessages);
  restore("LANG", savedLang, keepLang);
  EXPECT_EQ(AppleSpeechTranscriptionService::localeFor(Language::english, "fr-FR"), "en-US");
  EXPECT_EQ(AppleSpeechTranscriptionService::localeFor(std::nullopt, "fr-FR"), "fr-FR");
}

}  // namespace
}  // namespace orvale
