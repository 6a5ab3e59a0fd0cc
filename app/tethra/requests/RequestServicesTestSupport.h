#pragma once
// The keyboard-request services in a temporary home: the app group's suite (and the keyboard's
// own handle on it), the settings store, a fake peer for the three language-model services, a
// catalogue without prices unless a test loads some, in-memory records, and the notifications
// the services post, seen from the keyboard's side through the real notification centre.

#include "app/dictation/CatalogueTestSupport.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/DictationTestSupport.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/tethra/TethraTestSupport.h"
#include "app/tethra/requests/DirectLanguageModelRequests.h"
#include "app/tethra/requests/KeyboardRequestServices.h"
#include "core/networking/URLSession.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <gtest/gtest.h>

namespace orvale::testing {

using platform::json::Json;

inline std::string openAIChat(const std::string& text) {
  return Json{{"id", "chatcmpl-1"},
              {"object", "chat.completion"},
              {"choices", Json::array({Json{{"index", 0},
                                            {"message", {{"role", "assistant"}, {"content", text}}},
                                            {"finish_reason", "stop"}}})}}
      .dump();
}
inline std::string anthropicMessage(const std::string& text) {
  return Json{{"id", "msg_1"},
              {"type", "message"},
              {"role", "assistant"},
              {"content", Json::array({Json{{"type", "text"}, {"text", text}}})},
              {"stop_reason", "end_turn"}}
      .dump();
}

struct RequestServicesHome : TethraHome {
  FakePeer peer;
  URLSession urlSession;
  DirectLanguageModelRequests requests{urlSession, platform::Clock::system(),
                                       DirectLanguageModelRequests::Endpoints{peer.baseURL(), peer.baseURL(), peer.baseURL()}};
  CatalogueHome catalogue;
  InMemoryDictationRecords records;
  std::shared_ptr<TethraSessionManager> manager;
  std::unique_ptr<platform::DarwinNotificationCenter> watcher =
      platform::DarwinNotificationCenter::forAppGroup(home.home.paths(), Constants::appGroupIdentifier, ctx.get_executor());
  std::map<std::string, int> posted;  // names as the keyboard's centre saw them
  std::vector<std::string> order;     // in order: "post:NAME" for a post, "dismissed" for the overlay let go
  std::unique_ptr<KeyboardRequestServices> services;
  SentencePredictionService* sentences = nullptr;
  WordPredictionService* words = nullptr;
  platform::ScopedConnection dismissed;

  RequestServicesHome() {
    settings->activeContextId = std::nullopt;
    manager = open();
    for (auto name : {Constants::TethraNotifications::sentencePredictionReady,
                      Constants::AIWordPredictionNotifications::predictionReady})
      watcher->addObserver(std::string(name), [this, n = std::string(name)] { ++posted[n]; });
    dismissed = manager->dismissTethraOverlay.connect([this] { order.push_back("dismissed"); });
    services = std::make_unique<KeyboardRequestServices>(*manager, stores());
    sentences = &services->sentences;
    words = &services->words;
  }
  // The stores of the home, posting through the app's registry.
  KeyboardRequestServices::Stores stores() {
    KeyboardRequestServices::Stores s;
    s.sharedDefaults = home.suite();
    s.settings = settings.get();
    s.requests = &requests;
    s.records = &records;
    s.catalogue = catalogue.manager.get();
    s.post = [this](std::string_view name) {
      order.push_back("post:" + std::string(name));
      registry.post(std::string(name));
    };
    s.clock = &home.clock;
    s.log = home.log.logger();
    return s;
  }
  ~RequestServicesHome() { manager->endSession(); }

  void configure(AIProviderConfig config) {
    auto list = settings->providers().configuredAIProviders.get();
    std::erase_if(list, [&](const AIProviderConfig& c) { return c.provider == config.provider; });
    list.push_back(std::move(config));
    settings->providers().configuredAIProviders = list;
  }
  void routeOpenAI(Handler h) { peer.on("POST", "/v1/chat/completions", std::move(h)); }
  void routeOpenAI(const std::string& text) {
    routeOpenAI(providers::openAIChatCompletions(Reply::json(200, openAIChat(text))));
  }
  void routeAnthropic(const std::string& text) {
    peer.on("POST", "/v1/messages", providers::anthropicMessages(Reply::json(200, anthropicMessage(text))));
  }
  // Runs the operation on the loop to its end.
  void run(boost::asio::awaitable<void> op) {
    bool done = false;
    boost::asio::co_spawn(ctx, std::move(op), [&done](std::exception_ptr) { done = true; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline) ctx.run_one_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(done);
    settle(std::chrono::milliseconds(100));
  }
  // The number of posts of `name` the keyboard's centre has seen once `count` have arrived (or
  // half a minute has passed) and a moment more for any extra one: a post crosses to the other
  // centre through the container, which a loaded machine can delay past the operation's end.
  int postsSeen(std::string_view name, int count) {
    const std::string key(name);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (posted[key] < count && std::chrono::steady_clock::now() < deadline) ctx.run_one_for(std::chrono::milliseconds(5));
    settle(std::chrono::milliseconds(100));
    return posted[key];
  }
  std::optional<Json> jsonAt(std::string_view k) {
    auto data = keyboard->dataForKey(std::string(k));
    if (!data) return std::nullopt;
    return Json::parse(std::string(data->begin(), data->end()));
  }
  std::vector<RecordedRequest> chats() { return peer.requests(); }
  std::vector<std::string> messages() { return home.log.messages(); }
};

}  // namespace orvale::testing
