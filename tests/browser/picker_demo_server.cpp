// Serves a Power Mode's "Add Document" sheet through the web renderer for the browser test,
// over a settings store in ORVALE_HOME with an OpenAI key, its documents embedded by the
// embeddings service at the address given (a local stand-in). Prints its address on the first
// line and runs until killed. usage: picker_demo_server <embeddings base URL>

#include "app/persistence/ProviderSettingsStore.h"
#include "app/screens/knowledge/DocumentPickerSheet.h"
#include "app/persistence/SharedSettings.h"
#include "core/models/AIProviderConfig.h"
#include "platform/Clock.h"
#include "platform/store/Containers.h"
#include "platform/ShutdownAtExit.h"
#include "platform/store/UbiquitousKeyValueStore.h"
#include "platform/ui/Runtime.h"
#include "tests/browser/DemoHost.h"

#include <boost/asio/io_context.hpp>

#include <iostream>

using namespace orvale;
using namespace orvale::ui;

namespace {

// The knowledge-base screen's part that matters here: a button that presents the sheet and
// the documents it handed back.
struct PickerHome {
  std::string embeddingsBaseURL;
  Node body(Context& ctx) const {
    auto shown = ctx.state<bool>("shown", false);
    auto names = ctx.state<std::vector<std::string>>("names");
    std::string list;
    for (const auto& n : names.get()) list += (list.empty() ? "" : ", ") + n;
    std::vector<Node> rows{Button("Add Document", [shown] { shown.set(true); }).accessibilityIdentifier("picker.open"),
                           Text(list.empty() ? "No documents" : list).accessibilityIdentifier("picker.added")};
    const std::string base = embeddingsBaseURL;
    return NavigationStack(
        VStack(std::move(rows), 16).padding().navigationTitle("Knowledge Base").sheet(shown.binding(), [names, base](Context& c) {
          PowerMode mode;
          mode.id = platform::UUID::random();
          mode.name = "Research";
          RAGOrchestrator::Dependencies deps;
          deps.dbPath = platform::ContainerPaths::shared().appSupport() / "vector_store.db";
          deps.endpoints.baseURLs[AIProvider::openAI] = base;
          return c.view(DocumentPickerSheet{mode,
                                            [names](const KnowledgeDocument& d) {
                                              auto now = names.get();
                                              now.push_back(d.name);
                                              names.set(now);
                                            },
                                            [deps] { return std::make_shared<RAGOrchestrator>(deps); }});
        }));
  }
};

}  // namespace

int main(int argc, char** argv) {
  orvale::platform::ShutdownAtExit shutdownAtExit;
  if (argc != 2) {
    std::cerr << "usage: picker_demo_server <embeddings base URL>" << std::endl;
    return 2;
  }
  boost::asio::io_context loop;
  platform::SystemClock clock;
  auto settings = testing::quietDemoSettings(clock);
  settings->providers().configuredAIProviders = std::vector<AIProviderConfig>{AIProviderConfig::make(AIProvider::openAI, "sk-picker-demo-key")};

  Runtime runtime([base = std::string(argv[1])](Context& c) { return c.view(PickerHome{base}); }, loop.get_executor(), clock);
  runtime.setEnvironmentObject(settings);
  testing::serveDarkDemoPage(runtime, loop);
}
