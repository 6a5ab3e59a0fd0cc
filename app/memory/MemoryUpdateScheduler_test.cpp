// The memory scheduler over a real settings store and record store on one home, with a fake
// language-model peer reached through the provider endpoints.

#include "app/memory/MemorySynthesisPrompt.h"
#include "app/memory/MemoryTestSupport.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/RecordStoreTestSupport.h"
#include "platform/Bytes.h"
#include "platform/text/Text.h"
#include "platform/store/UserDefaults.h"
#include "tests/support/ProviderPeers.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace orvale {
namespace {

using testing::MemoryHome;
using testing::Reply;
using MemoryResult = ScheduledMemoryUpdateResult;
using MemorySkip = ScheduledMemoryUpdateResult::SkipReason;
using MemoryErrorKind = MemoryUpdateScheduler::MemoryError::Kind;

// Wraps the content in a finished chat completion with one choice. The JSON library escapes the
// text, so a reply may hold line breaks, quotes or emoji as they are.
std::string memoryChatReply(const std::string& content) {
  // The extra braces around the choice matter: the inner list holds name and value pairs and
  // becomes an object, the outer one holds just that object and becomes an array of one.
  nlohmann::json body{{"id", "chatcmpl-1"},
                      {"object", "chat.completion"},
                      {"created", 1},
                      {"model", "gpt-4o-mini"},
                      {"choices",
                       {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}},
                      {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 4}, {"total_tokens", 14}}}};
  return body.dump();
}

// The system and user texts of a chat request, or of a messages request.
std::pair<std::string, std::string> memoryPrompts(const testing::RecordedRequest& r) {
  auto body = nlohmann::json::parse(r.body);
  // A top-level "system" field tells the two shapes apart: with it the user text is the first
  // message, without it the system text is first and the user text second. A text that is absent
  // reads as null, and get then throws, which fails the test.
  if (body.contains("system")) return {body["system"].get<std::string>(), body["messages"][0]["content"].get<std::string>()};
  return {body["messages"][0]["content"].get<std::string>(), body["messages"][1]["content"].get<std::string>()};
}

std::optional<MemoryErrorKind> memoryErrorKind(const MemoryResult& r) {
  if (!r.error) return std::nullopt;
  try {
    std::rethrow_exception(r.error);
  } catch (const MemoryUpdateScheduler::MemoryError& e) {
    return e.kind();
  } catch (...) {
    return std::nullopt;
  }
}

// A home whose peer answers every chat request with `reply`.
struct MemoryReplyingHome : MemoryHome {
  explicit MemoryReplyingHome(std::string reply = "Names: Ana") {
    peer.on("POST", "/v1/chat/completions", testing::providers::openAIChatCompletions(Reply::json(200, memoryChatReply(reply))));
    useProvider(AIProvider::openAI);
    // With both lists empty a run looks at the global memory alone, which is why tests on this
    // home expect exactly one result until they add a context or a mode.
    settings->contexts = std::vector<ConversationContext>{};
    settings->powerModes = std::vector<PowerMode>{};
  }
};

// Each context gets a fresh id, which is what ties dictations, marks and stamps to it. The tests
// put a copy into the settings, so fields such as the memory or the limit must be set before that.
ConversationContext memoryContext(std::string name, bool memoryOn) {
  ConversationContext c;
  c.id = platform::UUID::random();
  c.name = std::move(name);
  c.description = "Talks at work";
  c.useContextMemory = memoryOn;
  return c;
}

// Each row builds one home in which exactly one memory is switched on, sets its last update and
// perhaps one waiting dictation, runs once, and checks the skip reason, the lengths, the request
// count and the stamp.
TEST(MemoryUpdateScheduler, DueRuleTable) {
  enum class Kind { global, context };
  struct Case {
    std::string name;
    Kind kind;
    std::optional<double> lastAgo;  // seconds before now; none: never updated
    bool pending;                   // a dictation of this memory is waiting
    std::optional<MemorySkip> skip;       // none: a rewrite ran
    // True in just the rows that rewrite. A look that skips must leave the stamp alone, or
    // dictations made shortly afterwards would be held back for 12 hours.
    bool stampMoves;
  };
  // The rows sit on the edges of the rule. 43140 s is a minute short of 12 hours and too soon,
  // while 43200 s already is not. Negative values lie in the future: 3600 s ahead is within the 12
  // hours of tolerance and counts as recent, 46800 s (13 hours) is beyond it and counts as never
  // updated.
  const std::vector<Case> cases{
      {"11 h 59 min", Kind::global, 43140, true, MemorySkip::tooSoon, false},
      {"exactly 12 h, nothing waiting", Kind::global, 43200, false, MemorySkip::noNewRecords, false},
      {"exactly 12 h, one waiting", Kind::global, 43200, true, std::nullopt, true},
      {"20 h, one waiting", Kind::context, 72000, true, std::nullopt, true},
      {"20 h, nothing waiting", Kind::context, 72000, false, MemorySkip::noNewRecords, false},
      {"exactly 24 h, nothing waiting: looked at, not stamped", Kind::global, 86400, false, MemorySkip::noNewRecords, false},
      {"exactly 24 h, one waiting", Kind::global, 86400, true, std::nullopt, true},
      {"never updated", Kind::context, std::nullopt, true, std::nullopt, true},
      {"never updated, nothing waiting", Kind::global, std::nullopt, false, MemorySkip::noNewRecords, false},
      {"an hour ahead (clock set back)", Kind::global, -3600, true, MemorySkip::tooSoon, false},
      {"13 h ahead counts as none", Kind::global, -46800, true, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each row keeps stamps, marks and the peer's request count from leaking into
    // the next one.
    MemoryReplyingHome h;
    auto ctx = memoryContext("Work", true);
    // Counting bytes or code points would give more than 3 here, so the length checks below hold
    // only if the scheduler counts characters as a reader sees them.
    ctx.contextMemory = "é\xCC\x81t\xC3\xA9";  // combining mark: three characters
    if (c.kind == Kind::context) {
      // The global memory is on by default and would add a second result, so a context row turns
      // it off.
      h.settings->memory().globalMemoryEnabled = false;
      h.settings->contexts = std::vector<ConversationContext>{ctx};
      if (c.lastAgo) h.settings->memory().lastContextMemoryUpdates = std::map<platform::UUID, platform::Date>{{ctx.id, h.ago(*c.lastAgo)}};
      if (c.pending) h.dictate("met Ana", 60, false, ctx.id);
    } else {
      h.settings->memory().globalMemory = std::optional<std::string>("é\xCC\x81t\xC3\xA9");
      if (c.lastAgo) h.settings->memory().lastGlobalMemoryUpdate = std::optional<platform::Date>(h.ago(*c.lastAgo));
      if (c.pending) h.dictate("met Ana", 60);
    }
    // Records of other memories never count: another context's, one with its memory off.
    h.dictate("other", 30, false, platform::UUID::random());
    // False keeps this record out of the global memory, and it names no context. If it or the one
    // above counted, the rows with nothing waiting would send a request.
    auto off = h.dictate("off", 20, false);
    // A context that was never stamped has no map entry, so a default date stands in. It is not
    // compared with anything, because the one such row expects the stamp to move.
    auto before = c.kind == Kind::global ? h.settings->memory().lastGlobalMemoryUpdate.get()
                                         : std::optional<platform::Date>(h.settings->memory().lastContextMemoryUpdates->count(ctx.id)
                                                                             ? h.settings->memory().lastContextMemoryUpdates->at(ctx.id)
                                                                             : platform::Date{});
    auto results = h.run();
    ASSERT_EQ(results.size(), 1u);
    const auto& r = results[0];
    EXPECT_EQ(r.skippedReason, c.skip);
    // A skip counts as success too; only a failed rewrite clears the flag.
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.previousMemoryLength, 3);
    EXPECT_EQ(r.recordsProcessed, c.skip ? 0 : 1);
    // A skip reports the old length, 3, as the new one. A rewrite stores "Names: Ana", which is 10
    // characters.
    EXPECT_EQ(r.newMemoryLength, c.skip ? 3 : 10);
    EXPECT_EQ(h.peer.requestCount(), c.skip ? 0u : 1u);
    // Reading with at() throws if the context has no stamp. In this table one is always there: the
    // skipped context row starts with one, and the others are rewritten.
    auto after = c.kind == Kind::global ? h.settings->memory().lastGlobalMemoryUpdate.get()
                                        : std::optional<platform::Date>(h.settings->memory().lastContextMemoryUpdates->at(ctx.id));
    // Exact equality works because the test clock moves only when a test advances it, so the stamp
    // and this reading are the same instant.
    if (c.stampMoves)
      EXPECT_EQ(after, std::optional<platform::Date>(h.sh.clock.now()));
    else
      EXPECT_EQ(after, before);
    EXPECT_EQ(h.scheduler->lastUpdateResults.get(), results);
  }
}

// The first launch finds nothing to learn from; the first dictations after it are rewritten
// at the next activation, not 12 hours later.
TEST(MemoryUpdateScheduler, AFirstLaunchWithNothingDictatedHoldsNothingBack) {
  MemoryReplyingHome h;
  auto first = h.run();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].skippedReason, std::optional<MemorySkip>(MemorySkip::noNewRecords));
  // This is what the second run depends on: had the first look left a stamp, the run 120 seconds
  // later would answer tooSoon.
  EXPECT_FALSE(h.settings->memory().lastGlobalMemoryUpdate.get());
  h.sh.clock.advance(platform::seconds(120));
  h.dictate("met Ana at the studio", 30);
  auto second = h.run();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].skippedReason, std::nullopt);
  EXPECT_EQ(second[0].recordsProcessed, 1);
  EXPECT_EQ(h.peer.requestCount(), 1u);
  EXPECT_EQ(h.settings->memory().globalMemory.get(), std::optional<std::string>("Names: Ana"));
  EXPECT_EQ(h.settings->memory().lastGlobalMemoryUpdate.get(), std::optional<platform::Date>(h.sh.clock.now()));
}

TEST(MemoryUpdateScheduler, OrderOfMemoriesArchivedPowerModesAndDisabledOnes) {
  MemoryReplyingHome h;
  auto on = memoryContext("On", true), off = memoryContext("Off", false);
  auto mode = PowerMode::make("Mode", "Do it"), archived = PowerMode::make("Old", "Did it"), silent = PowerMode::make("Quiet", "");
  mode.memoryEnabled = archived.memoryEnabled = true;
  archived.isArchived = true;
  // The switched-off context and mode come first, and the archived mode stands before the live
  // one. The expected list therefore shows both that disabled memories are passed over and that
  // the stored order is kept, with archived modes not moved to the end.
  h.settings->contexts = std::vector<ConversationContext>{off, on};
  h.settings->powerModes = std::vector<PowerMode>{silent, archived, mode};
  auto results = h.run();
  std::vector<std::pair<MemoryTier, std::optional<platform::UUID>>> seen;
  for (const auto& r : results) {
    seen.emplace_back(r.tier, r.tierId);
    EXPECT_EQ(r.skippedReason, std::optional<MemorySkip>(MemorySkip::noNewRecords));  // nothing dictated yet
  }
  EXPECT_EQ(seen, (decltype(seen){{MemoryTier::global, std::nullopt},
                                  {MemoryTier::context, on.id},
                                  {MemoryTier::powerMode, archived.id},
                                  {MemoryTier::powerMode, mode.id}}));
  // Everything off: no result at all.
  h.settings->memory().globalMemoryEnabled = false;
  h.settings->contexts = std::vector<ConversationContext>{off};
  h.settings->powerModes = std::vector<PowerMode>{silent};
  EXPECT_TRUE(h.run().empty());
  // A run that finds everything switched off still replaces the earlier results with an empty
  // list, unlike a run refused because another is under way, which leaves them.
  EXPECT_TRUE(h.scheduler->lastUpdateResults->empty());
}

TEST(MemoryUpdateScheduler, SynthesisSendsThePromptsAndStoresTheTrimmedReply) {
  // The blank space around the reply must be gone before it is counted and stored: "Names: Ana,
  // Bo" is 14 characters.
  MemoryReplyingHome h("\n\n  Names: Ana, Bo \n\n");
  h.settings->memory().globalMemory = std::optional<std::string>("M");
  // 1200 lies between 500 and 2000, so it reaches the prompt unclamped.
  h.settings->memory().globalMemoryLimit = 1200;
  // The older dictation is made first. The request numbers them from the newest, so A (60 s ago)
  // becomes [1] and B (120 s ago) becomes [2].
  auto b = h.dictate("B", 120);
  auto a = h.dictate("A", 60);
  auto results = h.run();
  ASSERT_EQ(results.size(), 1u);
  MemoryResult expected;
  expected.tier = MemoryTier::global;
  expected.recordsProcessed = 2;
  expected.previousMemoryLength = 1;
  expected.newMemoryLength = 14;
  expected.success = true;
  EXPECT_EQ(results[0], expected);
  ASSERT_EQ(h.peer.requestCount(), 1u);
  auto [system, user] = memoryPrompts(h.peer.requests()[0]);
  EXPECT_EQ(user, "=== EXISTING MEMORY ===\nM\n\n=== NEW MESSAGES ===\n[1] A\n\n[2] B");
  // The expected system text comes from the prompt builder itself, so this checks that the right
  // memory and limit are passed in, not the wording. The tier stays at its default.
  MemorySynthesisPrompt sent;
  sent.existingMemory = "M";
  sent.limit = 1200;
  EXPECT_EQ(system, sent.systemPrompt());
  EXPECT_EQ(h.settings->memory().globalMemory.get(), std::optional<std::string>("Names: Ana, Bo"));
  EXPECT_EQ(h.settings->memory().lastGlobalMemoryUpdate.get(), std::optional<platform::Date>(h.sh.clock.now()));
  // Marks are kept per tier. Using a dictation for the global memory must not use it up for a
  // context's memory, which may still have to learn from it.
  for (const auto& r : h.manager->transcriptionHistory.get()) {
    EXPECT_TRUE(r.usedForGlobalMemory);
    EXPECT_FALSE(r.usedForContextMemory);
  }
}

// A run at start, before the start's read of the history is in (the pool busy, so it has not
// begun), waits for that read without holding the main loop (it used to wait on the loop for
// the whole read), then takes in the dictations as any run does.
TEST(MemoryUpdateScheduler, ARunBeforeTheStartsReadWaitsForItWithoutHoldingTheLoop) {
  MemoryReplyingHome h("Names: Ana");
  h.settings->memory().globalMemory = std::optional<std::string>("M");
  h.dictate("B", 120);
  h.dictate("A", 60);
  std::future<std::vector<MemoryResult>> run;
  {
    // The gate keeps the pool busy for as long as it is in scope, so the history read started by
    // the reopened home cannot begin until the block ends.
    testing::PoolGate gate;
    h.open();
    h.useProvider(AIProvider::openAI);
    run = h.start();
    // A few turns of the loop let the run start and reach its wait. Were it to read the history
    // itself on the loop, the read would be done by now and the next check would fail.
    for (int i = 0; i < 5; ++i) h.pump();
    EXPECT_TRUE(h.manager->isHistoryArriving()) << "the history was read on the main loop";
    // A wait of zero seconds only asks whether the future is ready; it does not block the loop.
    EXPECT_NE(run.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  }
  // The await must stand outside the block: while the gate is held the read cannot finish, and the
  // run would wait for it without end.
  const auto results = h.await(run);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].success);
  EXPECT_EQ(results[0].recordsProcessed, 2);
  EXPECT_EQ(h.peer.requestCount(), 1u);
}

TEST(MemoryUpdateScheduler, LimitsClampAndCutTheReplyByCharacters) {
  std::string emoji;
  for (int i = 0; i < 2500; ++i) emoji += "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up, skin tone: one character
  struct Case {
    std::int64_t stored;
    std::string reply;
    std::size_t kept;
    std::string limitLine;
  };
  // 300 is raised to 500 and 5000 lowered to 2000. Each reply has 2500 characters, so all are cut.
  // An emoji is 8 bytes, so 2000 of them take 16000 bytes, and a cut by bytes would keep far
  // fewer.
  const std::vector<Case> cases{
      {300, std::string(2500, 'x'), 500, "5. Keep the memory under 500 characters"},
      {5000, std::string(2500, 'x'), 2000, "5. Keep the memory under 2000 characters"},
      {2000, emoji, 2000, "5. Keep the memory under 2000 characters"},
  };
  for (const auto& c : cases) {
    MemoryReplyingHome h(c.reply);
    h.settings->memory().globalMemoryLimit = c.stored;  // the store clamps it too; the context's limit is not clamped
    auto ctx = memoryContext("Work", true);
    ctx.memoryLimit = c.stored;
    h.settings->memory().globalMemoryEnabled = false;
    h.settings->contexts = std::vector<ConversationContext>{ctx};
    h.dictate("hello", 10, false, ctx.id);
    auto results = h.run();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].newMemoryLength, static_cast<int>(c.kept));
    const auto stored = h.settings->contexts->front().contextMemory.value_or("");
    EXPECT_EQ(platform::text::characterCount(stored), c.kept);
    // The cut keeps the start of the reply and ends on a whole character, so no emoji is split
    // from its skin tone.
    EXPECT_EQ(stored, std::string(platform::text::prefix(c.reply, c.kept)));
    // The prompt must name the clamped limit, the same one the reply is cut to, not the stored
    // value.
    EXPECT_NE(memoryPrompts(h.peer.requests()[0]).first.find(c.limitLine), std::string::npos) << c.stored;
  }
}

TEST(MemoryUpdateScheduler, AnthropicCarriesTheSystemPromptApart) {
  MemoryHome h;
  h.peer.on("POST", "/v1/messages",
            testing::providers::anthropicMessages(Reply::json(
                200, R"({"id":"msg_1","type":"message","role":"assistant","model":"claude-haiku-4-5","content":[{"type":"text",)"
                     R"("text":"Workflow: weekly report"}],"stop_reason":"end_turn","usage":{"input_tokens":10,"output_tokens":4}})")));
  h.useProvider(AIProvider::anthropic);
  // The global memory and the contexts are taken away so that the one mode gives the only result.
  h.settings->memory().globalMemoryEnabled = false;
  h.settings->contexts = std::vector<ConversationContext>{};
  auto mode = PowerMode::make("Report", "Write the weekly report");
  mode.memoryEnabled = true;
  h.settings->powerModes = std::vector<PowerMode>{mode};
  // The dictation is kept out of the global memory and has no context; its mode id alone makes it
  // wait for this mode's memory.
  h.dictate("weekly numbers", 10, false, std::nullopt, mode.id);
  auto results = h.run();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].success);
  EXPECT_EQ(h.settings->powerModes->front().memory, std::optional<std::string>("Workflow: weekly report"));
  ASSERT_EQ(h.peer.requestCount(), 1u);
  auto [system, user] = memoryPrompts(h.peer.requests()[0]);
  MemorySynthesisPrompt sent;
  sent.tier = MemoryTier::powerMode;
  sent.powerModeName = "Report";
  sent.powerModeInstruction = "Write the weekly report";
  EXPECT_EQ(system, sent.systemPrompt());
  // The mode has no memory yet, so the section for the existing one is left out altogether instead
  // of being sent empty.
  EXPECT_EQ(user, "=== NEW MESSAGES ===\n[1] weekly numbers");
  EXPECT_TRUE(h.settings->memory().lastPowerModeMemoryUpdates->count(mode.id));
}

TEST(MemoryUpdateScheduler, EachMemoryIsRewrittenByItsOwnChoiceThenDefaultProviders) {
  MemoryHome h;
  h.peer.on("POST", "/v1/chat/completions", testing::providers::openAIChatCompletions(Reply::json(200, memoryChatReply("Names: Ana"))));
  h.peer.on("POST", "/v1/messages",
            testing::providers::anthropicMessages(Reply::json(
                200, R"({"id":"msg_1","type":"message","role":"assistant","model":"claude-haiku-4-5","content":[{"type":"text",)"
                     R"("text":"Names: Bo"}],"stop_reason":"end_turn","usage":{"input_tokens":10,"output_tokens":4}})")));
  h.useProvider(AIProvider::openAI);
  // The second provider is added behind the first. With both configured, the choice for each
  // memory has to come from its override or from the defaults.
  h.settings->providers().configuredAIProviders.modify(
      [](std::vector<AIProviderConfig>& list) { list.push_back(AIProviderConfig::make(AIProvider::anthropic, "sk-ant")); });
  // Default Providers › Power Mode; the context and the mode name their own.
  auto defaults = h.settings->providers().providerDefaults.get();
  // The global memory has no choice of its own, so it falls back to this default, even though the
  // other provider was configured first.
  defaults.powerMode = ProviderSelection{ProviderType::cloud(AIProvider::anthropic), std::string("claude-haiku-4-5")};
  h.settings->providers().providerDefaults = defaults;
  auto context = memoryContext("Work", true);
  context.aiProviderOverride = ProviderSelection{ProviderType::cloud(AIProvider::openAI), std::string("gpt-4o")};
  auto mode = PowerMode::make("Report", "Write the weekly report");
  mode.memoryEnabled = true;
  mode.providerOverride = ProviderSelection{ProviderType::cloud(AIProvider::anthropic), std::string("claude-sonnet-4-6")};
  h.settings->contexts = std::vector<ConversationContext>{context};
  h.settings->powerModes = std::vector<PowerMode>{mode};
  // One dictation waits for all three memories at once: the global one through the flag, the other
  // two through their ids. Each rewrite uses it separately, which gives three requests.
  h.dictate("to the team", 30, true, context.id, mode.id);
  const auto results = h.run();
  ASSERT_EQ(results.size(), 3u);
  for (const auto& r : results) EXPECT_TRUE(r.success);
  std::vector<std::pair<std::string, std::string>> asked;  // path and model, in the run's order
  for (const auto& r : h.peer.requests()) asked.emplace_back(r.path, nlohmann::json::parse(r.body).value("model", ""));
  // The rewrites run one after another, so the peer records them in the order of the run: global
  // by the default, then the context and the mode by their overrides.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{
                       {"/v1/messages", "claude-haiku-4-5"}, {"/v1/chat/completions", "gpt-4o"}, {"/v1/messages", "claude-sonnet-4-6"}}));
}

TEST(MemoryUpdateScheduler, FailuresStoreNothingAndBackOff) {
  struct Case {
    std::string name;
    std::optional<Reply> reply;  // none: no provider configured
    bool privacy;
    std::size_t requests;
    std::optional<MemoryErrorKind> kind;  // none: the provider's own error
  };
  // The last three rows fail without a provider error. A reply of blank space trims to nothing and
  // must count as a failure, or it would wipe the memory. In the last two no request may go out:
  // nothing is configured, or privacy mode rules out the cloud provider.
  const std::vector<Case> cases{
      {"401", Reply::json(401, R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error","code":"invalid_api_key"}})"),
       false, 1, std::nullopt},
      {"500", Reply::json(500, R"({"error":{"message":"The server had an error","type":"server_error"}})"), false, 1, std::nullopt},
      {"dropped connection", Reply::resetConnection(), false, 1, std::nullopt},
      {"empty reply", Reply::json(200, memoryChatReply(" \n\n ")), false, 1, MemoryErrorKind::generationFailed},
      {"no provider configured", std::nullopt, false, 0, MemoryErrorKind::noProviderAvailable},
      {"privacy mode", Reply::json(200, memoryChatReply("never")), true, 0, MemoryErrorKind::noProviderAvailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryHome h;
    h.settings->contexts = std::vector<ConversationContext>{};
    h.settings->powerModes = std::vector<PowerMode>{};
    if (c.reply) {
      h.peer.on("POST", "/v1/chat/completions", testing::providers::openAIChatCompletions(*c.reply));
      h.useProvider(AIProvider::openAI);
    }
    h.settings->forcePrivacyMode = c.privacy;
    h.settings->memory().globalMemory = std::optional<std::string>("kept");
    h.dictate("A", 10);
    auto results = h.run();
    ASSERT_EQ(results.size(), 1u);
    const auto& r = results[0];
    EXPECT_FALSE(r.success);
    // This comes before the kind check because an empty kind would also match a result with no
    // error at all.
    ASSERT_TRUE(r.error);
    EXPECT_EQ(memoryErrorKind(r), c.kind);
    EXPECT_EQ(r.recordsProcessed, 0);
    EXPECT_EQ(r.previousMemoryLength, 4);
    // After a failure the new length is that of the memory still in place, here the 4 characters
    // of "kept".
    EXPECT_EQ(r.newMemoryLength, 4);
    EXPECT_FALSE(r.skippedReason);
    EXPECT_EQ(h.peer.requestCount(), c.requests);
    EXPECT_EQ(h.settings->memory().globalMemory.get(), std::optional<std::string>("kept"));
    EXPECT_FALSE(h.settings->memory().lastGlobalMemoryUpdate.get());
    EXPECT_FALSE(h.manager->transcriptionHistory->front().usedForGlobalMemory);

    // Within the back-off the memory is not tried again; after it, once.
    h.sh.clock.advance(platform::seconds(299));
    auto again = h.run();
    ASSERT_EQ(again.size(), 1u);
    // A memory in back-off reports the same reason as one rewritten recently, although no update
    // was ever stamped here. At 299 s the first delay of 300 s is still running.
    EXPECT_EQ(again[0].skippedReason, std::optional<MemorySkip>(MemorySkip::tooSoon));
    EXPECT_EQ(h.peer.requestCount(), c.requests);
    h.sh.clock.advance(platform::seconds(2));
    h.run();
    // 299 and 2 make 301 s, just past the delay, so one more request goes out. The rows without a
    // usable provider fail again before any request, so their count stays 0.
    EXPECT_EQ(h.peer.requestCount(), c.requests == 0 ? 0u : c.requests + 1);
    // A second failure waits twice as long.
    h.sh.clock.advance(platform::seconds(301));
    // The second delay is 600 s. 301 s after the second failure would be past a delay that had
    // stayed at 300 s, so the skip shows the doubling.
    EXPECT_EQ(h.run()[0].skippedReason, std::optional<MemorySkip>(MemorySkip::tooSoon));
  }
}

TEST(MemoryUpdateScheduler, OneFailingContextDoesNotStopTheOthers) {
  MemoryHome h;
  h.useProvider(AIProvider::openAI);
  // The prompt carries the context's name in single quotes, which lets the peer fail one context
  // and answer the other on the same path.
  h.peer.on("POST", "/v1/chat/completions", [](const testing::RecordedRequest& r) {
    if (r.body.find("'Broken'") != std::string::npos) return Reply::json(500, R"({"error":{"message":"boom","type":"server_error"}})");
    return Reply::json(200, memoryChatReply("fine"));
  });
  auto broken = memoryContext("Broken", true), good = memoryContext("Good", true);
  h.settings->memory().globalMemoryEnabled = false;
  // The failing context is first in the list, so the good one is reached only if the run carries
  // on after the failure.
  h.settings->contexts = std::vector<ConversationContext>{broken, good};
  h.settings->powerModes = std::vector<PowerMode>{};
  h.dictate("x", 10, false, broken.id);
  h.dictate("y", 5, false, good.id);
  auto results = h.run();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[0].success);
  EXPECT_TRUE(results[1].success);
  EXPECT_EQ(h.settings->contexts->at(1).contextMemory, std::optional<std::string>("fine"));
}

TEST(MemoryUpdateScheduler, AStalledRunRefusesASecondAndKeepsEditsMadeMeanwhile) {
  MemoryHome h;
  h.useProvider(AIProvider::openAI);
  // The delay is real time, not the test clock's, and leaves a window in which to edit the memory
  // while the request is out.
  h.peer.on("POST", "/v1/chat/completions",
            testing::providers::openAIChatCompletions(Reply::json(200, memoryChatReply("late")).afterDelay(std::chrono::milliseconds(300))));
  auto ctx = memoryContext("Work", true);
  ctx.contextMemory = "old";
  h.settings->contexts = std::vector<ConversationContext>{ctx};
  h.settings->powerModes = std::vector<PowerMode>{};
  h.settings->memory().globalMemory = std::optional<std::string>("G");
  h.dictate("A", 10, true, ctx.id);
  // A result is planted beforehand so that the refused run can be seen to leave the list as it
  // was.
  MemoryResult earlier;
  earlier.tier = MemoryTier::global;
  h.scheduler->lastUpdateResults = std::vector<MemoryResult>{earlier};

  auto first = h.start();
  // Waiting for the peer to hold the request makes sure the old text has already been sent. An
  // edit made sooner would go out with the request, and the reply would rightly be stored.
  ASSERT_TRUE(h.runUntil([&] { return h.peer.requestCount() == 1; }));
  EXPECT_TRUE(h.scheduler->isUpdating.get());
  EXPECT_TRUE(h.run().empty());
  EXPECT_EQ(h.scheduler->lastUpdateResults.get(), std::vector<MemoryResult>{earlier});
  h.settings->memory().globalMemory = std::optional<std::string>("typed by the user");  // an edit while the global request is out
  auto results = h.await(first);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[0].success);
  EXPECT_EQ(memoryErrorKind(results[0]), std::optional<MemoryErrorKind>(MemoryErrorKind::generationFailed));
  EXPECT_EQ(h.settings->memory().globalMemory.get(), std::optional<std::string>("typed by the user"));
  EXPECT_FALSE(h.settings->memory().lastGlobalMemoryUpdate.get());
  // Dropping the reply leaves the dictation waiting as well, so a later rewrite can still learn
  // from it.
  EXPECT_FALSE(h.manager->transcriptionHistory->front().usedForGlobalMemory);
  EXPECT_TRUE(results[1].success);  // the context's request went out after the edit
  EXPECT_EQ(h.scheduler->lastUpdateResults.get(), results);
  EXPECT_FALSE(h.scheduler->isUpdating.get());

  // "Clear All" while the context's request is out: the cleared memory stays.
  h.sh.clock.advance(platform::seconds(86400));
  h.settings->memory().globalMemoryEnabled = false;
  h.dictate("B", 10, false, ctx.id);
  auto second = h.start();
  // The first run made two requests, global and context, so the third is this context's rewrite,
  // sent with "late" as its existing memory.
  ASSERT_TRUE(h.runUntil([&] { return h.peer.requestCount() == 3; }));
  h.settings->memory().updateContextMemory(ctx.id, std::string());
  auto cleared = h.await(second);
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_FALSE(cleared[0].success);
  // The empty text differs from the "late" that was sent, so the new reply is dropped and the
  // cleared memory does not come back.
  EXPECT_EQ(h.settings->contexts->front().contextMemory, std::optional<std::string>(""));
  // No back-off for a dropped reply: the next due check asks again.
  h.sh.clock.advance(platform::seconds(1));
  h.run();
  // The dictation is still waiting and the stamp is over 24 hours old, so the memory is due. One
  // second would lie well inside a 300 s back-off, so the fourth request shows that none was set.
  EXPECT_EQ(h.peer.requestCount(), 4u);
}

TEST(MemoryUpdateScheduler, ASuccessSurvivesARestartAndRecordsBeyondTheCapStayPending) {
  MemoryReplyingHome h("Names: Ana");
  h.settings->contexts = std::vector<ConversationContext>{};
  // The bound is inclusive, which makes 51 dictations, one over the cap of 50. "note 0" is the
  // oldest at 1000 s ago and "note 50" the newest at 950 s.
  for (std::size_t i = 0; i <= MemoryUpdateScheduler::kMaxRecordsPerSynthesis; ++i)
    h.dictate("note " + std::to_string(i), 1000.0 - static_cast<double>(i));
  auto results = h.run();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].recordsProcessed, static_cast<int>(MemoryUpdateScheduler::kMaxRecordsPerSynthesis));
  // Taken before the restart, so that the stored stamp can be compared with the moment of the
  // rewrite.
  const auto stampedAt = h.sh.clock.now();

  h.open();  // a restart over the same home
  EXPECT_EQ(h.settings->memory().globalMemory.get(), std::optional<std::string>("Names: Ana"));
  EXPECT_EQ(h.settings->memory().lastGlobalMemoryUpdate.get(), std::optional<platform::Date>(stampedAt));
  int pending = 0;
  for (const auto& r : h.manager->transcriptionHistory.get())
    if (!r.usedForGlobalMemory) {
      ++pending;
      EXPECT_EQ(r.text, "note 0");  // the oldest waits for the next rewrite
    }
  EXPECT_EQ(pending, 1);
  // The keyboard's copy of the recent history carries the marks too.
  auto copy = h.sh.suite()->objectForKey("transcriptionHistory");
  ASSERT_TRUE(copy && copy->isData());
  auto records = nlohmann::json::parse(platform::stringFromBytes(*copy->asData()));
  ASSERT_FALSE(records.empty());
  // The fallback is false, so a copy written without the mark fails here too.
  EXPECT_TRUE(records[0].value("usedForGlobalMemory", false));
}

TEST(MemoryUpdateScheduler, AVeryLongDictationIsCutToTheMessageBound) {
  MemoryReplyingHome h;
  const std::size_t bound = MemoryUpdateScheduler::kMaxMessageCharacters;
  // The older dictation has 16500 characters, 500 more than a whole request may carry.
  h.dictate(std::string(bound + 500, 'a'), 100);
  h.dictate("short", 10);
  h.run();
  // The newest goes first; the long one no longer fits beside it and waits.
  auto [system, user] = memoryPrompts(h.peer.requests()[0]);
  // "short" takes 5 of the 16000 characters. The long text is not cut to fill the rest; it stays
  // whole and unmarked for the next rewrite.
  EXPECT_EQ(user, "=== NEW MESSAGES ===\n[1] short");
  h.sh.clock.advance(platform::seconds(86400));
  h.run();
  ASSERT_EQ(h.peer.requestCount(), 2u);
  user = memoryPrompts(h.peer.requests()[1]).second;
  // Alone in the request, the long text is cut to its first 16000 characters. Without this cut it
  // would never fit and would wait forever.
  EXPECT_EQ(user, "=== EXISTING MEMORY ===\nNames: Ana\n\n=== NEW MESSAGES ===\n[1] " + std::string(bound, 'a'));
  // The cut dictation is marked as used like the other, so its last 500 characters are not sent
  // later.
  for (const auto& r : h.manager->transcriptionHistory.get()) EXPECT_TRUE(r.usedForGlobalMemory);
}

}  // namespace
}  // namespace orvale
