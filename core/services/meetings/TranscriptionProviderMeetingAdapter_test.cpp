/*
 * Checks the adapter against a fake provider that records what it is asked and either returns a
 * fixed text or throws. Hints are compared directly through the static function, while language,
 * duration and errors are checked through whole transcribe calls on small files in a temporary
 * home.
 */
#include "core/services/meetings/TranscriptionProviderMeetingAdapter.h"

#include "core/models/TranscriptionError.h"
#include "platform/store/Containers.h"
#include "platform/audio/WAV.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

namespace fs = std::filesystem;

class HintRecordingProvider final : public TranscriptionProvider {
public:
  // The outer optional tells whether the provider was called at all, the inner one whether the
  // call carried a value. A call without a language can thus be told from no call.
  std::optional<std::optional<Language>> language;
  std::optional<std::optional<std::string>> hint;
  std::optional<TranscriptionError> failure;

  AIProvider providerId() const override { return AIProvider::deepgram; }
  bool isConfigured() const override { return true; }
  std::string model() const override { return "nova-3"; }
  boost::asio::awaitable<std::string> transcribe(fs::path, std::optional<Language> l, std::optional<std::string> h) override {
    language = l;
    hint = h;
    // Thrown after the arguments are recorded; inside a coroutine it reaches the caller when the
    // result is awaited.
    if (failure) throw *failure;
    co_return std::string("  as heard  ");
  }
  boost::asio::awaitable<bool> validateAPIKey(std::string) override { co_return true; }
};

TEST(TranscriptionProviderMeetingAdapter, PromptHintJoinsTermsAndSpeakers) {
  using Words = std::optional<std::vector<std::string>>;
  struct Row {
    Words words;
    std::optional<std::int64_t> speakers;
    std::optional<std::string> hint;
  };
  // The third row has an empty word list and a single speaker: both are present, yet neither adds
  // a part, so no hint is expected.
  const std::vector<Row> rows = {
      {Words{{"roadmap", "OKR"}}, 3, "Common terms: roadmap, OKR. This is a conversation with 3 speakers"},
      {std::nullopt, 2, "This is a conversation with 2 speakers"},
      {Words{std::vector<std::string>{}}, 1, std::nullopt},
      {Words{{"roadmap"}}, std::nullopt, "Common terms: roadmap"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(TranscriptionProviderMeetingAdapter::promptHint(row.words, row.speakers), row.hint);
}

TEST(TranscriptionProviderMeetingAdapter, ReturnsThePlainTextTheLanguageAsGivenAndTheDuration) {
  testing::TempHome home;
  auto provider = std::make_shared<HintRecordingProvider>();
  TranscriptionProviderMeetingAdapter adapter(provider);
  EXPECT_EQ(adapter.displayName(), "Deepgram");
  EXPECT_FALSE(adapter.supportsDiarization());

  fs::path wav = home.path() / "two.wav";
  // 32000 samples at 16000 per second last 2 s.
  platform::writeWAVFile(wav, std::vector<std::int16_t>(32000, 100), 16000);
  // Diarization is requested here although the adapter does not offer it; the result still comes
  // back, just without speakers. The spaces around the text must survive too.
  auto result = testing::runAsync(adapter.transcribe(wav, true, std::string("de"), 2, std::nullopt));
  EXPECT_EQ(result.text, "  as heard  ");
  EXPECT_EQ(result.language, "de");
  EXPECT_NEAR(result.duration, 2.0, 0.01);
  EXPECT_FALSE(result.diarization);
  EXPECT_EQ(*provider->language, Language::german);

  // An unknown code runs without a language and is still reported; an unreadable file lasts 0 s.
  fs::path junk = home.path() / "junk.m4a";
  platform::writeFileAtomically(junk, std::string("not audio"));
  auto unknown = testing::runAsync(adapter.transcribe(junk, false, std::string("xx"), std::nullopt, std::nullopt));
  EXPECT_EQ(*provider->language, std::nullopt);
  EXPECT_EQ(unknown.language, "xx");
  EXPECT_EQ(unknown.duration, 0);

  // From here on the fake fails, and the same error must come out of the adapter.
  provider->failure = TranscriptionError(TranscriptionError::Kind::apiKeyInvalid);
  try {
    testing::runAsync(adapter.transcribe(wav, false, std::nullopt, std::nullopt, std::nullopt));
    // Reached only if nothing was thrown, which would otherwise pass unnoticed.
    ADD_FAILURE();
  } catch (const TranscriptionError& e) {
    EXPECT_EQ(e, *provider->failure);
  }
}

}  // namespace
}  // namespace orvale
