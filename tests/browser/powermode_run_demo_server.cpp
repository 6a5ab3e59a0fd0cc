// Serves the Power Mode execution screen, in its full-screen cover, through the web renderer for
// the browser test: the real orchestrator over the microphone of ORVALE_AUDIO_INPUT, the
// device's own recogniser and a stand-in of the chat service on this machine, which streams a
// Markdown answer (another one for each regeneration). The pasteboard is the file `pasteboard.txt` in ORVALE_HOME, so the
// test can read what Copy & Done left there. Prints its address on the first line and runs
// until killed.

#include "app/dictation/ProviderFactory.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/screens/powermodes/run/PowerModeExecutionView.h"
#include "core/models/AIProviderConfig.h"
#include "platform/MainLoop.h"
#include "platform/ShutdownAtExit.h"
#include "platform/store/UbiquitousKeyValueStore.h"
#include "tests/browser/DemoHost.h"
#include "tests/support/FakePeer.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <fstream>

using namespace orvale;

namespace {

// The answer as the chat service streams it: one delta per piece, then [DONE].
testing::Reply streamedAnswer(const std::vector<std::string>& pieces) {
  std::vector<testing::BodyStep> steps;
  for (const auto& piece : pieces) {
    nlohmann::json event = {{"id", "chatcmpl-demo"},
                            {"object", "chat.completion.chunk"},
                            {"choices", {{{"index", 0}, {"delta", {{"content", piece}}}, {"finish_reason", nullptr}}}}};
    steps.push_back(testing::BodyStep::chunk("data: " + event.dump() + "\n\n"));
    steps.push_back(testing::BodyStep::pause(std::chrono::milliseconds(120)));
  }
  // The last chunk carries the finish reason and an empty delta, then the stream's end mark.
  nlohmann::json last = {{"id", "chatcmpl-demo"},
                         {"object", "chat.completion.chunk"},
                         {"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", "stop"}}}}};
  steps.push_back(testing::BodyStep::chunk("data: " + last.dump() + "\n\n"));
  steps.push_back(testing::BodyStep::chunk("data: [DONE]\n\n"));
  return testing::Reply::sse(std::move(steps));
}

}  // namespace

int main() {
  orvale::platform::ShutdownAtExit shutdownAtExit;
  // The main loop: the providers and the recorder post to it.
  auto& loop = platform::MainLoop::context();
  platform::SystemClock clock;
  const char* homeVariable = std::getenv("ORVALE_HOME");
  const std::filesystem::path home = homeVariable ? homeVariable : ".";

  testing::FakePeer chat;
  auto answers = std::make_shared<std::atomic<int>>(0);
  chat.on("POST", "/v1/chat/completions", [answers](const testing::RecordedRequest& request) {
    std::vector<std::string> pieces;
    if ((*answers)++ == 0) {
      pieces = {"# Meeting Summary\n\n", "The team agreed on **three** points:\n"};
      for (int i = 1; i <= 30; ++i) pieces.push_back("- Point " + std::to_string(i) + " was discussed at length\n");
      pieces.push_back("1. Ship the **beta** on Friday\n");
      pieces.push_back("2. Review the notes");
    } else {
      pieces = {"# Meeting Summary\n\n", "The team agreed on **two** points:\n", "1. Ship the **beta** on Monday\n",
                "2. Review the notes"};
    }
    // A regeneration asks without streaming: the whole answer in one completion.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_object() && body.value("stream", false)) return streamedAnswer(pieces);
    std::string whole;
    for (const auto& p : pieces) whole += p;
    nlohmann::json completion = {{"id", "chatcmpl-demo"},
                                 {"object", "chat.completion"},
                                 {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", whole}}}, {"finish_reason", "stop"}}}}};
    return testing::Reply::json(200, completion.dump());
  });

  auto settings = testing::quietDemoSettings(clock);
  settings->providers().configuredAIProviders = std::vector<AIProviderConfig>{AIProviderConfig::make(AIProvider::appleSpeech, ""),
                                                                  AIProviderConfig::make(AIProvider::openAI, "sk-demo")};
  settings->providers().selectedTranscriptionProvider = AIProvider::appleSpeech;
  settings->providers().selectedFormattingProvider = AIProvider::openAI;
  settings->providers().selectedPowerModeProvider = AIProvider::openAI;
  settings->powerModeStreamingEnabled = true;

  PowerMode mode = PowerMode::make("Summarize", "Summarize what I say as Markdown.");
  mode.icon = "doc.text";
  mode.outputActions.clear();

  PowerModeExecutionView view;
  view.powerMode = mode;
  view.onDismiss = [] {};
  view.makeOrchestrator = [settings, &chat, home](const PowerMode& m) {
    PowerModeOrchestrator::Dependencies d;
    d.settings = settings.get();
    ProviderEndpoints endpoints;
    endpoints.baseURLs[AIProvider::openAI] = chat.baseURL();
    d.providers = std::make_shared<ProviderFactory>(*settings, std::move(endpoints));
    d.pasteboard = [file = home / "pasteboard.txt"](const std::string& text) { std::ofstream(file, std::ios::trunc) << text; };
    d.log = [](std::string, std::string, LogEntry::LogLevel) {};
    return PowerModeOrchestrator::make(m, std::move(d));
  };
  // Shown as the app shows it: a full-screen cover over the screen that ran it.
  ui::Runtime runtime(
      [view](ui::Context& c) {
        auto shown = c.state<bool>("runShown", true);
        return ui::ColorView(ui::Color::named("black")).fullScreenCover(shown.binding(), [view](ui::Context& cover) { return cover.view(view); });
      },
      loop.get_executor(), clock);
  runtime.setEnvironmentObject(settings);
  testing::serveDarkDemoPage(runtime, loop);
}
