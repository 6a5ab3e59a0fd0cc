/*
 * Drives the request intake from the keyboard's side: the fixture writes a request into the shared
 * defaults, calls the intake directly, then turns the event loop until status, result and
 * notification show the outcome. Provider traffic goes to a local fake peer, so the tests can
 * count calls and read prompts, while the session and the prediction body are counters and
 * lambdas. The later tests check how a sentence prediction starts or dismisses a session, which
 * provider it resolves to, and the exact wording of its prompt. Work on the loop advances only
 * while a test pumps or settles it.
 */
#include "app/tethra/TethraRequestIntake.h"

#include "app/dictation/CatalogueTestSupport.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/DictationTestSupport.h"
#include "app/dictation/ProviderFactory.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/tethra/TethraTestSupport.h"
#include "core/networking/HTTPClient.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FakePeer.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

namespace AP = Constants::AIProcess;
using namespace std::chrono_literals;
using testing::Reply;

// Splices the text into the JSON unescaped, so a caller must pass text without quotes, backslashes
// or line breaks, or the body stops being valid JSON.
std::string intakeChatReply(const std::string& text) {
  return R"({"id":"chatcmpl-1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":")" +
         text + R"("},"finish_reason":"stop"}],"usage":{"prompt_tokens":10,"completion_tokens":3,"total_tokens":13}})";
}

// Member order matters here. The intake receives raw pointers to the channel, settings, provider
// factory, records and catalogue, and its lambdas capture this fixture. Members are destroyed in
// reverse order, so the fixture lets go of the intake before it destroys the things the intake
// points to.
struct Intake : testing::TethraHome {
  testing::FakePeer peer;
  URLSession urlSession;
  HTTPClient client{urlSession, platform::Clock::system(), [](const std::string&) {}};
  testing::CatalogueHome catalogue;
  InMemoryDictationRecords records;
  int predictions = 0;
  // The session the intake serves, as a fake: whether it runs, and what the intake asked of it.
  bool sessionActive = false;
  int backgroundStarts = 0;
  int dismissals = 0;
  TethraKeyboardChannel channel = keyboardChannel();
  std::shared_ptr<ProviderFactory> providers;
  std::shared_ptr<TethraRequestIntake> intake;
  // Counts notifications by name. The watcher fills it from the event loop, so a count moves only
  // while the loop is being run.
  std::map<std::string, int> replies;
  std::unique_ptr<platform::DarwinNotificationCenter> watcher =
      platform::DarwinNotificationCenter::forAppGroup(home.home.paths(), Constants::appGroupIdentifier, ctx.get_executor());

  // Sets up two providers with different abilities, OpenAI for chat and DeepL for translation, and
  // points both base URLs at the fake peer, so a request path tells which service was asked.
  Intake() {
    for (auto p : {AIProvider::openAI, AIProvider::deepL}) configure(testing::DictationSettings::bare(p, "sk-test"));
    settings->providers().selectedPowerModeProvider = AIProvider::openAI;
    settings->providers().selectedTranslationProvider = AIProvider::deepL;
    ProviderEndpoints e;
    e.httpClient = &client;
    for (auto p : {AIProvider::openAI, AIProvider::deepL}) e.baseURLs[p] = peer.baseURL();
    e.executor = ctx.get_executor();
    providers = std::make_shared<ProviderFactory>(*settings, e);
    TethraRequestIntake::Dependencies d;
    d.channel = &channel;
    d.settings = settings.get();
    d.providers = providers.get();
    d.records = &records;
    d.catalogue = catalogue.manager.get();
    d.executor = ctx.get_executor();
    // Both lambdas work on the same flag: a background start makes the session count as active,
    // which is how a second prediction can find one already running.
    d.session.isActive = [this] { return sessionActive; };
    d.session.startInBackground = [this] {
      ++backgroundStarts;
      sessionActive = true;
    };
    d.session.dismissOverlay = [this] { ++dismissals; };
    // The co_return makes this lambda a coroutine, so the counter goes up when the intake runs the
    // body and not when the awaitable is created.
    d.prediction = [this]() -> boost::asio::awaitable<void> {
      ++predictions;
      co_return;
    };
    intake = std::make_shared<TethraRequestIntake>(std::move(d));
    watcher->addObserver(std::string(AP::resultReady), [this] { ++replies[std::string(AP::resultReady)]; });
  }
  // Keeps one entry per provider by removing the old one before appending. The new entry goes to
  // the end, so configuring a provider again also changes its place in the list. The edited copy
  // has to be assigned back to take effect.
  void configure(AIProviderConfig config) {
    auto list = settings->providers().configuredAIProviders.get();
    std::erase_if(list, [&](const AIProviderConfig& c) { return c.provider == config.provider; });
    list.push_back(std::move(config));
    settings->providers().configuredAIProviders = list;
  }
  // What the keyboard writes and posts.
  void request(const std::string& text, std::optional<std::string> contextId = std::nullopt,
               std::optional<std::string> powerModeId = std::nullopt, std::optional<std::string> translateTo = std::nullopt) {
    // The keys outlive a request, so an absent id is removed and not just skipped; otherwise a
    // second request in the same test would inherit the first one's context or Power Mode. The
    // target language may stay behind, because translateEnabled is written each time and is false
    // without one.
    keyboard->set(text, key(AP::pendingText));
    if (contextId) keyboard->set(*contextId, key(AP::contextId));
    else keyboard->removeObject(key(AP::contextId));
    if (powerModeId) keyboard->set(*powerModeId, key(AP::powerModeId));
    else keyboard->removeObject(key(AP::powerModeId));
    keyboard->set(translateTo.has_value(), key(AP::translateEnabled));
    if (translateTo) keyboard->set(*translateTo, key(AP::targetLanguage));
    intake->handleAIProcessRequest();
  }
  // Runs at most one handler per turn and waits up to 5 ms for it, then asks the condition again.
  // The last check after the deadline catches a condition met by time passing. The result must be
  // asserted by the caller, since a timeout only returns false.
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      ctx.run_one_for(5ms);
      if (done()) return true;
    }
    return done();
  }
  std::string status() { return keyboard->stringForKey(key(AP::status)).value_or(""); }
  std::optional<std::string> result() { return keyboard->stringForKey(key(AP::result)); }
  // Needs both the final status and the notification, as either may be seen first. Both persist,
  // so a test that sends a second request must clear the counter or wait on something else, or the
  // first answer would satisfy it.
  bool answered() { return (status() == "complete" || status() == "error") && replies[std::string(AP::resultReady)] > 0; }
  std::vector<testing::RecordedRequest> requestsTo(const std::string& path) {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : peer.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
};

// A copy of a preset under a fresh id, so a lookup by that id can succeed only through the
// contexts the test stores in the settings.
ConversationContext storedContext() {
  auto c = ConversationContext::presets()[0];
  c.id = platform::UUID::random();
  c.name = "Letters";
  return c;
}

// Runs the whole path for each way of choosing the processing: a context that resolves wins, then
// a Power Mode, then the text goes through as it came. Translation is applied to whatever that
// step produced.
TEST(TethraRequestIntake, AIProcessingTakesTheContextThenThePowerModeElseReturnsTheText) {
  PowerMode mode;
  mode.id = platform::UUID::random();
  mode.name = "Tidy";
  mode.instruction = "Tidy it.";
  mode.aiAutocorrectEnabled = true;
  const auto context = storedContext();
  // The three counts separate outcomes that look alike from the result alone: a run that changed
  // nothing has no calls and no record, while a failed chat call is counted but leaves no record.
  struct Case {
    const char* what;
    std::optional<std::string> contextId, powerModeId, translateTo;
    Reply chat;
    std::string status;
    std::optional<std::string> result;
    std::size_t chats, translations, records;
    std::string promptPart;
  };
  // The prompt parts are matched against the raw JSON body, so a line break in the prompt is
  // written here as a backslash followed by n. The unchanged and invalid-language cases still have
  // a chat reply ready, so their zero counts show that no call was made, not that none could be
  // answered.
  const std::vector<Case> cases = {
      {"a stored context", context.id.uuidString(), std::nullopt, std::nullopt, Reply::json(200, intakeChatReply("Dear Sir.")),
       "complete", "Dear Sir.", 1, 0, 1, "Process the following text according to the instructions above."},
      {"a preset context", ConversationContext::presets()[1].id.uuidString(), std::nullopt, std::nullopt,
       Reply::json(200, intakeChatReply("Preset.")), "complete", "Preset.", 1, 0, 1, "Return only the processed text"},
      {"a context id naming nothing falls to the Power Mode", platform::UUID::random().uuidString(), mode.id.uuidString(),
       std::nullopt, Reply::json(200, intakeChatReply("Tidied.")), "complete", "Tidied.", 1, 0, 1,
       "Tidy it.\\n\\nIMPORTANT: Also fix any grammar"},
      {"neither id: unchanged, no record", std::string("not-a-uuid"), std::nullopt, std::nullopt,
       Reply::json(200, intakeChatReply("x")), "complete", "hello there", 0, 0, 0, ""},
      {"translation alone", std::nullopt, std::nullopt, std::string("es"), Reply::json(200, intakeChatReply("x")), "complete",
       "hola", 0, 1, 1, ""},
      {"context, then translation", context.id.uuidString(), std::nullopt, std::string("es"),
       Reply::json(200, intakeChatReply("Dear Sir.")), "complete", "hola", 1, 1, 1, ""},
      {"an invalid target language", std::nullopt, std::nullopt, std::string("klingon"), Reply::json(200, intakeChatReply("x")),
       "error", "before", 0, 0, 0, ""},
      {"a failing provider keeps the last result", context.id.uuidString(), std::nullopt, std::nullopt,
       Reply::json(500, R"({"error":{"message":"boom","type":"server_error"}})"), "error", "before", 1, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture per case starts the peer's request list, the records and the notification
    // counts from nothing, so the expected counts are absolute.
    Intake h;
    h.settings->contexts = std::vector<ConversationContext>{context};
    h.settings->powerModes = std::vector<PowerMode>{mode};
    h.peer.on("POST", "/v1/chat/completions", c.chat);
    h.peer.on("POST", "/v2/translate", Reply::json(200, R"({"translations":[{"detected_source_language":"EN","text":"hola"}]})"));
    // Seeds an earlier result. The error cases expect to read it back, which shows that a failure
    // reports through the status and leaves the last good answer in place.
    h.keyboard->set("before", h.key(AP::result));
    h.request("hello there", c.contextId, c.powerModeId, c.translateTo);
    ASSERT_TRUE(h.pump([&] { return h.answered(); }));
    EXPECT_EQ(h.status(), c.status);
    EXPECT_EQ(h.result(), c.result);
    const auto chats = h.requestsTo("/v1/chat/completions");
    EXPECT_EQ(chats.size(), c.chats);
    EXPECT_EQ(h.requestsTo("/v2/translate").size(), c.translations);
    // The request leaves the source language out, so the translation service has to detect it from
    // the text.
    for (auto& t : h.requestsTo("/v2/translate")) EXPECT_FALSE(platform::json::parseJSON(t.body).contains("source_lang"));
    // The check for an empty list guards the index: a missing call has already been reported by
    // the count above and must not become an out-of-range access.
    if (!c.promptPart.empty() && !chats.empty()) { EXPECT_NE(chats[0].body.find(c.promptPart), std::string::npos) << chats[0].body; }
    EXPECT_EQ(h.records.transcriptionHistory().size(), c.records);
    // The record keeps both ends of the run. For the case with context and translation, the raw
    // text is \"hello there\" and the final text is \"hola\"; the intermediate \"Dear Sir.\" is in
    // neither field.
    if (c.records == 1) {
      const auto r = h.records.transcriptionHistory()[0];
      EXPECT_EQ(r.source, TranscriptionSource::keyboardAI);
      EXPECT_EQ(r.rawTranscribedText, "hello there");
      EXPECT_EQ(r.text, *c.result);
      ASSERT_TRUE(r.costBreakdown);
      // Integer division: 11 / 4 is 2.75 and becomes 2. The fake reply reports 10 prompt tokens,
      // so the expected value also shows that the count comes from the text's length and not from
      // the provider's usage figures.
      EXPECT_EQ(r.costBreakdown->inputTokens, 2);  // 11 characters / 4
    }
  }
}

// Two rules about a request's outcome: one without text ends in an error the keyboard can see, and
// of two overlapping runs the later request decides the result, whichever reply arrives last.
TEST(TethraRequestIntake, AnEmptyRequestIsAnErrorAndAnOlderAnswerNeverOverwritesANewerOne) {
  Intake h;
  h.request("");
  ASSERT_TRUE(h.pump([&] { return h.answered(); }));
  EXPECT_EQ(h.status(), "error");
  EXPECT_TRUE(h.home.log.contains("AI Process: No pending text"));

  const auto context = storedContext();
  h.settings->contexts = std::vector<ConversationContext>{context};
  // The replies are handed out in the order the requests arrive: the first is held back for 500 ms
  // and the second is sent at once, so the older run finishes after the newer one.
  h.peer.on("POST", "/v1/chat/completions",
            testing::inOrder({Reply::json(200, intakeChatReply("first")).afterDelay(500ms), Reply::json(200, intakeChatReply("second"))}));
  h.replies.clear();
  h.request("one", context.id.uuidString());
  // The first request must have reached the peer before the second is made. Without this wait the
  // two could arrive in the other order and take each other's replies.
  ASSERT_TRUE(h.pump([&] { return h.peer.requestCount() >= 1; }));
  h.request("two", context.id.uuidString());
  ASSERT_TRUE(h.pump([&] { return h.result() == "second"; }));
  // 800 ms outlasts the 500 ms delay, so the late first answer comes in while the loop is still
  // running. Checking straight after \"second\" appeared would pass even if the older answer
  // replaced it later.
  h.settle(800ms);
  EXPECT_EQ(h.result(), "second");
  EXPECT_EQ(h.records.transcriptionHistory().size(), 2u);  // both runs are recorded
}

// Follows the session and the overlay through four predictions on one fixture: no session yet, a
// session running, no body set, and a body that throws. The expected counts are running totals, so
// the order of the steps matters.
TEST(TethraRequestIntake, ASentencePredictionStartsABackgroundSessionWhenNoneRuns) {
  Intake h;
  h.intake->handleSentencePredictionRequest();
  ASSERT_TRUE(h.pump([&] { return h.predictions == 1; }));
  EXPECT_EQ(h.backgroundStarts, 1);
  EXPECT_TRUE(h.home.log.contains("Starting background session for sentence prediction"));
  // Cleared so that the absence checked below concerns the second prediction alone; the first one
  // has already logged this message.
  h.home.log.clear();
  h.intake->handleSentencePredictionRequest();
  ASSERT_TRUE(h.pump([&] { return h.predictions == 2; }));
  EXPECT_FALSE(h.home.log.contains("Starting background session for sentence prediction"));
  EXPECT_EQ(h.backgroundStarts, 1);
  EXPECT_EQ(h.dismissals, 0) << "a body that succeeds lets the overlay go itself";

  // Without a body the intake lets the overlay go; a body that fails cannot, so the intake does.
  h.intake->setPredictionBodies({}, {});
  h.intake->handleSentencePredictionRequest();
  // Checked without pumping, so the dismissal has to happen inside the call itself when there is
  // no body to run.
  EXPECT_EQ(h.dismissals, 1);
  // The unreachable co_return is needed: it makes the lambda a coroutine, so the exception is
  // raised when the body is awaited. Without it the lambda would be an ordinary function that
  // throws as soon as it is called.
  h.intake->setPredictionBodies([]() -> boost::asio::awaitable<void> { throw std::runtime_error("no answer"); co_return; }, {});
  h.intake->handleSentencePredictionRequest();
  ASSERT_TRUE(h.pump([&] { return h.dismissals == 2; }));

  // Leaves the traces of an earlier failed run. After clearing, the error key must still be
  // present with its old text replaced, since a missing value would not compare equal to a string.
  h.keyboard->set("old error", std::string(Constants::SentencePrediction::error));
  h.keyboard->set(true, std::string(Constants::SentencePrediction::isProcessing));
  TethraRequestIntake::clearSentencePredictionFlags(h.keyboard.get());
  EXPECT_EQ(h.keyboard->stringForKey(std::string(Constants::SentencePrediction::error)), "");
  EXPECT_FALSE(h.keyboard->boolForKey(std::string(Constants::SentencePrediction::isProcessing)));
}

// Pins the order of choice: the context's override, then the default Power Mode selection, then
// the selected Power Mode provider, then another configured provider able to write text, and
// finally no provider at all.
TEST(TethraRequestIntake, ThePredictionProviderIsThePowerModeChoiceWithItsModel) {
  const auto anthropic = [](std::string model) { return ProviderSelection{ProviderType::cloud(AIProvider::anthropic), std::move(model)}; };
  struct Case {
    const char* what;
    std::vector<AIProvider> configured;
    AIProvider formatting, powerMode;
    std::optional<ProviderSelection> defaultChoice, contextChoice;
    std::optional<AIProvider> config;  // and the kind, when there is one
    std::optional<std::string> model;
  };
  // The lists are ordered to rule out chance. In the third case Anthropic comes first and is the
  // formatting selection, yet OpenAI must be chosen; in the fourth Deepgram comes first and has to
  // be passed over for OpenAI.
  const std::vector<Case> cases = {
      {"Default Providers' Power Mode choice, with its model", {AIProvider::openAI, AIProvider::anthropic}, AIProvider::openAI,
       AIProvider::openAI, anthropic("claude-haiku-4-5"), std::nullopt, AIProvider::anthropic, "claude-haiku-4-5"},
      {"the context's own choice comes first", {AIProvider::openAI, AIProvider::anthropic}, AIProvider::openAI,
       AIProvider::openAI, anthropic("claude-haiku-4-5"), anthropic("claude-sonnet-4-5"), AIProvider::anthropic,
       "claude-sonnet-4-5"},
      {"the selected Power Mode provider; the formatting selection plays no part", {AIProvider::anthropic, AIProvider::openAI},
       AIProvider::anthropic, AIProvider::openAI, std::nullopt, std::nullopt, AIProvider::openAI, std::nullopt},
      {"a selected provider never set up goes on to one that can serve", {AIProvider::deepgram, AIProvider::openAI},
       AIProvider::anthropic, AIProvider::google, std::nullopt, std::nullopt, AIProvider::openAI, std::nullopt},
      {"nothing that writes text", {AIProvider::deepL, AIProvider::elevenLabs}, AIProvider::deepL, AIProvider::elevenLabs,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Intake h;
    // Removes the OpenAI and DeepL entries made by the fixture's constructor. Otherwise the
    // fallback could find OpenAI in the case that expects nothing able to write text.
    h.settings->providers().configuredAIProviders = std::vector<AIProviderConfig>{};
    for (auto p : c.configured) h.configure(testing::DictationSettings::bare(p, "key"));
    h.settings->providers().selectedFormattingProvider = c.formatting;
    h.settings->providers().selectedPowerModeProvider = c.powerMode;
    // The defaults are read, changed and assigned back as a whole. Assigning an empty choice is
    // deliberate, as it makes the case fall through to the selected provider.
    auto defaults = h.settings->providers().providerDefaults.get();
    defaults.powerMode = c.defaultChoice;
    h.settings->providers().providerDefaults = defaults;
    std::optional<ConversationContext> context;
    if (c.contextChoice) {
      context = ConversationContext::presets()[0];
      context->aiProviderOverride = c.contextChoice;
    }
    const auto choice = h.intake->resolvePredictionProvider(context);
    // An assertion and not an expectation, because the lines below dereference both optionals;
    // once they agree, checking one is enough to leave the case.
    ASSERT_EQ(choice.config.has_value(), c.config.has_value());
    if (!choice.config) continue;
    EXPECT_EQ(choice.config->provider, *c.config);
    EXPECT_EQ(choice.kind, *c.config);
    // The chosen model travels in the returned config's powerModeModel. Cases decided by a plain
    // provider selection carry no model, so the field must be unset there.
    EXPECT_EQ(choice.config->powerModeModel, c.model);
  }
}

// The id is random, which the exact comparisons below tolerate only because no id appears in the
// prompt.
QuickAction action(QuickActionType type, std::string label, std::string prompt) {
  return QuickAction::make(platform::UUID::random(), type, true, std::move(label), std::move(prompt), 0);
}

TEST(TethraRequestIntake, TheSentencePredictionPromptReadsAsWritten) {
  // The arguments are the typed text, the user's memory, the context's memory, the context's name,
  // the screen content and the quick actions. Four of them are strings in a row, so a swapped pair
  // would still compile.
  const auto build = TethraRequestIntake::buildSentencePredictionPrompt;
  // Neither quick actions nor a screen.
  EXPECT_EQ(build("", "", "", "", std::nullopt, {}),
            "The user is starting a new message.\n\nGenerate exactly 4 natural sentence completions or responses the user "
            "might want to send next. Each should be a complete, standalone sentence that continues naturally from the "
            "context.\n\nRules:\n- Make sentences varied in tone and approach\n- Keep sentences concise (under 20 words "
            "each)\n- Make them contextually appropriate\n- If starting fresh, provide common greeting/opener "
            "options\n\nRespond with exactly 4 sentences, one per line, no numbering or bullets.");
  // The context block needs both its name and its memory; the screen is cut after 1,500 characters.
  const std::string screen1500(1500, 'a');
  // The screen is 1,501 characters long, one over the limit, so the final b is dropped and three
  // dots mark the cut.
  EXPECT_EQ(build("Hi", "Likes tea.", "Prefers short mails.", "Work", screen1500 + "b", {}),
            "User information:\nLikes tea.\n\nContext (Work):\nPrefers short mails.\n\nCurrent text: \"Hi\"\nCRITICAL: The "
            "user is currently looking at the following content on their screen:\n---\n" +
                screen1500 +
                "...\n---\n\nYour predictions MUST be directly relevant to what the user is looking at.\n\nGenerate "
                "exactly 4 natural sentences the user might want to type. Each sentence should:\n1. Be DIRECTLY related "
                "to the screen content they're viewing\n2. Be a complete, ready-to-send message\n3. Be concise (under 20 "
                "words)\n4. Offer a varied approach (question, statement, acknowledgment, etc.)\n\nRespond with exactly 4 "
                "sentences, one per line, no numbering or bullets.");
  // Exactly 1,500 characters is still within the limit: the text is followed directly by the
  // closing dashes, without dots.
  EXPECT_NE(build("", "", "", "Work", screen1500, {}).find("---\n" + screen1500 + "\n---"), std::string::npos);
  EXPECT_EQ(build("", "", "memory", "", std::nullopt, {}).find("Context ("), std::string::npos);

  // Quick actions: the capital-letter rule after a sentence's end (and for blanks only).
  const std::vector<QuickAction> actions{action(QuickActionType::positive, "Positive", "Agree warmly."),
                                         action(QuickActionType::custom, "Ask Back", "Ask a question.")};
  // The tag comes from the action's type and the wording from its label in lower case: the custom
  // action labelled \"Ask Back\" becomes ACTION_CUSTOM with \"your ask back continuation\". A
  // parser of the reply can therefore count on the tags whatever the user calls an action.
  const std::string formatTail =
      "\n\nGenerate ONE response for each of the following action types:\nACTION_POSITIVE: Agree warmly.\nACTION_CUSTOM: "
      "Ask a question.\n\nFormat your response EXACTLY like this (one line per action type):\nACTION_POSITIVE: [your "
      "positive continuation]\nACTION_CUSTOM: [your ask back continuation]\n\nRespond ONLY with the formatted responses, "
      "nothing else.";
  EXPECT_EQ(build("", "", "", "", std::nullopt, actions),
            "The user is starting a new message.\n\nThe user is starting a new message. Generate a complete sentence for "
            "each action type.\nEach response should be concise (under 20 words)." +
                formatTail);
  // \"How are\" ends without sentence punctuation, so the prompt asks for a continuation in lower
  // case. Only the start, the capitalization rule with its first example, and the end are pinned;
  // the text between may change freely.
  const auto typed = build("How are", "", "", "", std::nullopt, actions);
  EXPECT_TRUE(typed.starts_with("Current text: \"How are\"\n\nThe user has started typing: \"How are\"\n\nCRITICAL: You "
                                "are completing the user's UNFINISHED sentence/message.\nThe result of \"How are\" + "
                                "your continuation must form a complete, grammatically correct sentence.\n"))
      << typed;
  EXPECT_NE(typed.find("CAPITALIZATION: Start with a LOWERCASE letter (continuing mid-sentence).\n\nExamples of CORRECT "
                       "completions:\n- User typed: \"How are\" \u2192 \"you doing today?\""),
            std::string::npos);
  EXPECT_TRUE(typed.ends_with("5. Be under 12 words\n6. NOT be wrapped in quotes" + formatTail));
  // Three ways to reach the capital-letter rule: an end mark followed by a space, an end mark as
  // the last character, and text made of spaces only.
  for (const std::string text : {"Done. ", "Really?", "   "})
    EXPECT_NE(build(text, "", "", "", std::nullopt, actions).find("CAPITALIZATION: Start with a CAPITAL letter (new sentence)."),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace orvale
