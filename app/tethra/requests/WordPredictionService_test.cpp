/*
 * Runs the word prediction service against a scripted provider and checks what the keyboard would
 * find afterwards. A test writes the request keys, runs the service's coroutine and then looks at
 * the result keys, the notifications, the history and the log. Most of them call the service
 * directly; the last one starts it through a posted notification. The stale-request test steps the
 * event loop by hand, because it has to change the keys while a reply is still on its way.
 */
#include "app/tethra/requests/WordPredictionService.h"

#include "app/persistence/ProviderSettingsStore.h"
#include "app/tethra/requests/RequestServicesTestSupport.h"
#include "core/models/TranscriptionError.h"
#include "platform/store/UserDefaults.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

namespace K = Constants::Keys;
using namespace std::chrono_literals;
using testing::DictationSettings;
using testing::Json;
using testing::Reply;
const std::string kWordsReady(Constants::AIWordPredictionNotifications::predictionReady);

// Plays the keyboard's end of the exchange: request() writes the keys, while error() and
// processing() read back what the service left.
struct WordHome : testing::RequestServicesHome {
  WordHome() {
    // Words are asked of the Power Mode choices; the formatting selection (Deepgram, which
    // writes no text) plays no part.
    configure(DictationSettings::bare(AIProvider::deepgram, "dg-key"));
    configure(DictationSettings::bare(AIProvider::anthropic, "ant-key"));
    // Both selections are set after the configure calls, so the tests do not depend on what those
    // calls leave selected.
    settings->providers().selectedFormattingProvider = AIProvider::deepgram;
    settings->providers().selectedPowerModeProvider = AIProvider::anthropic;
  }
  // What the keyboard writes before it posts (missing values are left out).
  void request(std::optional<std::string> prefix, std::optional<std::string> context,
               std::optional<std::string> language = "en", std::optional<std::string> requestId = std::nullopt) {
    // A missing value removes its key, so a later request in the same test cannot inherit, say,
    // the id of an earlier one.
    auto put = [this](std::string_view k, const std::optional<std::string>& v) {
      if (v) keyboard->set(*v, std::string(k));
      else keyboard->removeObject(std::string(k));
    };
    put(K::aiWordPredictionPrefix, prefix);
    put(K::aiWordPredictionContext, context);
    put(K::aiWordPredictionLanguage, language);
    put(K::aiWordPredictionRequestId, requestId);
    // Starts as true, so a false afterwards shows that the service cleared it.
    keyboard->set(true, std::string(K::aiWordPredictionIsProcessing));
  }
  std::optional<std::string> error() { return keyboard->stringForKey(std::string(K::aiWordPredictionError)); }
  bool processing() { return keyboard->boolForKey(std::string(K::aiWordPredictionIsProcessing)); }
};

// Follows one success from end to end: a reply with one word per line becomes a JSON array for the
// keyboard and a comma-separated text in the history.
TEST(WordPredictionService, AnthropicWordsAreWrittenRecordedAndAnnounced) {
  WordHome h;
  h.routeAnthropic("world\nwork\nwould");
  h.request("wo", "Hello");
  h.run(h.words->answerWordPredictionRequest());

  EXPECT_EQ(h.jsonAt(K::aiWordPredictionResults), Json::parse(R"(["world","work","would"])"));
  EXPECT_FALSE(h.error());
  EXPECT_FALSE(h.processing());
  EXPECT_EQ(h.postsSeen(kWordsReady, 1), 1);
  ASSERT_EQ(h.chats().size(), 1u);
  EXPECT_EQ(h.chats()[0].path, "/v1/messages");
  EXPECT_EQ(h.chats()[0].header("x-api-key"), "ant-key");

  // (2 + 5 + 200) / 4 = 51 in, 16 / 4 = 4 out, at the fallback 0.8 / 4.0.
  const auto history = h.records.transcriptionHistory();
  ASSERT_EQ(history.size(), 1u);
  const auto& r = history[0];
  EXPECT_EQ(r.rawTranscribedText, "[wo]");
  EXPECT_EQ(r.text, "world, work, would");
  EXPECT_EQ(r.source, TranscriptionSource::prediction);
  EXPECT_EQ(r.provider, AIProvider::anthropic);
  EXPECT_EQ(r.mode, FormattingMode::raw);
  EXPECT_FALSE(r.contextName);
  ASSERT_TRUE(r.costBreakdown);
  EXPECT_EQ(r.costBreakdown->inputTokens, 51);
  EXPECT_EQ(r.costBreakdown->outputTokens, 4);
  // 51 x 0.8 + 4 x 4.0 = 56.8, divided by a million tokens. The whole amount is held as formatting
  // cost, and the prediction cost stays unset.
  EXPECT_NEAR(r.costBreakdown->formattingCost, 0.0000568, 1e-12);
  EXPECT_EQ(r.costBreakdown->transcriptionCost, 0);
  EXPECT_FALSE(r.costBreakdown->predictionCost);
  EXPECT_NEAR(r.estimatedCost.value_or(0), 0.0000568, 1e-12);
  // Six decimals round 0.0000568 up to 0.000057.
  EXPECT_TRUE(h.home.log.contains("AI word prediction cost: $0.000057"));
  EXPECT_TRUE(h.home.log.contains("AI word prediction: 3 results"));
}

TEST(WordPredictionService, MissingKeysLongContextAndTheLog) {
  WordHome h;
  h.routeAnthropic("x");
  h.request(std::nullopt, std::nullopt, std::nullopt);
  h.run(h.words->answerWordPredictionRequest());
  auto prompt = Json::parse(h.chats().back().body)["messages"][0]["content"].get<std::string>();
  // With no keys to read, the prefix becomes empty and the language falls back to "en".
  EXPECT_NE(prompt.find("Partial word: \"\"\nLanguage: en\n"), std::string::npos);
  EXPECT_NE(prompt.find("Context (last 100 chars): \n"), std::string::npos);

  // The cut falls exactly between the two letters, so taking one character too many would bring a
  // q into the prompt.
  const std::string context = std::string(400, 'q') + std::string(100, 'z');
  // The first request, with nothing typed, is estimated at 200 / 4 = 50 tokens, so the 75 expected
  // below also shows that entry 0 is the newest.
  h.request("zeb", context);
  h.run(h.words->answerWordPredictionRequest());
  prompt = Json::parse(h.chats().back().body)["messages"][0]["content"].get<std::string>();
  EXPECT_NE(prompt.find("Context (last 100 chars): " + std::string(100, 'z') + "\n"), std::string::npos);
  // Searches the whole prompt, so it also needs the prompt's fixed wording to be free of the
  // letter q.
  EXPECT_EQ(prompt.find('q'), std::string::npos);
  // (3 + 100 + 200) / 4
  EXPECT_EQ(h.records.transcriptionHistory()[0].costBreakdown->inputTokens, 75);
  // Typed text never reaches the log, only its length.
  for (const auto& m : h.messages()) {
    EXPECT_EQ(m.find("zzz"), std::string::npos) << m;
    EXPECT_EQ(m.find("zeb"), std::string::npos) << m;
  }
  // The log gives the full length of the context, not the 100 characters that were sent.
  EXPECT_TRUE(h.home.log.contains("AI word prediction: prefix 3 chars, context 500 chars"));
}

TEST(WordPredictionService, FailuresAnswerWithTheirMessageAndRecordNothing) {
  struct Case {
    const char* what;
    std::function<void(WordHome&)> setUp;
    std::string error;
    // Counts the chats that reached the scripted provider. It is 0 for the self-hosted case too,
    // because that call goes to a different server.
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"nothing configured",
       [](WordHome& h) { h.settings->providers().configuredAIProviders = std::vector<AIProviderConfig>{}; },
       "Configure an AI provider in the Orvale app, under Settings \u203A Transcription & AI", 0},
      {"a self-hosted server chosen for Power Mode that does not answer: it is asked, and says so",
       [](WordHome& h) {
         // The base URL names a loopback port where no listener is expected, so the call ends in a
         // connection error.
         auto local = DictationSettings::bare(AIProvider::local, "");
         local.localConfig = LocalProviderConfig{};
         local.localConfig->baseURL = "http://127.0.0.1:1";
         h.configure(local);
         h.settings->providers().selectedPowerModeProvider = AIProvider::local;
       },
       "Network error: Could not connect to the server.", 0},
      {"the service refuses", [](WordHome& h) { h.peer.on("POST", "/v1/messages", Reply::json(429, R"({"type":"error","error":{"type":"rate_limit_error","message":"Slow down"}})")); },
       TranscriptionError::serverError(429, "Slow down").what(), 1},
  };
  for (const auto& c : cases) {
    WordHome h;
    h.routeAnthropic("unused");
    // Runs after the default route is in place, so that the refusing case can replace it with its
    // 429 reply.
    c.setUp(h);
    h.request("wo", "Hello");
    h.run(h.words->answerWordPredictionRequest());
    EXPECT_EQ(h.error(), c.error) << c.what;
    EXPECT_FALSE(h.processing()) << c.what;
    EXPECT_FALSE(h.jsonAt(K::aiWordPredictionResults)) << c.what;
    // A failure is announced like a success; the keyboard learns which it was from the keys.
    EXPECT_EQ(h.postsSeen(kWordsReady, 1), 1) << c.what;
    EXPECT_TRUE(h.records.transcriptionHistory().empty()) << c.what;
    EXPECT_EQ(h.chats().size(), c.requests) << c.what;
  }
}

TEST(WordPredictionService, EmptyAnswersAndCatalogueWithoutAnOutputPrice) {
  WordHome h;
  // Priced by the model asked (Anthropic's small one, as its configuration names none).
  h.catalogue.load(R"({"anthropic":{"displayName":"Claude","status":"operational","pricing":{"claude-haiku-4-5":{"inputPerMToken":3.0}}}})");
  // A reply of blank lines holds no words. That is an answer and not a failure, so the results are
  // an empty array instead of a missing key.
  h.routeAnthropic("\n \n");
  h.request("wo", "Hello");
  h.run(h.words->answerWordPredictionRequest());
  EXPECT_EQ(h.jsonAt(K::aiWordPredictionResults), Json::array());
  const auto r = h.records.transcriptionHistory().at(0);
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(r.costBreakdown->outputTokens, 0);
  // The input price alone would give 51 x 3.0 / 1,000,000 = 0.000153, so the 0 shows that a model
  // listed without an output price is not priced in part.
  EXPECT_EQ(r.estimatedCost, 0);
  EXPECT_TRUE(h.home.log.contains("AI word prediction: 0 results"));
}

TEST(WordPredictionService, AnAnswerGoesOnlyToItsOwnRequest) {
  WordHome h;
  // The delay leaves time to change the request keys after the call has gone out and before its
  // reply arrives.
  h.peer.on("POST", "/v1/messages",
            testing::providers::anthropicMessages(Reply::json(200, testing::anthropicMessage("late")).afterDelay(300ms)));
  h.request("wo", "Hello", "en", "A");
  bool done = false;
  // Spawned instead of passed to run(), because the test has to act while the call is pending. The
  // handler sets done whether or not the coroutine threw.
  boost::asio::co_spawn(h.ctx, h.words->answerWordPredictionRequest(), [&](std::exception_ptr) { done = true; });
  while (h.peer.requestCount() == 0) h.ctx.run_one_for(5ms);
  // The keyboard has moved on to a newer request meanwhile.
  h.request("wor", "Hello", "en", "B");
  while (!done) h.ctx.run_one_for(5ms);
  h.settle();
  EXPECT_FALSE(h.jsonAt(K::aiWordPredictionResults));
  EXPECT_FALSE(h.keyboard->contains(std::string(K::aiWordPredictionResultRequestId)));
  // The flag now belongs to request B, which is still waiting; the late answer to A must not clear
  // it.
  EXPECT_TRUE(h.processing());
  EXPECT_EQ(h.posted[kWordsReady], 0);
  EXPECT_EQ(h.records.transcriptionHistory().size(), 1u);  // the call was made and is paid for

  // A request the keyboard has given up (it removed the keys at its time-out) is not answered.
  h.request("wo", "Hello", "en", "C");
  // Reset because the same flag watches the second call. The loop below waits while the count is
  // 1, the call already made for A.
  done = false;
  boost::asio::co_spawn(h.ctx, h.words->answerWordPredictionRequest(), [&](std::exception_ptr) { done = true; });
  while (h.peer.requestCount() == 1) h.ctx.run_one_for(5ms);
  // The service still holds "C" but the store has no id, and that counts as a mismatch.
  h.keyboard->removeObject(std::string(K::aiWordPredictionRequestId));
  while (!done) h.ctx.run_one_for(5ms);
  EXPECT_FALSE(h.jsonAt(K::aiWordPredictionResults));
  EXPECT_FALSE(h.keyboard->contains(std::string(K::aiWordPredictionResultRequestId)));
  EXPECT_EQ(h.posted[kWordsReady], 0);
  h.request("wor", "Hello", "en", "B");

  // Its own answer carries its id; a request without an id is answered as before.
  h.routeAnthropic("word");
  h.run(h.words->answerWordPredictionRequest());
  EXPECT_EQ(h.keyboard->stringForKey(std::string(K::aiWordPredictionResultRequestId)), "B");
  EXPECT_EQ(h.jsonAt(K::aiWordPredictionResults), Json::parse(R"(["word"])"));
  // Leaves out the id, which removes the key. The service then reads no id and finds none when it
  // writes, so the answer goes through.
  h.request("w", "Hello");
  h.routeAnthropic("we");
  h.run(h.words->answerWordPredictionRequest());
  EXPECT_EQ(h.jsonAt(K::aiWordPredictionResults), Json::parse(R"(["we"])"));
  // Two posts in total, for B and for the request without an id; the late answers to A and C added
  // none.
  EXPECT_EQ(h.postsSeen(kWordsReady, 2), 2);
}

// Checks the path from the keyboard's notification through the manager to the service, which the
// other tests skip by calling the service themselves.
TEST(WordPredictionService, TheManagersRequestRunsTheService) {
  WordHome h;
  h.routeAnthropic("world");
  // The first body is left empty, as this test needs only the word one. The lambda holds h by
  // reference, so h must outlive the request.
  h.manager->requests().setPredictionBodies({}, [&h] { return h.words->answerWordPredictionRequest(); });
  h.request("wo", "Hello");
  h.registry.post(std::string(Constants::AIWordPredictionNotifications::requestPrediction));
  // Bounds the wait, so a lost notification ends in a failed check below instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (h.posted[kWordsReady] == 0 && std::chrono::steady_clock::now() < deadline) h.ctx.run_one_for(5ms);
  EXPECT_EQ(h.jsonAt(K::aiWordPredictionResults), Json::parse(R"(["world"])"));
}

}  // namespace
}  // namespace orvale
