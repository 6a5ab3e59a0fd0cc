/*
 * Runs the prediction service against a scripted OpenAI route, and its reply parser on its own.
 * `SentenceHome` plays the keyboard: it writes a request's keys, the test runs the coroutine to
 * its end, and the checks read back the answer keys, the chat requests sent, the log, the history
 * and the order of announcements. The tables that run the service build a new home for each case,
 * so no answer, log line or record carries over.
 */
#include "app/tethra/requests/SentencePredictionService.h"

#include "app/tethra/requests/RequestServicesTestSupport.h"
#include "app/powermodes/execution/ScreenContextCapture.h"
#include "core/models/TranscriptionError.h"
#include "platform/text/Text.h"
#include "platform/store/UserDefaults.h"
#include "app/persistence/ProviderSettingsStore.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

namespace SP = Constants::SentencePrediction;
using namespace std::chrono_literals;
using testing::DictationSettings;
using testing::Json;
using testing::Reply;
const std::string kReady(Constants::TethraNotifications::sentencePredictionReady);

// The id is random and the "Say it." text is not checked; the tests tell actions apart by type,
// label, order and switch.
QuickAction action(QuickActionType type, std::string label, std::int64_t order = 0, bool enabled = true) {
  return QuickAction::make(platform::UUID::random(), type, enabled, std::move(label), "Say it.", order);
}

// Answers at once with `text`, whatever the timeout, and keeps every timeout it was given, so a
// test can see how often and for how long it was asked. `isCapturing` starts false in the base
// class, so a test has to turn it on before the service will ask.
class ScriptedCapture final : public ScreenContextCapture {
public:
  std::optional<std::string> text;
  std::vector<double> asked;
  boost::asio::awaitable<std::optional<std::string>> requestFreshContext(double timeoutSeconds) override {
    asked.push_back(timeoutSeconds);
    co_return text;
  }
};

// Starts with OpenAI chosen and with quick suggestions and screen context off, so a plain request
// takes the free-sentence path and each test switches on only what it is about.
struct SentenceHome : testing::RequestServicesHome {
  SentenceHome() {
    configure(DictationSettings::bare(AIProvider::openAI, "sk-openai"));
    settings->providers().selectedPowerModeProvider = AIProvider::openAI;
    settings->quickSuggestionsEnabled = false;
    settings->contextCaptureEnabled = false;
  }
  // Sets no request id. Context keys that are not given are removed, because tests send several
  // requests from one home and an earlier context would otherwise leak into the next.
  void request(const std::string& context, std::optional<std::string> contextId = std::nullopt,
               std::optional<std::string> name = std::nullopt) {
    keyboard->set(context, std::string(SP::context));
    if (contextId) keyboard->set(*contextId, std::string(SP::activeContextId));
    else keyboard->removeObject(std::string(SP::activeContextId));
    if (name) keyboard->set(*name, std::string(SP::activeContextName));
    else keyboard->removeObject(std::string(SP::activeContextName));
    // Raised as for a request under way, so that a later false proves the service lowered it.
    keyboard->set(true, std::string(SP::isProcessing));
  }
  // Copies a preset to have every other field filled, then gives it a new id so that a lookup
  // finds this context and not the preset. The stored list is copied, extended and assigned back
  // whole.
  ConversationContext storeContext(SentencePredictionSettings prediction) {
    auto c = ConversationContext::presets()[0];
    c.id = platform::UUID::random();
    c.name = "Letters";
    c.contextMemory = "Writes to the council.";
    c.sentencePredictionSettings = std::move(prediction);
    auto all = settings->contexts.get();
    all.push_back(c);
    settings->contexts = all;
    return c;
  }
  std::optional<std::string> error() { return keyboard->stringForKey(std::string(SP::error)); }
  bool processing() { return keyboard->boolForKey(std::string(SP::isProcessing)); }
  // Reads the latest chat request, in which message 0 is the system prompt and message 1 the user
  // prompt. At least one chat must have been sent, as `back()` on an empty list is undefined.
  std::string userPrompt() {
    auto body = Json::parse(chats().back().body);
    return body["messages"][1]["content"].get<std::string>();
  }
  // Posted once, then the overlay let go.
  void expectAnsweredOnce(const char* what) {
    EXPECT_EQ(postsSeen(kReady, 1), 1) << what;
    // Compares the whole list, so a second announcement, a missing dismissal or the reverse order
    // all fail.
    EXPECT_EQ(order, (std::vector<std::string>{"post:" + kReady, "dismissed"})) << what;
  }
};

// The unreachable `co_return` is what makes this a coroutine. The exception therefore comes out
// when the body is awaited, not when it is called.
boost::asio::awaitable<void> failingBody() {
  throw std::runtime_error("the body failed");
  co_return;
}

// Goes through the manager and the notification registry instead of calling the service directly,
// so the wiring done by `installIn` is covered too.
TEST(SentencePredictionService, TheManagersRequestIsAnsweredOnceAndThenTheOverlayGoes) {
  SentenceHome h;
  h.routeOpenAI("On my way.");
  h.services->installIn(*h.manager);
  auto ask = [&h] {
    // Cleared on every ask, so each one is judged by its own announcements alone.
    h.order.clear();
    h.registry.post(std::string(Constants::TethraNotifications::requestSentencePrediction));
    // The loop ends at the first entry in `order`, and the deadline keeps a request that is never
    // answered from hanging the test. `settle` comes afterwards, so that the dismissal and any
    // surplus post are in the list before it is checked.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (h.order.empty() && std::chrono::steady_clock::now() < deadline) h.ctx.run_one_for(5ms);
    h.settle();
  };
  h.request("I am");
  ask();
  EXPECT_EQ(h.jsonAt(SP::results), Json(std::vector<std::string>{"On my way."}));
  h.expectAnsweredOnce("through the manager");

  // A body that fails announces nothing, and the manager lets the overlay go in its place.
  h.manager->requests().setPredictionBodies(failingBody, {});
  ask();
  // The replaced body never reaches the service, so nothing is posted and the single entry comes
  // from the manager.
  EXPECT_EQ(h.order, std::vector<std::string>{"dismissed"});
}

TEST(SentencePredictionService, SentencesAreWrittenRecordedAndAnnounced) {
  SentenceHome h;
  // Left over from an imagined earlier quick-action request; a free-sentence answer has to remove
  // it.
  h.keyboard->set(Json::array({"stale"}).dump(), std::string(SP::quickSuggestions));
  // Five lines go in and four are expected. The service stores what `requestSentencePredictions`
  // returns without shortening it, so the cut happens in that call.
  const std::string answer = "Sounds good to me.\nSee you then.\nThanks!\nOn my way.\nExtra line.";
  h.routeOpenAI(answer);
  h.request("See you at");
  h.run(h.sentences->processSentencePredictionRequest());

  const std::vector<std::string> sentences{"Sounds good to me.", "See you then.", "Thanks!", "On my way."};
  EXPECT_EQ(h.jsonAt(SP::results), Json(sentences));
  EXPECT_FALSE(h.keyboard->contains(std::string(SP::quickSuggestions)));
  EXPECT_FALSE(h.keyboard->contains(std::string(SP::error)));
  EXPECT_FALSE(h.processing());
  h.expectAnsweredOnce("prediction style");
  const std::string prompt = h.userPrompt();
  // Compares the whole prompt, which shows that no memory, context name, screen text or action
  // slipped into a plain request.
  EXPECT_EQ(prompt, TethraRequestIntake::buildSentencePredictionPrompt("See you at", "", "", "", std::nullopt, {}));

  const auto history = h.records.transcriptionHistory();
  ASSERT_EQ(history.size(), 1u);
  const auto& r = history[0];
  EXPECT_EQ(r.rawTranscribedText, "See you at");
  EXPECT_EQ(r.text, "Sounds good to me.\nSee you then.\nThanks!\nOn my way.");
  EXPECT_EQ(r.source, TranscriptionSource::prediction);
  ASSERT_TRUE(r.costBreakdown && r.sentencePredictionContext);
  const auto in = static_cast<std::int64_t>(platform::text::characterCount(prompt) / 4);
  // The joined answer has 18 + 13 + 7 + 10 characters and 3 newlines, 51 in all, which rounds down
  // to 12 tokens.
  const auto out = static_cast<std::int64_t>(platform::text::characterCount(r.text) / 4);
  EXPECT_EQ(r.costBreakdown->inputTokens, in);
  EXPECT_EQ(r.costBreakdown->outputTokens, out);
  // One term per sentence, 11 words in all; the dropped fifth line does not count.
  EXPECT_EQ(r.costBreakdown->wordCount, 4 + 3 + 1 + 3);
  EXPECT_EQ(r.costBreakdown->formattingCost, 0);
  // The rates are dollars per million tokens, 0.15 for input and 0.60 for output.
  const double cost = 0.15 * static_cast<double>(in) / 1e6 + 0.60 * static_cast<double>(out) / 1e6;
  // A missing cost becomes -1 and fails the comparison instead of being dereferenced. The
  // tolerance is this small because the costs themselves are only millionths of a dollar.
  EXPECT_NEAR(r.costBreakdown->predictionCost.value_or(-1), cost, 1e-12);
  EXPECT_NEAR(r.estimatedCost.value_or(-1), cost, 1e-12);
  EXPECT_EQ(r.sentencePredictionContext->prompt, prompt);
  EXPECT_EQ(r.sentencePredictionContext->predictions, sentences);
  EXPECT_TRUE(h.home.log.contains("Sentence prediction: Saved to history (cost: $" + platform::text::formatFixed(cost, 6) + ")"));
  // The cost of a 400-character prompt and a 100-character answer at OpenAI's fallback rates.
  EXPECT_EQ(platform::text::formatFixed(0.15 * 100 / 1e6 + 0.60 * 25 / 1e6, 6), "0.000030");
  // The typed text must not appear in any log message, only its length.
  for (const auto& m : h.messages()) EXPECT_EQ(m.find("See you at"), std::string::npos) << m;
}

// Covers both sources of quick actions and, through the system prompt, which of the two kinds of
// request follows from them.
TEST(SentencePredictionService, QuickActionsComeFromTheContextOrTheGlobalList) {
  struct Case {
    const char* what;
    std::optional<std::vector<QuickAction>> contextActions;  // none: no context
    bool globalEnabled;
    std::string logLine;
    bool suggestionStyle;
  };
  // The last case lists its actions out of order and puts the disabled one at order 0, so it would
  // come first if it were not filtered out.
  const std::vector<Case> cases = {
      {"no context, global off", std::nullopt, false, "Sentence prediction: Quick Suggestions disabled globally", false},
      {"no context, global on", std::nullopt, true, "Sentence prediction: Using 3 global Quick Actions", true},
      {"a context's empty list wins", std::vector<QuickAction>{}, true,
       "Sentence prediction: Using 0 context-specific Quick Actions", false},
      {"a context's own list, the disabled one left out",
       std::vector<QuickAction>{action(QuickActionType::negative, "No", 2), action(QuickActionType::positive, "Yes", 1),
                                action(QuickActionType::summarize, "Sum", 0, false)},
       false, "Sentence prediction: Using 2 context-specific Quick Actions", true},
  };
  for (const auto& c : cases) {
    SentenceHome h;
    h.settings->quickSuggestionsEnabled = c.globalEnabled;
    // The same marked reply serves every case. Where no actions apply, it is handled as ordinary
    // sentences.
    h.routeOpenAI("ACTION_POSITIVE: Yes!\nACTION_NEGATIVE: No.\nACTION_NEUTRAL: Maybe.");
    std::optional<std::string> id;
    if (c.contextActions) id = h.storeContext(SentencePredictionSettings{true, c.contextActions}).id.uuidString();
    h.request("", id, "Letters");
    h.run(h.sentences->processSentencePredictionRequest());
    EXPECT_TRUE(h.home.log.contains(c.logLine)) << c.what;
    const auto body = Json::parse(h.chats().back().body);
    // The system prompt tells the two styles apart: it differs between a request for suggestions
    // and one for free sentences.
    EXPECT_EQ(body["messages"][0]["content"],
              c.suggestionStyle ? DirectLanguageModelRequests::kQuickSuggestionSystemPrompt
                                : DirectLanguageModelRequests::kSentencePredictionSystemPrompt)
        << c.what;
    EXPECT_EQ(h.keyboard->contains(std::string(SP::quickSuggestions)), c.suggestionStyle) << c.what;
    // Only the last case gets here. The reply also has a neutral text, but no action asks for it,
    // so two suggestions remain: "Yes" with order 1 before "No" with order 2, although the list
    // had them the other way round.
    if (c.contextActions && !c.contextActions->empty()) {
      const auto suggestions = h.jsonAt(SP::quickSuggestions).value();
      ASSERT_EQ(suggestions.size(), 2u);
      EXPECT_EQ(suggestions[0]["type"], "positive") << "ordered by their order";
      EXPECT_EQ(suggestions[0]["text"], "Yes!");
      EXPECT_EQ(suggestions[0]["shortLabel"], "Yes");
      EXPECT_EQ(h.jsonAt(SP::results), Json::parse(R"(["Yes!","No."])"));
      EXPECT_NE(h.userPrompt().find("Context (Letters):\nWrites to the council."), std::string::npos);
    }
    h.expectAnsweredOnce(c.what);
  }
}

// Calls the static parser directly, with no home, settings or network.
TEST(SentencePredictionService, SuggestionsAreParsedFromTheirMarkers) {
  const auto positive = action(QuickActionType::positive, "Yes"), negative = action(QuickActionType::negative, "No"),
             neutral = action(QuickActionType::neutral, "Hm"), second = action(QuickActionType::positive, "Sure");
  struct Case {
    const char* what;
    std::string reply;
    std::vector<QuickAction> actions;
    std::vector<std::pair<QuickActionType, std::string>> expected;
  };
  // In the mixed-quote case the trimmed text is 'maybe" with 7 characters; the first is an opening
  // quote and the last a closing one, so both go and "maybe" is left. The lone quote has only one
  // character, so the stripping is skipped.
  const std::vector<Case> cases = {
      {"curly quotes dropped, an empty one skipped", "ACTION_POSITIVE: \u201CSounds great!\u201D\nACTION_NEGATIVE:   \n",
       {positive, negative}, {{QuickActionType::positive, "Sounds great!"}}},
      {"any case, and a lower-case marker ends a text", "action_Positive: fine action_negative: no way",
       {positive, negative}, {{QuickActionType::positive, "fine"}, {QuickActionType::negative, "no way"}}},
      {"mixed quotes, a missing marker", "ACTION_NEUTRAL: 'maybe\"", {positive, neutral},
       {{QuickActionType::neutral, "maybe"}}},
      {"one quote character is text", "ACTION_POSITIVE: \"", {positive}, {{QuickActionType::positive, "\""}}},
      {"two actions of one type share the first marker", "ACTION_POSITIVE: A\nACTION_POSITIVE: B", {positive, second},
       {{QuickActionType::positive, "A"}, {QuickActionType::positive, "A"}}},
      {"no markers", "Hello there", {positive}, {}},
  };
  for (const auto& c : cases) {
    const auto parsed = SentencePredictionService::parseQuickSuggestions(c.reply, c.actions);
    // Only type and text are compared, since every suggestion gets a random id.
    std::vector<std::pair<QuickActionType, std::string>> got;
    for (const auto& s : parsed) got.emplace_back(s.type, s.text);
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// A reply without markers is no failure: both answer keys hold empty arrays, the processing flag
// goes down and the history gets one record with empty text.
TEST(SentencePredictionService, AnUnmarkedReplyIsAnEmptySuccess) {
  SentenceHome h;
  h.settings->quickSuggestionsEnabled = true;
  h.routeOpenAI("I cannot help with that.");
  h.request("Hi");
  h.run(h.sentences->processSentencePredictionRequest());
  EXPECT_EQ(h.jsonAt(SP::results), Json::array());
  EXPECT_EQ(h.jsonAt(SP::quickSuggestions), Json::array());
  EXPECT_FALSE(h.processing());
  ASSERT_EQ(h.records.transcriptionHistory().size(), 1u);
  EXPECT_EQ(h.records.transcriptionHistory()[0].text, "");
  // The reply is logged by its length, 24 characters, and not by its words.
  EXPECT_TRUE(h.home.log.contains("Sentence prediction: Raw response (24 chars)"));
  h.expectAnsweredOnce("unmarked");
}

// Each way a run can stop short has to leave an error value, lower the flag, announce once and
// write neither results nor history.
TEST(SentencePredictionService, StopsAndFailuresAnswerOnceWithoutARecord) {
  struct Case {
    const char* what;
    std::function<std::optional<std::string>(SentenceHome&)> setUp;  // the context id sent
    std::string error;
    // How many chats the scripted route received, which shows whether a case stopped before or
    // after asking it.
    std::size_t chats;
  };
  const std::vector<Case> cases = {
      {"predictions disabled for the context",
       [](SentenceHome& h) -> std::optional<std::string> {
         // The switch alone stops the run; no list of actions is needed.
         return h.storeContext(SentencePredictionSettings{false, std::nullopt}).id.uuidString();
       },
       "", 0},
      {"no provider that writes text is set up",
       [](SentenceHome& h) -> std::optional<std::string> {
         h.settings->providers().configuredAIProviders = std::vector<AIProviderConfig>{};
         return std::nullopt;
       },
       "No AI provider configured. Add one for Power Mode in the Orvale app, under Settings \u203A Transcription & AI.", 0},
      {"the one chosen for Power Mode cannot write text: it is named",
       [](SentenceHome& h) -> std::optional<std::string> {
         // The provider is configured and chosen here, so the expected message names it instead of
         // saying that none is configured.
         h.settings->providers().configuredAIProviders = std::vector<AIProviderConfig>{DictationSettings::bare(AIProvider::deepL, "dl")};
         h.settings->providers().selectedPowerModeProvider = AIProvider::deepL;
         return std::nullopt;
       },
       "DeepL is switched off for Power Mode. Choose another provider for Power Mode in the Orvale app, under Settings "
       "\u203A Transcription & AI.",
       0},
      {"a self-hosted server chosen for Power Mode that does not answer: it is asked, and says so",
       [](SentenceHome& h) -> std::optional<std::string> {
         // The request goes to this configuration's own base URL and not to the scripted route, so
         // the case counts 0 chats even though a server was asked.
         auto local = DictationSettings::bare(AIProvider::local, "");
         local.localConfig = LocalProviderConfig{};
         local.localConfig->baseURL = "http://127.0.0.1:1";
         h.configure(local);
         h.settings->providers().selectedPowerModeProvider = AIProvider::local;
         return std::nullopt;
       },
       "Network error: Could not connect to the server.", 0},
      {"the service refuses",
       [](SentenceHome& h) -> std::optional<std::string> {
         // Replaces the route set before `setUp`. The request does arrive here, hence the one
         // chat, and the expected error carries both the status and the message from the body.
         h.routeOpenAI(testing::Handler([](const testing::RecordedRequest&) {
           return Reply::json(500, R"({"error":{"message":"Server overloaded"}})");
         }));
         return std::nullopt;
       },
       TranscriptionError::serverError(500, "Server overloaded").what(), 1},
  };
  for (const auto& c : cases) {
    SentenceHome h;
    // Set before `setUp`, so that a case can replace it. A case that wrongly went on to ask would
    // get this reply and write results, which the checks below forbid.
    h.routeOpenAI("unused");
    const auto id = c.setUp(h);
    h.request("Hi", id, "Letters");
    // An older error is planted to show that each outcome replaces it.
    h.keyboard->set(std::string("old"), std::string(SP::error));
    h.run(h.sentences->processSentencePredictionRequest());
    EXPECT_EQ(h.error(), c.error) << c.what;
    EXPECT_FALSE(h.processing()) << c.what;
    EXPECT_FALSE(h.keyboard->contains(std::string(SP::results))) << c.what;
    EXPECT_EQ(h.chats().size(), c.chats) << c.what;
    EXPECT_TRUE(h.records.transcriptionHistory().empty()) << c.what;
    h.expectAnsweredOnce(c.what);
  }
}

// Three parts share one home: ids that lead to no context, screen context switched on without
// capture, and capture that delivers text.
TEST(SentencePredictionService, UnknownContextsAndScreenText) {
  SentenceHome h;
  h.routeOpenAI("One.");
  // Neither a UUID nor a known id is a context: no gate, no memory.
  for (std::string id : {std::string("not-a-uuid"), platform::UUID::random().uuidString()}) {
    h.request("Hi", id, "Ghost");
    h.run(h.sentences->processSentencePredictionRequest());
    EXPECT_EQ(h.userPrompt(), TethraRequestIntake::buildSentencePredictionPrompt("Hi", "", "", "Ghost", std::nullopt, {}));
  }
  // Screen context on but not capturing.
  h.settings->contextCaptureEnabled = true;
  h.request("Hi");
  h.run(h.sentences->processSentencePredictionRequest());
  EXPECT_TRUE(h.home.log.contains("Sentence prediction: Context capture enabled but not active"));

  // Declared before `withScreen`, which keeps only a pointer to it, so the capture outlives the
  // service.
  ScriptedCapture capture;
  capture.isCapturing = true;
  capture.text = "Invoice 42 is overdue";
  // Builds a second service by hand over the same home, because the capture is fixed at
  // construction. `finished` is left unset, which the service allows, and `post` does nothing
  // since this part does not check announcements.
  SentencePredictionService::Dependencies d;
  d.sharedDefaults = h.home.suite();
  d.settings = h.settings.get();
  d.requests = &h.requests;
  d.provider = [&h](const std::optional<ConversationContext>& c) { return h.manager->requests().resolvePredictionProvider(c); };
  d.records = &h.records;
  d.catalogue = h.catalogue.manager.get();
  d.screenCapture = &capture;
  d.post = [](std::string_view) {};
  d.clock = &h.home.clock;
  d.log = h.home.log.logger();
  SentencePredictionService withScreen(std::move(d));
  h.request("Hi");
  h.run(withScreen.processSentencePredictionRequest());
  // One entry proves a single ask, and its value is the service's three-second limit.
  EXPECT_EQ(capture.asked, std::vector<double>{3});
  EXPECT_NE(h.userPrompt().find("Invoice 42 is overdue"), std::string::npos);
  // "Invoice 42 is overdue" has 21 characters. The text itself has to reach the prompt but stay
  // out of the log, which the last loop checks.
  EXPECT_TRUE(h.home.log.contains("Sentence prediction: Got screen context (21 chars)"));
  for (const auto& m : h.messages()) EXPECT_EQ(m.find("Invoice"), std::string::npos) << m;
}

}  // namespace
}  // namespace orvale
