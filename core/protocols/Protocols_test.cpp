/*
 * Checks what the provider base classes supply on their own: short overloads that fill in missing
 * arguments, the one-piece stream, connection-state equality, the diarization choice and the JSON
 * form of its options. The fakes implement the pure virtual members and record the arguments that
 * reach them. Tests call the short forms through a base reference and then read the record from
 * the fake, running each coroutine to completion with `runAsync` first.
 */
#include "core/protocols/DiarizationConfig.h"
#include "core/protocols/FormattingProvider.h"
#include "core/protocols/StreamingTranscriptionProvider.h"
#include "core/protocols/TranscriptionProvider.h"
#include "core/protocols/TranslationProvider.h"

#include "platform/json/JSONCoding.h"
#include "tests/support/TestLoop.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

namespace orvale {
namespace {

using platform::json::Json;

using testing::runAsync;

// Answers with the mode's raw value, a colon and the text, so a result such as "email:hi" proves
// that both arguments arrived.
struct FakeFormatter final : StreamingFormattingProvider {
  int calls = 0;
  bool fail = false;
  std::optional<std::string> lastPrompt;
  bool lastHadContext = false;
  AIProvider providerId() const override { return AIProvider::openAI; }
  bool isConfigured() const override { return true; }
  std::string model() const override { return "m"; }
  asio::awaitable<std::string> format(std::string text, FormattingMode mode, std::optional<std::string> customPrompt,
                                      std::optional<PromptContext> context) override {
    // Recorded before the possible throw, so a failing call counts too. As this is a coroutine,
    // nothing here runs until the result is awaited, and the exception surfaces at that point.
    ++calls;
    lastPrompt = customPrompt;
    lastHadContext = context.has_value();
    if (fail) throw TranscriptionError(TranscriptionError::Kind::serviceUnavailable);
    co_return std::string(platform::rawValue(mode)) + ":" + text;
  }
};

TEST(FormattingProviderTest, FormatIfNeededLeavesRawTextAlone) {
  FakeFormatter f;
  // The override in `FakeFormatter` hides the inherited `format` overloads by name, so the short
  // forms are reachable only through the base type.
  FormattingProvider& p = f;
  EXPECT_EQ(runAsync(p.formatIfNeeded("", FormattingMode::raw)), "");
  EXPECT_EQ(runAsync(p.formatIfNeeded(" as said ", FormattingMode::raw)), " as said ");
  EXPECT_EQ(f.calls, 0);
  EXPECT_EQ(runAsync(p.formatIfNeeded("hi", FormattingMode::email)), "email:hi");
  EXPECT_FALSE(f.lastPrompt);
  EXPECT_FALSE(f.lastHadContext);
  // The argument's spelled-out type selects the context overload; the prompt must then stay
  // absent.
  EXPECT_EQ(runAsync(p.format("x", FormattingMode::formal, std::optional<PromptContext>(PromptContext{}))), "formal:x");
  EXPECT_TRUE(f.lastHadContext);
  EXPECT_FALSE(f.lastPrompt);
}

TEST(FormattingProviderTest, ProvidedStreamingDeliversTheWholeResultOnceOrTheError) {
  FakeFormatter f;
  EXPECT_FALSE(f.supportsStreaming());
  // Reads a stream to its end and returns its pieces with a failure flag. It captures the fake by
  // reference, so the second run sees `fail` set in between.
  auto collect = [&]() -> asio::awaitable<std::pair<std::vector<std::string>, bool>> {
    std::vector<std::string> pieces;
    bool failed = false;
    auto stream = co_await f.formatStreaming("hi", FormattingMode::casual, std::optional<std::string>("be brief"));
    try {
      while (auto piece = co_await stream.next()) pieces.push_back(*piece);
    } catch (const TranscriptionError& e) {
      // Only the kind that the fake throws counts as the expected failure; another
      // `TranscriptionError` would leave the flag false and fail the test.
      failed = e.kind() == TranscriptionError::Kind::serviceUnavailable;
    }
    co_return std::make_pair(pieces, failed);
  };
  auto [pieces, failed] = runAsync(collect());
  EXPECT_EQ(pieces, std::vector<std::string>{"casual:hi"});
  EXPECT_FALSE(failed);
  EXPECT_EQ(f.lastPrompt, "be brief");
  f.fail = true;
  auto [none, failedNow] = runAsync(collect());
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(failedNow);

  // The task is not tied to the consumer: it runs to its end after the stream is dropped.
  f.fail = false;
  f.calls = 0;
  runAsync([&]() -> asio::awaitable<int> {
    // A bare `nullopt` would fit both three-argument overloads and be ambiguous, hence the typed
    // empty optional. The stream is destroyed unread when this coroutine returns.
    auto stream = co_await f.formatStreaming("x", FormattingMode::email, std::optional<std::string>());
    co_return 0;
  }());
  EXPECT_EQ(f.calls, 1);
}

// `context` starts true, so a false value afterwards can only have been written by `translate`.
struct FakeTranslator final : TranslationProvider {
  std::optional<Language> from;
  std::optional<Formality> formality;
  bool context = true;
  AIProvider providerId() const override { return AIProvider::deepL; }
  bool isConfigured() const override { return true; }
  std::string model() const override { return "deepl"; }
  std::vector<Language> supportedLanguages() const override { return {Language::english}; }
  asio::awaitable<std::string> translate(std::string text, std::optional<Language> f, Language, std::optional<Formality> fo,
                                         std::optional<PromptContext> c) override {
    from = f;
    formality = fo;
    context = c.has_value();
    co_return text;
  }
};

TEST(TranslationProviderTest, ProvidedMembersLeaveOutWhatTheyDoNotTake) {
  FakeTranslator t;
  TranslationProvider& p = t;
  EXPECT_FALSE(p.supportsFormality());
  // The lone language is the target, so no source language may be recorded.
  runAsync(p.translate("x", Language::german));
  EXPECT_FALSE(t.from);
  EXPECT_FALSE(t.formality);
  EXPECT_FALSE(t.context);
  // With two languages the source comes first: french must arrive as `from`, and german is the
  // target.
  runAsync(p.translate("x", Language::french, Language::german, Formality::formal));
  EXPECT_EQ(t.from, Language::french);
  EXPECT_EQ(t.formality, Formality::formal);
  EXPECT_FALSE(t.context);
}

// Its recorded values start at 0 and true, the opposite of what the defaults should deliver, so a
// `connect` that never reached the fake would fail the test.
struct FakeLive final : StreamingTranscriptionProvider {
  int rate = 0;
  bool prompt = true, instructions = true;
  // The publishers return references, so the signals have to be members that live as long as the
  // fake.
  platform::Signal<std::string> partial, final_;
  platform::Signal<> ended;
  AIProvider providerId() const override { return AIProvider::deepgram; }
  bool isConfigured() const override { return true; }
  StreamingConnectionState connectionState() const override { return StreamingConnectionState::disconnected(); }
  platform::Signal<std::string>& partialTranscriptPublisher() override { return partial; }
  platform::Signal<std::string>& finalTranscriptPublisher() override { return final_; }
  platform::Signal<>& sessionEndedPublisher() override { return ended; }
  bool partialsAreDelta() const override { return false; }
  asio::awaitable<void> connect(std::optional<Language>, int sampleRate, std::optional<std::string> p,
                                std::optional<std::string> i) override {
    rate = sampleRate;
    prompt = p.has_value();
    instructions = i.has_value();
    co_return;
  }
  void sendAudio(const platform::Bytes&) override {}
  void finishAudio() override {}
  void disconnect() override {}
  std::string fullTranscript() const override { return {}; }
};

TEST(SpeechProviderTest, ConnectDefaultsStatesAndDiarizationChoice) {
  FakeLive live;
  // As with the formatter, the overridden `connect` hides the shorter overloads, so the call goes
  // through the base type.
  StreamingTranscriptionProvider& p = live;
  EXPECT_TRUE(p.supportsStreaming());
  runAsync([&]() -> asio::awaitable<int> {
    co_await p.connect(Language::english);
    co_return 0;
  }());
  EXPECT_EQ(live.rate, 16000);
  EXPECT_FALSE(live.prompt);
  EXPECT_FALSE(live.instructions);

  using S = StreamingConnectionState;
  // Equality covers the payload as well as the case: attempts 2 and 3 differ, and so do two error
  // messages.
  EXPECT_EQ(S::reconnecting(2), S::reconnecting(2));
  EXPECT_NE(S::reconnecting(2), S::reconnecting(3));
  EXPECT_EQ(S::error("a"), S::error("a"));
  EXPECT_NE(S::error("a"), S::error("b"));
  EXPECT_NE(S::connected(), S::connecting());

  using P = AIProvider;
  // The result follows a fixed preference, not the order of the input: assemblyAI wins from first
  // or last place, and deepgram beats google although google is listed first. Without a supporting
  // provider the result is empty.
  EXPECT_EQ(bestDiarizationProvider({P::google, P::deepgram}), P::deepgram);
  EXPECT_EQ(bestDiarizationProvider({P::assemblyAI, P::google, P::deepgram}), P::assemblyAI);
  EXPECT_EQ(bestDiarizationProvider({P::deepgram, P::google, P::assemblyAI}), P::assemblyAI);
  EXPECT_EQ(bestDiarizationProvider({P::openAI, P::elevenLabs}), std::nullopt);
  for (P p : {P::openAI, P::elevenLabs, P::local, P::appleSpeech, P::whisperKit, P::parakeetMLX, P::anthropic})
    EXPECT_FALSE(providerSupportsDiarization(p)) << platform::rawValue(p);
  for (P p : {P::google, P::deepgram, P::assemblyAI}) EXPECT_TRUE(providerSupportsDiarization(p));
}

TEST(DiarizationConfigTest, JSONRequiresOnlyWordTimestamps) {
  // The unknown key "other" is ignored, and the three absent options read as empty.
  auto c = DiarizationConfig::fromJSON(Json::parse(R"({"includeWordTimestamps":true,"other":1})"));
  EXPECT_EQ(c, (DiarizationConfig{std::nullopt, std::nullopt, true, std::nullopt}));
  // A valid speaker bound does not make up for the missing required key.
  EXPECT_THROW(DiarizationConfig::fromJSON(Json::parse(R"({"minSpeakers":2})")), platform::json::DecodingError);
  EXPECT_EQ(DiarizationConfig::defaultConfig().toJSON(), Json::parse(R"({"includeWordTimestamps":false})"));
  // 0.5 is exact in binary, so comparing the threshold after the round trip is reliable.
  DiarizationConfig full{2, 4, true, 0.5};
  EXPECT_EQ(DiarizationConfig::fromJSON(full.toJSON()), full);
  // An explicit null reads the same as an absent key.
  EXPECT_EQ(DiarizationConfig::fromJSON(Json::parse(R"({"includeWordTimestamps":false,"minSpeakers":null})")),
            DiarizationConfig::defaultConfig());
}

}  // namespace
}  // namespace orvale
