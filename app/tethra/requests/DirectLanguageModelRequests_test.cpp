/*
 * Checks the direct language-model calls from the prompt text down to the bytes a provider
 * receives. The prompt and line-splitting tests call static functions alone; the others run real
 * requests through a URLSession to a fake peer on which all three providers' routes live, then
 * compare the recorded request, the returned value or the text of the exception. Time comes from a
 * manual clock, so a time-out happens only when a test moves the clock. Each test routes its
 * replies before starting a call.
 */
#include "app/tethra/requests/DirectLanguageModelRequests.h"

#include "core/models/TranscriptionError.h"
#include "core/networking/URLSession.h"
#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using platform::json::Json;
using testing::Reply;
using namespace std::chrono_literals;
namespace providers = testing::providers;
using R = DirectLanguageModelRequests;

// Built from the model constant, so the route follows a change of model. The name is inserted
// without percent-encoding, which matches the request only as long as encoding leaves it
// unchanged.
const std::string kGeminiPath = "/v1beta/models/" + std::string(R::kGeminiModel) + ":generateContent";

// The code under test reads only choices[0].message.content; the other fields give the reply the
// shape of a real one and show that they do no harm.
std::string openAIReply(const std::string& text) {
  return Json{{"id", "chatcmpl-1"},
              {"object", "chat.completion"},
              {"choices", Json::array({Json{{"index", 0},
                                            {"message", {{"role", "assistant"}, {"content", text}}},
                                            {"finish_reason", "stop"}}})}}
      .dump();
}
std::string anthropicReply(const std::string& text) {
  return Json{{"id", "msg_1"},
              {"type", "message"},
              {"role", "assistant"},
              {"model", std::string(R::kAnthropicModel)},
              {"content", Json::array({Json{{"type", "text"}, {"text", text}}})},
              {"stop_reason", "end_turn"}}
      .dump();
}
// The text sits at candidates[0].content.parts[0].text, two arrays deep, the longest of the three
// paths that the reply parser follows.
std::string geminiReply(const std::string& text) {
  return Json{{"candidates", Json::array({Json{{"content", {{"role", "model"}, {"parts", Json::array({Json{{"text", text}}})}}},
                                               {"finishReason", "STOP"}}})}}
      .dump();
}

AIProviderConfig keyed(AIProvider p, std::string key = "sk-secret") {
  AIProviderConfig c;
  c.provider = p;
  c.apiKey = std::move(key);
  return c;
}

// Members are built from top to bottom and destroyed in reverse, so the order matters: the peer
// must exist before its base URL is handed to the requests, and the session and clock before the
// object that refers to them.
struct DirectRequests : ::testing::Test {
  testing::FakePeer peer;
  // The loop outlives the session: a transfer the session's thread ends while it stops posts
  // its completion to the loop's executor.
  testing::TestLoop loop;
  URLSession session;
  platform::ManualClock clock;
  // All three endpoints lead to the same peer, which tells the providers apart by path alone.
  R requests{session, clock, R::Endpoints{peer.baseURL(), peer.baseURL(), peer.baseURL()}};

  // Gives the same text in each provider's own wrapping. A test calls it again to switch to
  // another text.
  void routeAll(const std::string& text) {
    peer.on("POST", "/v1/chat/completions", providers::openAIChatCompletions(Reply::json(200, openAIReply(text))));
    peer.on("POST", "/v1/messages", providers::anthropicMessages(Reply::json(200, anthropicReply(text))));
    peer.on("POST", kGeminiPath, providers::geminiGenerateContent(Reply::json(200, geminiReply(text))));
  }
  template <class T>
  T run(boost::asio::awaitable<T> op) {
    // Blocks the test until the coroutine has finished; an exception thrown inside it comes out of
    // get().
    return loop.start(std::move(op)).get();
  }
  // The failure of a call, as its description.
  template <class T>
  std::string failure(boost::asio::awaitable<T> op) {
    try {
      run(std::move(op));
    } catch (const std::exception& e) {
      return e.what();
    }
    // A marker for a call that succeeded, so a comparison with an expected error fails with
    // readable output.
    return "no failure";
  }
  // The fixed arguments are the ones the request test uses to build its expected word prompt; they
  // must change together.
  std::vector<std::string> words(AIProvider p) {
    return run(requests.requestWordCompletions("wo", "Hello", "en", keyed(p), p));
  }
};

TEST(DirectLanguageModelPrompts, SystemPromptsAndTheWordPrompt) {
  // The lengths catch an accidental change to the wording, such as a space lost where two string
  // literals join.
  EXPECT_EQ(platform::text::characterCount(R::kQuickSuggestionSystemPrompt), 210u);
  EXPECT_EQ(platform::text::characterCount(R::kSentencePredictionSystemPrompt), 235u);
  // Of these 250 characters just the last 100 may reach the prompt, so not a single "a" of the
  // context should be left.
  const std::string context = std::string(150, 'a') + std::string(100, 'b');
  const auto prompt = R::wordPredictionPrompt("", context, "pl");
  const std::string expected =
      "You are a word prediction assistant. Given the context and partial word, suggest 3-5 words that could complete "
      "or follow the partial word.\n\nContext (last 100 chars): " +
      std::string(100, 'b') +
      "\nPartial word: \"\"\nLanguage: pl\n\nRules:\n- Return ONLY the predicted words, one per line\n- Words should "
      "naturally follow from the context\n- If partial word is provided, complete it first, then suggest next words\n- "
      "If partial word is empty, suggest the most likely next words\n- Keep predictions relevant and common\n- No "
      "explanations, just the words";
  EXPECT_EQ(prompt, expected);
  // Starts at one because newlines separate lines: 12 newlines make 13 lines, blank ones included.
  int lines = 1;
  for (char c : prompt) lines += c == '\n';
  EXPECT_EQ(lines, 13);
}

TEST(DirectLanguageModelPrompts, ReplyLinesBecomeSentencesAndWords) {
  struct Case {
    const char* what;
    std::string reply;
    std::vector<std::string> sentences, words;
  };
  // The two sides of kWordLengthLimit: 30 characters is the first length dropped, 29 the last one
  // kept.
  const std::string thirty(30, 'x'), twentyNine(29, 'y');
  // Each reply goes through both functions, which shows where they differ: sentences stop at four
  // and have no length limit, words stop at five and do. In the line-break case the CR LF pair
  // leaves an empty piece that is dropped, so six letters remain, cut to a to d and a to e. In the
  // last case 29 letters and an accented one, written as a letter plus a combining mark, make 30
  // characters and so are too long for a word.
  const std::vector<Case> cases = {
      {"blank lines and padding", "\n  First.  \n\nSecond.\nThird.\nFourth.\nFifth.",
       {"First.", "Second.", "Third.", "Fourth."}, {"First.", "Second.", "Third.", "Fourth.", "Fifth."}},
      {"every platform line break", "a\rb\r\nc\u2028d\u2029e\u0085f", {"a", "b", "c", "d"}, {"a", "b", "c", "d", "e"}},
      {"blank only", " \n\t\n", {}, {}},
      {"numbering and quotes are kept", "1. \"Hi\"", {"1. \"Hi\""}, {"1. \"Hi\""}},
      {"a word of 30 characters is dropped", thirty + "\n" + twentyNine, {thirty, twentyNine}, {twentyNine}},
      {"seven short lines", "a\nb\nc\nd\ne\nf\ng", {"a", "b", "c", "d"}, {"a", "b", "c", "d", "e"}},
      {"thirty characters counted as the user sees them", std::string(29, 'e') + "e\u0301", {std::string(29, 'e') + "e\u0301"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(R::sentenceLines(c.reply), c.sentences) << c.what;
    EXPECT_EQ(R::wordLines(c.reply), c.words) << c.what;
  }
}

// Covers the three providers times the three calls, nine requests in all, each compared as a whole
// body so that an extra or missing field fails as well.
TEST_F(DirectRequests, EachProviderGetsItsRequestForEachMember) {
  routeAll("ok");
  struct Case {
    AIProvider provider;
    int member;  // 0 suggestions, 1 sentences, 2 words
    std::string path;
    Json body;
  };
  const std::string prompt = "Current text: \"Hi\"";
  const std::string wordPrompt = R::wordPredictionPrompt("wo", "Hello", "en");
  const std::string suggest(R::kQuickSuggestionSystemPrompt), predict(R::kSentencePredictionSystemPrompt);
  // The expected bodies are written out here apart from the code under test, with the model name
  // and limits as literals, so a changed default shows up as a failure.
  auto openAI = [](const std::string& system, const std::string& user, int max, double temperature) {
    Json messages = Json::array();
    if (!system.empty()) messages.push_back({{"role", "system"}, {"content", system}});
    messages.push_back({{"role", "user"}, {"content", user}});
    return Json{{"model", "gpt-4o-mini"}, {"messages", messages}, {"max_tokens", max}, {"temperature", temperature}};
  };
  // Takes no temperature, since the request to Anthropic carries none.
  auto anthropic = [](const std::string& system, const std::string& user, int max) {
    Json body{{"model", std::string(R::kAnthropicModel)},
              {"max_tokens", max},
              {"messages", Json::array({{{"role", "user"}, {"content", user}}})}};
    if (!system.empty()) body["system"] = system;
    return body;
  };
  // Takes no system prompt: the expected Gemini body holds the user's text and the generation
  // settings only.
  auto gemini = [](const std::string& user, int max, double temperature) {
    return Json{{"contents", Json::array({{{"parts", Json::array({{{"text", user}}})}}})},
                {"generationConfig", {{"maxOutputTokens", max}, {"temperature", temperature}}}};
  };
  const std::vector<Case> cases = {
      {AIProvider::openAI, 0, "/v1/chat/completions", openAI(suggest, prompt, 300, 0.8)},
      {AIProvider::openAI, 1, "/v1/chat/completions", openAI(predict, prompt, 200, 0.8)},
      {AIProvider::openAI, 2, "/v1/chat/completions", openAI("", wordPrompt, 30, 0.5)},
      {AIProvider::anthropic, 0, "/v1/messages", anthropic(suggest, prompt, 300)},
      {AIProvider::anthropic, 1, "/v1/messages", anthropic(predict, prompt, 200)},
      {AIProvider::anthropic, 2, "/v1/messages", anthropic("", wordPrompt, 30)},
      {AIProvider::google, 0, kGeminiPath, gemini(prompt, 300, 0.8)},
      {AIProvider::google, 1, kGeminiPath, gemini(prompt, 200, 0.8)},
      {AIProvider::google, 2, kGeminiPath, gemini(wordPrompt, 30, 0.5)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::string(platform::rawValue(c.provider)) + " member " + std::to_string(c.member));
    if (c.member == 0) EXPECT_EQ(run(requests.requestQuickSuggestionText(prompt, keyed(c.provider), c.provider)), "ok");
    if (c.member == 1)
      EXPECT_EQ(run(requests.requestSentencePredictions(prompt, keyed(c.provider), c.provider)), std::vector<std::string>{"ok"});
    if (c.member == 2) EXPECT_EQ(words(c.provider), std::vector<std::string>{"ok"});
    // Each call must cause exactly one request. The check is fatal because without a new request
    // the next line would examine the one from the previous case.
    ASSERT_EQ(peer.requestCount(), i + 1);
    const auto r = peer.requests().back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.query, "");
    // Compared as parsed JSON, so the order of keys and the spacing in the text don't matter.
    EXPECT_EQ(Json::parse(r.body), c.body);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    switch (c.provider) {
      case AIProvider::openAI:
        EXPECT_EQ(r.header("Authorization"), "Bearer sk-secret");
        break;
      case AIProvider::anthropic:
        EXPECT_EQ(r.header("x-api-key"), "sk-secret");
        EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
        // The key must travel in Anthropic's own header and not as a bearer token too.
        EXPECT_FALSE(r.header("Authorization"));
        break;
      default:
        // The key only in its header: never in the URL.
        EXPECT_EQ(r.header("x-goog-api-key"), "sk-secret");
        EXPECT_EQ(r.target.find("sk-secret"), std::string::npos);
        break;
    }
  }
}

// The routes are set up so that a request sent by mistake would be answered and counted; the
// expected failure has to come before anything leaves.
TEST_F(DirectRequests, OtherProvidersSendNothing) {
  routeAll("ok");
  for (auto p : {AIProvider::deepL, AIProvider::local, AIProvider::deepgram})
    EXPECT_EQ(failure(requests.requestWordCompletions("a", "b", "en", keyed(p), p)),
              TranscriptionError(TranscriptionError::Kind::providerNotConfigured).what());
  EXPECT_EQ(peer.requestCount(), 0u);
}

TEST_F(DirectRequests, StatusesAndRepliesTheServicesRefuseOrGarble) {
  struct Case {
    const char* what;
    AIProvider provider;
    Reply reply;
    std::string error;
  };
  // The first three cases fail on the status, the rest on the shape of a 200 reply. The HTML page
  // and the empty object have no error message to offer, so their errors carry the code alone.
  const std::vector<Case> cases = {
      {"429 with the service's message", AIProvider::openAI,
       Reply::json(429, R"({"error":{"message":"Rate limit","type":"requests","code":"rate_limit_exceeded"}})"),
       TranscriptionError::serverError(429, "Rate limit").what()},
      {"500 with an HTML page", AIProvider::anthropic, Reply::html(500, "<html><body>Bad gateway</body></html>"),
       TranscriptionError::serverError(500, std::nullopt).what()},
      {"201 is not an answer", AIProvider::google, Reply::json(201, "{}"),
       TranscriptionError::serverError(201, std::nullopt).what()},
      {"OpenAI without choices", AIProvider::openAI, Reply::json(200, R"({"choices":[]})"),
       TranscriptionError::unexpectedResponse("Failed to parse OpenAI response").what()},
      {"Anthropic without text", AIProvider::anthropic, Reply::json(200, R"({"content":[{"type":"text"}]})"),
       TranscriptionError::unexpectedResponse("Failed to parse Anthropic response").what()},
      {"Gemini without parts", AIProvider::google, Reply::json(200, R"({"candidates":[{"content":{"parts":[]}}]})"),
       TranscriptionError::unexpectedResponse("Failed to parse Google response").what()},
  };
  for (const auto& c : cases) {
    // The reply is put on all three routes since only the case's own provider is asked; the other
    // two go unused.
    peer.on("POST", "/v1/chat/completions", c.reply);
    peer.on("POST", "/v1/messages", c.reply);
    peer.on("POST", kGeminiPath, c.reply);
    EXPECT_EQ(failure(requests.requestQuickSuggestionText("p", keyed(c.provider), c.provider)), c.error) << c.what;
  }
  // A 200 that is not JSON at all fails with the parser's own error.
  peer.on("POST", "/v1/chat/completions", Reply::text(200, "not json"));
  // Only the fact of a failure is checked, as the wording belongs to the JSON parser.
  EXPECT_NE(failure(requests.requestQuickSuggestionText("p", keyed(AIProvider::openAI), AIProvider::openAI)), "no failure");
}

TEST_F(DirectRequests, RepliesAreCleanedPerMember) {
  routeAll("  Sure!\n");
  // The padding and the newline survive, because quick suggestions are returned without trimming.
  EXPECT_EQ(run(requests.requestQuickSuggestionText("p", keyed(AIProvider::openAI), AIProvider::openAI)), "  Sure!\n");
  // The same blank reply has two outcomes: an error for sentences, an empty list for words.
  routeAll("\n \n");
  EXPECT_EQ(failure(requests.requestSentencePredictions("p", keyed(AIProvider::google), AIProvider::google)),
            TranscriptionError::unexpectedResponse("No predictions generated").what());
  EXPECT_TRUE(words(AIProvider::anthropic).empty());
}

TEST_F(DirectRequests, TheServicesRefuseRetiredModels) {
  // The fakes refuse what the services refuse today; the fixed models are ones they serve.
  peer.on("POST", "/v1/messages", providers::anthropicMessages(Reply::json(200, anthropicReply("x"))));
  EXPECT_EQ(words(AIProvider::anthropic), std::vector<std::string>{"x"});
  // Reuses the body just accepted and changes nothing but the model, so the refusal below can be
  // put down to the model name.
  auto old = Json::parse(peer.requests().back().body);
  old["model"] = "claude-3-haiku-20240307";
  // Calls the fake's handler directly, without the network. Its prepared reply is a 200, so a 404
  // can only come from the handler's own checks.
  auto refused = providers::anthropicMessages(Reply::json(200, "{}"))(testing::RecordedRequest{
      "POST", "/v1/messages", "/v1/messages", "", {{"x-api-key", "k"}, {"anthropic-version", "2023-06-01"}}, old.dump(), {}, {}});
  EXPECT_EQ(refused.status, 404);
}

// Word completions have a limit of three seconds, which the two clock steps of 2900 ms and 100 ms
// add up to exactly.
TEST_F(DirectRequests, AStalledServiceEndsAtTheMembersTimeOut) {
  peer.on("POST", "/v1/chat/completions", Reply::stalled());
  auto call = loop.start(requests.requestWordCompletions("a", "b", "en", keyed(AIProvider::openAI), AIProvider::openAI));
  ASSERT_TRUE(peer.waitForRequests(1));
  // The call must already be sleeping on the clock before the time moves. Advanced earlier, the
  // clock would not count towards a limit that starts afterwards, and the call would still be
  // waiting at the end.
  ASSERT_TRUE(testing::eventually([&] { return clock.pendingSleepers() > 0; }));
  clock.advance(2900ms);
  // This wait runs in real time and gives a call that ends too early the chance to show itself.
  EXPECT_EQ(call.wait_for(100ms), std::future_status::timeout);
  clock.advance(100ms);
  // The limit has been reached on the manual clock; the five real seconds merely leave room for
  // the loop to finish the call.
  ASSERT_EQ(call.wait_for(5s), std::future_status::ready);
  try {
    call.get();
    // Reached only if the call returns a value, which a stalled peer should make impossible.
    ADD_FAILURE() << "no time-out";
  } catch (const URLError& e) {
    EXPECT_EQ(e.code(), URLError::Code::timedOut);
  }
  // The time-out has to drop the transfer as well as stop waiting for it; the peer notices that
  // its reply was given up.
  EXPECT_TRUE(peer.waitForAbandonedReplies(1));
}

}  // namespace
}  // namespace orvale
