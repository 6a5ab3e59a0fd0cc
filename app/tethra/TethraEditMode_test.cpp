/*
 * Runs voice edits from the keyboard's stored text to the history record, with a local peer
 * answering as the language model. The Editor fixture wires a real provider factory and HTTP
 * client to that peer, and its edit method drives the coroutine on the test's own context until it
 * ends. A table of cases then varies the original text, the planted history, the settings or the
 * peer's reply, and one loop checks the outcome, the record, the request body and the log.
 */
#include "app/tethra/TethraEditMode.h"

#include "app/dictation/CatalogueTestSupport.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/DictationTestSupport.h"
#include "app/dictation/ProviderFactory.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/tethra/TethraKeyboardChannel.h"
#include "app/tethra/TethraTestSupport.h"
#include "core/networking/HTTPClient.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"

#include <boost/asio/co_spawn.hpp>

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::FakePeer;
using testing::Reply;

// The text is pasted into the JSON unescaped, so it must hold no quotes, backslashes or line
// breaks.
std::string editChatReply(const std::string& text) {
  return R"({"id":"chatcmpl-1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":")" +
         text + R"("},"finish_reason":"stop"}],"usage":{"prompt_tokens":10,"completion_tokens":3,"total_tokens":13}})";
}

// An editor over a fake language model, the keyboard's suite and an in-memory history.
struct Editor : testing::TethraHome {
  // Declaration order matters: the client is built from urlSession, and since members are
  // destroyed in reverse, the editor goes before the factory, channel and records it refers to.
  FakePeer peer;
  URLSession urlSession;
  HTTPClient client{urlSession, platform::Clock::system(), [](const std::string&) {}};
  testing::CatalogueHome catalogue;
  InMemoryDictationRecords records;
  TethraKeyboardChannel channel = keyboardChannel();
  std::shared_ptr<ProviderFactory> providers;
  std::unique_ptr<TethraEditMode> editor;

  Editor() {
    auto list = settings->providers().configuredAIProviders.get();
    for (auto p : {AIProvider::openAI, AIProvider::deepL}) {
      // Removing before adding leaves exactly one configuration for each of the two providers,
      // whatever the defaults contained.
      std::erase_if(list, [&](const AIProviderConfig& c) { return c.provider == p; });
      list.push_back(testing::DictationSettings::bare(p, "sk-test"));
    }
    settings->providers().configuredAIProviders = list;
    settings->providers().selectedTranscriptionProvider = AIProvider::openAI;
    settings->providers().selectedTranslationProvider = AIProvider::openAI;
    settings->providers().selectedFormattingProvider = AIProvider::openAI;
    settings->activeContextId = std::nullopt;
    peer.on("POST", "/v1/chat/completions", testing::providers::openAIChatCompletions(Reply::json(200, editChatReply("Edited!"))));
    ProviderEndpoints e;
    e.httpClient = &client;
    // Both providers point at the same peer, so an edit wrongly sent to DeepL would also stay on
    // the local peer.
    for (auto p : {AIProvider::openAI, AIProvider::deepL}) e.baseURLs[p] = peer.baseURL();
    e.executor = ctx.get_executor();
    providers = std::make_shared<ProviderFactory>(*settings, e);
    editor = std::make_unique<TethraEditMode>(channel, *settings, *providers, records, *catalogue.manager);
  }
  // The edit of `instruction` run to its end: the edited text, or the failure's text.
  struct Outcome {
    std::optional<std::string> text;
    std::string failure;
  };
  Outcome edit(const std::string& instruction, double dictationSeconds = 2.5) {
    std::optional<Outcome> outcome;
    boost::asio::co_spawn(ctx, editor->applyEdit(instruction, dictationSeconds),
                          [&](std::exception_ptr failure, std::string text) {
                            Outcome o;
                            // On success the exception pointer is null; on failure the text is
                            // merely a default string, so it is left out of the outcome.
                            if (!failure) o.text = std::move(text);
                            else try {
                                std::rethrow_exception(failure);
                              } catch (const std::exception& e) {
                                o.failure = e.what();
                              }
                            outcome = std::move(o);
                          });
    settleUntil([&] { return outcome.has_value(); });
    // An edit that never completes is reported as a failure with this text, so the case fails on
    // its expectations instead of reading an empty optional.
    return outcome.value_or(Outcome{std::nullopt, "did not end"});
  }
  // The list is given newest first but saved from its end, so its first entry is saved last and
  // heads the history. With "other" and then "abc", "abc" lands at index 1, the number the case
  // names as parentIndex.
  void plant(std::vector<std::pair<std::string, platform::Clock::Duration>> planted) {
    for (auto it = planted.rbegin(); it != planted.rend(); ++it) {
      TranscriptionRecord r;
      r.id = platform::UUID::random();
      r.text = it->first;
      r.timestamp = home.clock.now() - it->second;
      records.saveTranscription(r);
    }
  }
};

TEST(TethraEditMode, TheInstructionRewritesTheFieldAndTheEditIsRecordedWithItsParent) {
  struct Case {
    std::string name;
    std::function<void(Editor&)> setUp;
    std::optional<std::string> result;  // none: the failure below
    // Left empty together with an empty result, it means that any failure text will do as long as
    // there is one.
    std::string failure;
    std::optional<int> parentIndex;  // of the history the case planted
  };
  // Writes the key applyEdit reads; a case that skips this call tests the missing original.
  const auto original = [](Editor& e, const std::string& text) {
    e.keyboard->set(text, e.key(Constants::EditMode::tethraEditOriginalText));
  };
  const std::vector<Case> cases = {
      {"a record of two hours ago is the parent",
       [&](Editor& e) {
         original(e, "abc");
         e.plant({{"other", 1h}, {"abc", 2h}});
       },
       "Edited!", "", 1},
      {"a match of 25 hours ago is too old",
       [&](Editor& e) {
         original(e, "abc");
         e.plant({{"abc", 25h}});
       },
       "Edited!", "", std::nullopt},
      {"the 51st newest record is not searched",
       [&](Editor& e) {
         original(e, "abc");
         // Fifty fillers push the match to index 50, one past the searched range of 0 to 49. At
         // one hour old it is well within the window, so the count alone can rule it out.
         std::vector<std::pair<std::string, platform::Clock::Duration>> many(50, {"other", 1h});
         many.push_back({"abc", 1h});
         e.plant(many);
       },
       "Edited!", "", std::nullopt},
      {"an empty original text is still sent", [&](Editor& e) { original(e, ""); }, "Edited!", "", std::nullopt},
      {"no original text", [](Editor&) {}, std::nullopt, "Recording failed: No original text found for edit", std::nullopt},
      {"the edit goes to the formatting choice, not the translator (DeepL, which writes no text)",
       [&](Editor& e) {
         original(e, "abc");
         e.settings->providers().selectedTranslationProvider = AIProvider::deepL;
       },
       "Edited!", "", std::nullopt},
      {"nothing switched on to write text",
       [&](Editor& e) {
         original(e, "abc");
         // applyEdit asks for the formatting category, yet taking powerMode from every
         // configuration must be enough to leave it without a service.
         e.settings->providers().configuredAIProviders.modify([](std::vector<AIProviderConfig>& list) {
           for (auto& c : list) c.usageCategories.erase(ProviderUsageCategory::powerMode);
         });
       },
       std::nullopt, "Recording failed: No formatting provider for edit", std::nullopt},
      {"the model's failure is its own description",
       [&](Editor& e) {
         original(e, "abc");
         // Registered for the same route as the constructor's successful reply, so this later one
         // has to win for the edit to fail.
         e.peer.on("POST", "/v1/chat/completions", Reply::json(500, R"({"error":{"message":"boom","type":"server_error"}})"));
       },
       std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new editor for each case, so neither history nor settings carry over to the next.
    Editor e;
    c.setUp(e);
    // A copy from before the edit: it gives the size to compare with and the ids that parentIndex
    // points into, since the saved edit moves every planted record down by one.
    const auto planted = e.records.transcriptionHistory();
    const auto outcome = e.edit("hello world");
    EXPECT_EQ(outcome.text, c.result);
    auto history = e.records.transcriptionHistory();
    if (!c.result) {
      if (!c.failure.empty()) EXPECT_EQ(outcome.failure, c.failure);
      else EXPECT_FALSE(outcome.failure.empty());
      EXPECT_EQ(history.size(), planted.size()) << "a failed edit records nothing";
      continue;
    }
    ASSERT_EQ(history.size(), planted.size() + 1);
    // The edit is the latest record saved, so it stands at the front.
    const auto& r = history.front();
    EXPECT_EQ(r.source, TranscriptionSource::edit);
    EXPECT_EQ(r.rawTranscribedText, "hello world");
    EXPECT_EQ(r.text, "Edited!");
    EXPECT_EQ(r.provider, AIProvider::openAI);  // the speech provider
    EXPECT_EQ(r.duration, 2.5);
    ASSERT_TRUE(r.editContext);
    EXPECT_EQ(r.editContext->instructions, "hello world");
    const auto parent = c.parentIndex ? std::optional<platform::UUID>(planted[static_cast<std::size_t>(*c.parentIndex)].id)
                                      : std::nullopt;
    EXPECT_EQ(r.editContext->parentEntryId, parent);
    ASSERT_TRUE(r.costBreakdown);
    const auto text = e.keyboard->stringForKey(e.key(Constants::EditMode::tethraEditOriginalText)).value_or("");
    // 11 is the length of "hello world". With "abc" this gives 14 / 4 = 3 and with the empty
    // original 11 / 4 = 2. Bytes equal characters here because the texts are plain ASCII.
    EXPECT_EQ(r.costBreakdown->inputTokens, static_cast<std::int64_t>((text.size() + 11) / 4));
    // "Edited!" has 7 characters, and 7 / 4 is 1 in whole numbers.
    EXPECT_EQ(r.costBreakdown->outputTokens, 1);
    EXPECT_EQ(r.costBreakdown->wordCount, 1);
    // The editor prompt and the request text as the model received them.
    std::string body;
    for (auto& req : e.peer.requests())
      if (req.path == "/v1/chat/completions") body = req.body;
    EXPECT_NE(body.find("You are a text editor."), std::string::npos);
    // The body is raw JSON, where a line break is written as a backslash and an n, so the search
    // looks for those two characters.
    EXPECT_NE(body.find("Instructions:\\nhello world"), std::string::npos) << body;
    // The log line names the same parent as the record, or "none", and must appear exactly once.
    EXPECT_EQ(e.home.log.count("Edit saved to history (parent: " + (parent ? parent->uuidString() : std::string("none")) + ")"),
              1u);
  }
}

// The lines have 86, 45 and 63 characters, the first two counting their line break. A separator
// lost between the joined literals would change the sum.
TEST(TethraEditMode, TheEditorPromptIsItsThreeLines) { EXPECT_EQ(TethraEditMode::kEditorPrompt.size(), 194u); }

}  // namespace
}  // namespace orvale
