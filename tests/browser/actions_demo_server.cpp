// Serves the Power Mode action editors through the web renderer for the browser test: a page
// whose "Edit Actions" button opens a sheet holding both editors (so their own sheets stack on
// it), over a settings store in ORVALE_HOME seeded with webhooks, vaults and Power Modes.
// Prints its address on the first line and runs until killed.

#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/InputActionsEditor.h"
#include "app/screens/powermodes/OutputActionsEditor.h"
#include "core/knowledge/ObsidianVault.h"
#include "platform/Clock.h"
#include "platform/ShutdownAtExit.h"
#include "platform/store/UbiquitousKeyValueStore.h"
#include "platform/ui/Runtime.h"
#include "tests/browser/DemoHost.h"

#include <boost/asio/io_context.hpp>

using namespace orvale;
using namespace orvale::ui;

namespace {

// Each call draws a new random id, so ids differ from run to run and a caller cannot rely on a
// fixed one. Fields not set here keep the Webhook defaults.
Webhook demoHook(std::string name, WebhookType type, std::string url) {
  Webhook w;
  w.id = platform::UUID::random();
  w.name = std::move(name);
  w.type = type;
  w.url = std::move(url);
  w.isEnabled = true;
  return w;
}

// The two lists are only starting values: body is const and hands them to the page's state, where
// the editors' changes go.
struct ActionsDemoPage {
  std::vector<InputAction> inputs;
  std::vector<OutputAction> outputs;

  Node body(Context& ctx) const {
    auto shown = ctx.state<bool>("editing", false);
    auto in = ctx.state<std::vector<InputAction>>("inputs", inputs);
    auto out = ctx.state<std::vector<OutputAction>>("outputs", outputs);
    // Joins the labels in the editor's own display order, not the vector's, with a comma only
    // between entries: labels A and B give "A, B", an empty list gives an empty text.
    std::string order;
    for (const auto& a : OutputActionsEditor::inDisplayOrder(out.get())) order += (order.empty() ? "" : ", ") + a.label;
    Node page = VStack({Button("Edit Actions", [shown] { shown.set(true); }).accessibilityIdentifier("demo.open"),
                        Text(std::to_string(in.get().size()) + " input actions").accessibilityIdentifier("demo.inputCount"),
                        Text(order).accessibilityIdentifier("demo.outputOrder")},
                       12)
                    .padding(16)
                    .navigationTitle("Power Mode");
    // The editors bind to the same state that the count and order texts read, so an edit in the
    // sheet reaches the page behind it. The handles are captured by value because body's locals
    // are gone once it returns.
    page.sheet(shown.binding(), [in, out, shown](Context& c) {
      Node form = ScrollView(VStack({c.view(InputActionsEditor{in.binding()}), c.view(OutputActionsEditor{out.binding()})}, 24).padding(16))
                      .navigationTitle("Edit Power Mode");
      form.toolbar("confirmationAction", Button("Close", [shown] { shown.set(false); }).accessibilityIdentifier("demo.close"));
      return NavigationStack(std::move(form));
    });
    return NavigationStack(std::move(page));
  }
};

}  // namespace

int main() {
  // Declared first, so it is destroyed last, after the runtime, the settings, the clock and the
  // loop.
  orvale::platform::ShutdownAtExit shutdownAtExit;
  boost::asio::io_context loop;
  platform::SystemClock clock;
  auto settings = testing::quietDemoSettings(clock);
  auto output = demoHook("Team channel", WebhookType::outputDestination, "https://hooks.slack.example/T1");
  // Must be set before the list below is built, since the list takes a copy of the hook.
  output.template_ = WebhookTemplate::slack;
  settings->webhooks.set({demoHook("Weather", WebhookType::contextSource, "https://api.weather.example/today"), output,
                          demoHook("Zap", WebhookType::automationTrigger, "https://hooks.zapier.example/catch/1")});
  ObsidianVault work;
  work.id = platform::UUID::random();
  work.name = "Work";
  work.noteCount = 12;
  work.status = ObsidianVaultStatus::synced;
  settings->obsidianVaults.set({work});
  auto mode = PowerMode::make("Email writer", "Write an email");
  settings->addPowerMode(mode);

  // These actions go straight to the page; the Power Mode stored above does not hold them.
  std::vector<InputAction> inputs{InputAction::make(platform::UUID::random(), InputActionType::clipboard, true, false),
                                  InputAction::make(platform::UUID::random(), InputActionType::urlFetch, true, true)};
  std::vector<OutputAction> outputs{OutputAction::make(platform::UUID::random(), OutputActionType::clipboard, true, true, std::nullopt, 1),
                                    OutputAction::make(platform::UUID::random(), OutputActionType::notification, true, false, std::nullopt, 2)};
  Runtime runtime([inputs, outputs](Context& c) { return c.view(ActionsDemoPage{inputs, outputs}); }, loop.get_executor(), clock);
  // Has to come before serving, which renders the page and then blocks in the loop.
  runtime.setEnvironmentObject(settings);
  testing::serveDarkDemoPage(runtime, loop);
}
