#pragma once
// The onboarding pager as the scene lays it out, over a settings store on a private home: its
// page in the home's own defaults, its services scripted (the keyboard list, the microphone,
// the pages it opens).

#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/screens/onboarding/OnboardingView.h"
#include "core/Constants.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/TestHost.h"
#include "tests/support/SyntheticAudioInput.h"

#include <memory>
#include <string>
#include <vector>

namespace orvale::testing {

struct OnboardingHome {
  SettingsHome home;
  std::unique_ptr<SharedSettings> settings = home.open();
  std::shared_ptr<platform::UserDefaults> appDefaults =
      std::make_shared<platform::UserDefaults>(platform::UserDefaults::appDefaults(home.home.paths()));
  bool suiteOpens = true;
  std::vector<std::string> webPagesOpened;
  int keyboardPagesOpened = 0, soundSettingsOpened = 0;
  bool keyboardRunning = true;  // whether a keyboard runs to show its page

  // Services over this home; the audio backend is given by the caller (its executor is the host's).
  std::shared_ptr<OnboardingServices> services(std::shared_ptr<platform::AudioSession> audio) {
    auto s = std::make_shared<OnboardingServices>();
    s->standardDefaults = [this] { return appDefaults; };
    s->appGroupDefaults = [this]() -> std::shared_ptr<platform::UserDefaults> { return suiteOpens ? home.suite() : nullptr; };
    s->audio = std::move(audio);
    s->openWebPage = [this](const std::string& url) { webPagesOpened.push_back(url); };
    s->openKeyboardPage = [this] {
      ++keyboardPagesOpened;
      return keyboardRunning;
    };
    s->openMicrophoneSettings = [this] { ++soundSettingsOpened; };
    s->hasAsset = [](const std::string&) { return false; };
    return s;
  }
  std::int64_t storedPage() const { return appDefaults->integerForKey("onboardingCurrentPage"); }
};

// The pager in a host, built as the scene builds it: the page read from and written to the
// app's own defaults, completion through the store's hasCompletedOnboarding.
struct PagerHost {
  OnboardingHome& h;
  std::unique_ptr<ui::TestHost> host;
  std::shared_ptr<SyntheticAudioInput> audio;
  std::shared_ptr<OnboardingServices> services;

  explicit PagerHost(OnboardingHome& home, platform::RecordPermission permission = platform::RecordPermission::granted)
      : h(home) {
    host = std::make_unique<ui::TestHost>([this](ui::Context& c) -> ui::Node {
      c.observe(h.settings->hasCompletedOnboarding);
      if (h.settings->hasCompletedOnboarding.get()) return ui::Text("Root").accessibilityIdentifier("root");
      auto page = c.state<int>("page", static_cast<int>(h.storedPage()));
      OnboardingInputs in;
      in.settings = h.settings.get();
      SharedSettings* s = h.settings.get();
      in.isComplete = ui::Binding<bool>([s] { return s->hasCompletedOnboarding.get(); },
                                        [s](bool done) { s->hasCompletedOnboarding.set(done); });
      in.totalPages = 5;
      auto defaults = h.appDefaults;
      in.currentPage = ui::Binding<int>([page] { return page.get(); }, [page, defaults](int v) {
        defaults->set(static_cast<std::int64_t>(v), "onboardingCurrentPage");
        page.set(v);
      });
      return c.view(OnboardingView{in, services});
    });
    audio = std::make_shared<SyntheticAudioInput>(host->loop().get_executor());
    audio->permission = permission;
    services = h.services(audio);
    host->setEnvironmentObject(std::shared_ptr<SharedSettings>(h.settings.get(), [](SharedSettings*) {}));
    host->runtime().setColorScheme(ui::ColorScheme::dark);
    host->pump();
  }
  int page() { return std::stoi(host->get(ui::byId("onboarding.pager")).string(ui::prop::selection)); }
  double progress() { return host->get(ui::byId("onboarding.progress")).number(ui::prop::value).value_or(-1); }
  bool skipShown() { return host->exists(ui::byId("onboarding.skip")); }
};

}  // namespace orvale::testing

#include "tests/support/FakePeer.h"

namespace orvale::testing::onboardingPeers {

// GET /v1/models of the OpenAI API: "Authorization: Bearer KEY" with the known key gets the
// models list (`object` "list", `data` of {id, object "model", created, owned_by}); any other
// or no key the service's 401 invalid_api_key error.
inline Handler openAIModels(std::string key, std::vector<std::string> ids) {
  return [key, ids](const RecordedRequest& r) {
    if (r.header("Authorization") != "Bearer " + key)
      return Reply::json(401, R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})");
    std::string data;
    for (const auto& id : ids)
      data += std::string(data.empty() ? "" : ",") + R"({"id":")" + id + R"(","object":"model","created":1715367049,"owned_by":"system"})";
    return Reply::json(200, R"({"object":"list","data":[)" + data + "]}");
  };
}

// GET /v1beta/models of the Gemini API: the key in "x-goog-api-key" (or the `key` query item)
// gets the models list; an unknown key the service's 400 API_KEY_INVALID; none its 403.
inline Handler geminiModels(std::string key) {
  return [key](const RecordedRequest& r) {
    auto given = r.header("x-goog-api-key");
    if (!given) given = r.queryItem("key");
    if (!given)
      return Reply::json(403, R"({"error":{"code":403,"message":"Method doesn't allow unregistered callers (callers without established identity). Please use API Key or other form of API consumer identity to call this API.","status":"PERMISSION_DENIED"}})");
    if (*given != key)
      return Reply::json(400, R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT","details":[{"@type":"type.googleapis.com/google.rpc.ErrorInfo","reason":"API_KEY_INVALID","domain":"googleapis.com"}]}})");
    return Reply::json(200, R"({"models":[{"name":"models/gemini-2.5-flash","displayName":"Gemini 2.5 Flash","supportedGenerationMethods":["generateContent"]}]})");
  };
}

}  // namespace orvale::testing::onboardingPeers
