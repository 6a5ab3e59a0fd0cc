/*
 * Drives a real handler and session manager through the app group's storage and notifications,
 * playing the sender on one side and the language-model and translation services on the other.
 * Each test builds a fresh `Handler`, stores an action record, posts the request, then runs the
 * event loop until the stored status, a log line or a notification count shows how far the action
 * got. Checks then compare what was stored for the sender, what the overlay holds and which
 * service paths were asked. Nothing progresses unless the loop is run, so a check made without
 * `pump`, `settle` or `run` sees only what happened synchronously.
 */
#include "app/tethra/KeyboardActionHandler.h"

#include "app/dictation/DictationTestSupport.h"
#include "app/dictation/ProviderFactory.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/tethra/TethraTestSupport.h"
#include "core/networking/HTTPClient.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

namespace AK = Constants::KeyboardActionKeys;
namespace AN = Constants::KeyboardActionNotifications;
using namespace std::chrono_literals;
using testing::Reply;

// Splices `text` into the JSON as it is, with no escaping, so a quote, backslash or line break in
// it would make the reply invalid JSON.
std::string chatReply(const std::string& text) {
  return R"({"id":"chatcmpl-1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":")" +
         text + R"("},"finish_reason":"stop"}],"usage":{"prompt_tokens":10,"completion_tokens":3,"total_tokens":13}})";
}

// Wires one handler to a session manager, a fake service peer and an observer of the app group's
// notifications, all on the event loop inherited from the base. Member order matters: `urlSession`
// must exist before `client` takes it, and `peer` is declared first so that it is destroyed after
// everything that may send it requests.
struct Handler : testing::TethraHome {
  testing::FakePeer peer;
  URLSession urlSession;
  HTTPClient client{urlSession, platform::Clock::system(), [](const std::string&) {}};
  std::shared_ptr<TethraSessionManager> manager;
  std::shared_ptr<KeyboardActionHandler> handler;
  std::vector<std::string> opened;
  bool openSucceeds = true;
  std::map<std::string, int> actionNotes;
  // A notification centre of its own on the same app group, separate from the `registry` the
  // handler posts through. Its callbacks arrive on `ctx`, so counts in `actionNotes` rise only
  // while the loop runs.
  std::unique_ptr<platform::DarwinNotificationCenter> watcher =
      platform::DarwinNotificationCenter::forAppGroup(home.home.paths(), Constants::appGroupIdentifier, ctx.get_executor());

  Handler() {
    // The list is taken out, extended and assigned back as a whole. Only OpenAI and DeepL are
    // configured here; a test that wants Anthropic has to add it.
    for (auto p : {AIProvider::openAI, AIProvider::deepL}) {
      auto list = settings->providers().configuredAIProviders.get();
      list.push_back(testing::DictationSettings::bare(p, "sk-test"));
      settings->providers().configuredAIProviders = list;
    }
    // These two selections are what an action falls back on when it brings no provider of its own:
    // a Power Mode or context then goes to OpenAI, a translation to DeepL.
    settings->providers().selectedPowerModeProvider = AIProvider::openAI;
    settings->providers().selectedTranslationProvider = AIProvider::deepL;
    ProviderEndpoints e;
    e.httpClient = &client;
    // Every provider's base URL is the same peer, so the request path tells who was asked:
    // `/v1/chat/completions` for OpenAI, `/v1/messages` for Anthropic, `/v2/translate` for DeepL.
    for (auto p : {AIProvider::openAI, AIProvider::anthropic, AIProvider::deepL}) e.baseURLs[p] = peer.baseURL();
    e.executor = ctx.get_executor();
    e.log = home.log.logger();
    // One factory serves both the session manager and the handler, so both resolve providers from
    // the same settings and reach the same peer.
    auto providers = std::make_shared<ProviderFactory>(*settings, e);
    auto md = dependencies();
    md.providers = providers;
    manager = TethraSessionManager::create(std::move(md));
    KeyboardActionHandler::Dependencies d;
    d.defaults = home.suite();
    d.notifications = &registry;
    d.tethra = manager.get();
    d.settings = settings.get();
    d.providers = providers;
    // Records the URL instead of opening it and answers with `openSucceeds`. It captures `this`,
    // so the handler must not call it once the fixture is gone.
    d.openURL = [this](std::string url) -> boost::asio::awaitable<bool> {
      opened.push_back(url);
      co_return openSucceeds;
    };
    d.clock = &home.clock;
    d.executor = ctx.get_executor();
    d.log = home.log.logger();
    handler = KeyboardActionHandler::create(std::move(d));
    // The name is copied into each callback because the loop variable does not outlive its
    // iteration. A notification that never came still reads as 0, since `operator[]` creates the
    // entry.
    for (auto n : {AN::actionAcknowledged, AN::statusChanged, AN::actionComplete, Constants::AIProcess::resultReady})
      watcher->addObserver(std::string(n), [this, name = std::string(n)] { ++actionNotes[name]; });
  }
  // Runs before any member is destroyed, so the session ends while the manager, the loop and the
  // peer are all still there.
  ~Handler() { manager->endSession(); }
  // What a sender does: the record, then the request.
  void send(const KeyboardAction& action) {
    // The record has to be stored before the request is posted: the handler looks for it when the
    // request arrives and would otherwise report that there is no action data.
    keyboard->set(platform::bytesFromString(platform::json::dumpJSON(action.toJSON())), key(AK::currentAction));
    registry.post(std::string(AN::requestAction));
  }
  // Runs at most one loop callback per step and tests `done` after it, so a short-lived state
  // between two callbacks can be caught. The limit is real time from `steady_clock`, independent
  // of the `home.clock` given to the handler. The last `done()` counts a condition met just as the
  // time ran out.
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      ctx.run_one_for(5ms);
      if (done()) return true;
    }
    return done();
  }
  std::string status() { return keyboard->stringForKey(key(AK::status)).value_or(""); }
  // Gives nothing when no result is stored, which is how a test tells an action that wrote no
  // result from one that finished.
  std::optional<KeyboardActionResult> result() {
    auto data = keyboard->dataForKey(key(AK::result));
    if (!data) return std::nullopt;
    return KeyboardActionResult::fromJSON(platform::json::parseJSON(platform::stringFromBytes(*data)));
  }
  // Matches the path exactly and copies the requests out, in the order the peer reports them.
  std::vector<testing::RecordedRequest> requestsTo(const std::string& path) {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : peer.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
};

// With no context, Power Mode or translation asked for, the text comes back unchanged and no
// service is needed, which leaves the protocol itself to be checked.
TEST(KeyboardActionHandler, AnAIProcessActionCompletesWithItsResultAndIsServedOnce) {
  Handler h;
  auto action = KeyboardAction::aiProcess("leave me unchanged", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                                          std::nullopt, std::nullopt, false);
  h.send(action);
  // The status is read from storage but the notification comes through the loop, so the status can
  // already say complete before the notification has been counted. Both are waited for.
  ASSERT_TRUE(h.pump([&] { return h.status() == "complete" && h.actionNotes[std::string(Constants::AIProcess::resultReady)] > 0; }));
  auto r = h.result();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->actionId, action.id);
  EXPECT_EQ(r->resultText, "leave me unchanged");
  EXPECT_EQ(r->status, KeyboardActionStatus::complete);
  EXPECT_EQ(h.keyboard->stringForKey(std::string(Constants::AIProcess::result)), "leave me unchanged");
  EXPECT_EQ(h.actionNotes[std::string(AN::actionAcknowledged)], 1);
  EXPECT_EQ(h.actionNotes[std::string(AN::actionComplete)], 1);
  EXPECT_FALSE(h.handler->showOverlay.get());
  // The record was taken: a later request finds nothing, the same record again is skipped.
  EXPECT_FALSE(h.keyboard->objectForKey(h.key(AK::currentAction)));
  h.registry.post(std::string(AN::requestAction));
  ASSERT_TRUE(h.pump([&] { return h.home.log.contains("No action data found in App Groups"); }));
  // The same record has the same id, and it is the id that gets it refused even though the record
  // was stored afresh.
  h.send(action);
  ASSERT_TRUE(h.pump([&] { return h.home.log.contains("Action " + action.id.uuidString() + " was already served"); }));
  // Gives a wrongly sent second acknowledgement time to arrive; without this wait the count of 1
  // below would prove little.
  h.settle(100ms);
  EXPECT_EQ(h.actionNotes[std::string(AN::actionAcknowledged)], 1);
}

// Checks the exact run of published statuses, repeats included: `processing` is published twice in
// a row where it is listed twice. Transcription and edit stay at `recording` and prediction at
// `processing`, while the other two go on to `complete`.
TEST(KeyboardActionHandler, EachTypeGoesThroughItsStatuses) {
  using S = KeyboardActionStatus;
  struct Case {
    const char* what;
    KeyboardAction action;
    std::vector<S> statuses;
  };
  const std::vector<Case> cases = {
      {"transcription", KeyboardAction::transcription(FormattingMode::raw, false, std::nullopt, std::nullopt, std::nullopt, false),
       {S::starting, S::recording}},
      {"edit", KeyboardAction::edit("text", std::nullopt, std::nullopt, false), {S::starting, S::recording}},
      {"aiProcess",
       KeyboardAction::aiProcess("text", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt,
                                 std::nullopt, false),
       {S::starting, S::processing, S::processing, S::complete}},
      {"prediction", KeyboardAction::prediction("Hi", std::nullopt, std::nullopt, std::nullopt, false),
       {S::starting, S::processing, S::processing}},
      {"enableTethra", KeyboardAction::enableTethra(std::nullopt, false), {S::starting, S::processing, S::processing, S::complete}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Handler h;
    std::vector<S> seen;
    // The expected lists begin with `starting`, so the subscription must report later changes and
    // not the `pending` value already held.
    auto watch = h.handler->status.subscribe([&](const S& s) { seen.push_back(s); });
    h.send(c.action);
    ASSERT_TRUE(h.pump([&] { return seen.size() >= c.statuses.size(); }));
    // The wait above stops once enough statuses have come; this one lets any surplus status show
    // up and fail the comparison.
    h.settle(100ms);
    EXPECT_EQ(seen, c.statuses);
    EXPECT_EQ(h.status(), platform::rawValue(c.statuses.back()));
    // `seen` is destroyed before `h`, so the subscription that writes into it is cut before the
    // fixture is torn down.
    watch.disconnect();
  }
}

// Cases offer more than one way to process the text, and the peer answers differently on each
// path, so the result shows which way won: "processed" comes from the chat service, "unas
// palabras" from the translator.
TEST(KeyboardActionHandler, ContextsComeBeforePowerModesWhichComeBeforeTranslation) {
  struct Case {
    const char* what;
    // Takes the fixture so that a case can store its contexts or Power Modes in that handler's
    // settings before the action is sent.
    std::function<KeyboardAction(Handler&)> make;
    std::string status;
    std::string text;  // the result, or the error
    std::string path;  // the service asked
  };
  const auto text = std::string("some words");
  PowerMode mode;
  mode.id = platform::UUID::random();
  mode.name = "Tidy";
  mode.instruction = "Tidy it.";
  const std::vector<Case> cases = {
      {"a stored context", [&](Handler& h) {
         // A new id makes this a stored context distinct from the preset it was copied from. The
         // action also names a Power Mode and asks for Spanish, yet the context must win.
         auto c = ConversationContext::presets()[0];
         c.id = platform::UUID::random();
         c.customInstructions = "Be brief.";
         h.settings->contexts = std::vector<ConversationContext>{c};
         return KeyboardAction::aiProcess(text, c.id, c.name, mode.id, mode.name, true, Language::spanish, std::nullopt, false);
       }, "complete", "processed", "/v1/chat/completions"},
      {"a preset context", [&](Handler&) {
         // The preset keeps its own id and is not put in the settings, so it must be found among
         // the built-in presets.
         auto c = ConversationContext::presets()[0];
         return KeyboardAction::aiProcess(text, c.id, c.name, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, false);
       }, "complete", "processed", "/v1/chat/completions"},
      {"an unknown context fails even with a Power Mode", [&](Handler&) {
         // A random id matches no context. The expected error shows that a failed context lookup
         // ends the action instead of moving on to the Power Mode.
         return KeyboardAction::aiProcess(text, platform::UUID::random(), std::nullopt, mode.id, mode.name, false, std::nullopt,
                                          std::nullopt, false);
       }, "error", "Context not found", ""},
      {"a Power Mode", [&](Handler& h) {
         // Translation into Spanish is requested too, so a result of "processed" shows the Power
         // Mode taking precedence over it.
         h.settings->powerModes = std::vector<PowerMode>{mode};
         return KeyboardAction::aiProcess(text, std::nullopt, std::nullopt, mode.id, mode.name, true, Language::spanish,
                                          std::nullopt, false);
       }, "complete", "processed", "/v1/chat/completions"},
      {"translation, without a source language", [&](Handler&) {
         return KeyboardAction::aiProcess(text, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, Language::spanish,
                                          std::nullopt, false);
       }, "complete", "unas palabras", "/v2/translate"},
      {"missing text", [&](Handler&) {
         return KeyboardAction::aiProcess("", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt,
                                          std::nullopt, false);
       }, "error", "Missing data: No text to process", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Handler h;
    h.peer.on("POST", "/v1/chat/completions", Reply::json(200, chatReply("processed")));
    h.peer.on("POST", "/v2/translate", Reply::json(200, R"({"translations":[{"detected_source_language":"EN","text":"unas palabras"}]})"));
    h.send(c.make(h));
    ASSERT_TRUE(h.pump([&] { return h.status() == c.status; }));
    if (c.status == "complete") {
      ASSERT_TRUE(h.result());
      EXPECT_EQ(h.result()->resultText, c.text);
    } else {
      EXPECT_EQ(h.keyboard->stringForKey(h.key(AK::error)), c.text);
      // The sender gets the bare error text, while the overlay shows it with an "Error: " prefix.
      EXPECT_EQ(h.handler->statusMessage.get(), "Error: " + c.text);
      EXPECT_TRUE(h.handler->showOverlay.get());
      // 2100 ms is just past the handler's `kErrorResetDelay` of 2.0 seconds.
      h.run(2100ms, 100ms);  // the error stays two seconds
      EXPECT_FALSE(h.handler->showOverlay.get());
      // Letting the overlay go does not reset the status, which stays at `error`.
      EXPECT_EQ(h.handler->status.get(), KeyboardActionStatus::error);
    }
    if (!c.path.empty()) { EXPECT_EQ(h.requestsTo(c.path).size(), 1u); }
    // With no source language in the action, the field must be left out of the request altogether.
    // The loop has nothing to check in cases that never reach the translator.
    for (auto& r : h.requestsTo("/v2/translate")) {
      const auto body = platform::json::parseJSON(r.body);
      EXPECT_FALSE(body.contains("source_lang")) << r.body;
    }
  }
}

// Both ways of choosing a provider are tried, a Power Mode's override and a context's formatting
// override, each once with a usable choice and once with one that has to be passed over for
// OpenAI.
TEST(KeyboardActionHandler, AnActionGoesToTheChosenProviderAndSaysWhenAChoiceIsPassedOver) {
  const ProviderSelection sonnet{ProviderType::cloud(AIProvider::anthropic), std::string("claude-sonnet-4-6")};
  struct Case {
    const char* what;
    std::string anthropicKey;
    bool powerMode;  // else a context whose formatting override is `sonnet`
    std::string path, model;
    std::optional<std::string> notice;
  };
  const std::string passedOver = "Anthropic Claude claude-sonnet-4-6 has no API key: OpenAI gpt-4o-mini was used instead.";
  const std::vector<Case> cases = {
      {"a Power Mode's own provider and model", "sk-ant", true, "/v1/messages", "claude-sonnet-4-6", std::nullopt},
      {"a context's formatting choice", "sk-ant", false, "/v1/messages", "claude-sonnet-4-6", std::nullopt},
      {"a Power Mode's own provider without a key", "", true, "/v1/chat/completions", "gpt-4o-mini", passedOver},
      {"a context's choice without a key", "", false, "/v1/chat/completions", "gpt-4o-mini", passedOver},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Handler h;
    // Fixing OpenAI's Power Mode model makes the fallback predictable: `gpt-4o-mini` must appear
    // both in the request body and in the notice.
    h.settings->providers().configuredAIProviders.modify([&](std::vector<AIProviderConfig>& list) {
      for (auto& config : list)
        if (config.provider == AIProvider::openAI) config.powerModeModel = "gpt-4o-mini";
      list.push_back(testing::DictationSettings::bare(AIProvider::anthropic, c.anthropicKey));
    });
    h.peer.on("POST", "/v1/chat/completions", Reply::json(200, chatReply("from OpenAI")));
    h.peer.on("POST", "/v1/messages",
              testing::providers::anthropicMessagesStream({"from Anthropic"}, 10, 3));
    // The mode and the context carry the same override and both are stored in every case; only the
    // id put in the action decides which one is used.
    PowerMode mode = PowerMode::make("Tidy", "Tidy it.");
    mode.providerOverride = sonnet;
    h.settings->powerModes = std::vector<PowerMode>{mode};
    auto context = ConversationContext::presets()[0];
    context.id = platform::UUID::random();
    context.formattingProviderOverride = sonnet;
    h.settings->contexts = std::vector<ConversationContext>{context};
    h.send(c.powerMode ? KeyboardAction::aiProcess("some words", std::nullopt, std::nullopt, mode.id, mode.name, false,
                                                   std::nullopt, std::nullopt, false)
                       : KeyboardAction::aiProcess("some words", context.id, context.name, std::nullopt, std::nullopt, false,
                                                   std::nullopt, std::nullopt, false));
    ASSERT_TRUE(h.pump([&] { return h.status() == "complete"; }));
    const auto asked = h.requestsTo(c.path);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(platform::json::parseJSON(asked[0].body).value("model", ""), c.model);
    EXPECT_EQ(h.peer.requests().size(), 1u) << "only the provider that answered was asked";
    // The overlay says so, long enough to be read, and the log keeps it.
    EXPECT_EQ(h.handler->providerNotice.get(), c.notice);
    // A completed action normally takes its overlay down at once; a notice keeps it up so that it
    // can be read.
    EXPECT_EQ(h.handler->showOverlay.get(), c.notice.has_value());
    if (!c.notice) continue;
    EXPECT_TRUE(h.home.log.contains("Provider choice passed over: " + *c.notice));
    h.run(2100ms, 100ms);
    EXPECT_FALSE(h.handler->showOverlay.get());
  }
}

TEST(KeyboardActionHandler, EnablingTethraStartsASessionAndReturnsOnlyToBareSchemes) {
  struct Case {
    std::optional<std::string> scheme;
    std::vector<std::string> opened;
  };
  const std::vector<Case> cases = {
      {"whatsapp", {"whatsapp://"}},
      {"sms://", {"sms://"}},
      {"https://example.com", {}},
      {"file://", {}},
      {"orvale://", {}},
      {"bad scheme", {}},
      {std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme.value_or("none"));
    Handler h;
    auto action = KeyboardAction::enableTethra(KeyboardAction::SourceApp{c.scheme, std::nullopt, std::nullopt}, true);
    h.send(action);
    ASSERT_TRUE(h.pump([&] { return h.status() == "complete"; }));
    EXPECT_TRUE(h.manager->isSessionActive.get());
    // Covers both waits around the return, 0.3 seconds before and 0.2 after, with 0.1 to spare.
    h.run(600ms, 50ms);
    EXPECT_EQ(h.opened, c.opened);
    EXPECT_FALSE(h.handler->showOverlay.get());
    EXPECT_FALSE(h.handler->isReturning.get());
    EXPECT_EQ(h.actionNotes[std::string(AN::actionComplete)], 0);  // no completion for this type
    // A refused scheme is logged as a failure to open, although the opener was never called.
    if (c.scheme && c.opened.empty()) { EXPECT_TRUE(h.home.log.contains("Failed to open source app URL")); }
  }
}

// The answer is held back 400 ms so that the cancellation falls while the action is still
// processing, and the 800 ms wait then outlasts it.
TEST(KeyboardActionHandler, ACancelledActionsLateAnswerWritesNothing) {
  Handler h;
  h.peer.on("POST", "/v1/chat/completions", Reply::json(200, chatReply("late")).afterDelay(400ms));
  auto c = ConversationContext::presets()[0];
  h.send(KeyboardAction::aiProcess("text", c.id, c.name, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, false));
  ASSERT_TRUE(h.pump([&] { return h.status() == "processing"; }));
  h.handler->cancelCurrentAction();
  // Read without running the loop first, so cancelling must store its status before it returns.
  EXPECT_EQ(h.status(), "cancelled");
  h.settle(800ms);
  EXPECT_EQ(h.status(), "cancelled");
  EXPECT_FALSE(h.result());
  EXPECT_FALSE(h.keyboard->objectForKey(std::string(Constants::AIProcess::result)));
  // Cancelling with nothing current writes and posts nothing more.
  const int completes = h.actionNotes[std::string(AN::actionComplete)];
  h.handler->cancelCurrentAction();
  h.settle(100ms);
  EXPECT_EQ(h.actionNotes[std::string(AN::actionComplete)], completes);
}

TEST(KeyboardActionHandler, EditAndPredictionActionsHandTheirInputToTheSession) {
  Handler h;
  // Seeds an id left from an earlier context. The action below brings a context name but no id,
  // and the old id must stay: a missing field is skipped, not cleared.
  h.keyboard->set("old", std::string(Constants::SentencePrediction::activeContextId));
  h.send(KeyboardAction::prediction("Hello th", std::nullopt, std::string("Work"), std::nullopt, false));
  // The status alone could be seen before the request has reached the session, so the log line is
  // waited for as well.
  ASSERT_TRUE(h.pump([&] { return h.status() == "processing" && h.home.log.contains("Received sentence prediction request from keyboard"); }));
  EXPECT_EQ(h.keyboard->stringForKey(std::string(Constants::SentencePrediction::context)), "Hello th");
  EXPECT_EQ(h.keyboard->stringForKey(std::string(Constants::SentencePrediction::activeContextName)), "Work");
  EXPECT_EQ(h.keyboard->stringForKey(std::string(Constants::SentencePrediction::activeContextId)), "old");
  EXPECT_TRUE(h.manager->isSessionActive.get());  // started before the action ran

  // Sent while the prediction is still at `processing`, so this also shows a new action taking
  // over from an unfinished one.
  h.send(KeyboardAction::edit("Fix this", std::nullopt, std::nullopt, false));
  ASSERT_TRUE(h.pump([&] { return h.status() == "recording"; }));
  EXPECT_EQ(h.keyboard->stringForKey(std::string(Constants::EditMode::tethraEditOriginalText)), "Fix this");
  EXPECT_TRUE(h.manager->isEditMode.get());
  EXPECT_TRUE(h.handler->showOverlay.get());  // until cancelled
}

}  // namespace
}  // namespace orvale
