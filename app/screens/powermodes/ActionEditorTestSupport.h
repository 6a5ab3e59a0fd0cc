/*
 * Fills a settings store with fixtures and renders both editors over it, so that a test can act on
 * the views or on the bindings and then read the resulting lists. A test builds the store first,
 * then the wrapper, which hands the settings to the view tree as an environment object. The host's
 * body publishes its state bindings into a shared handle object, and the wrapper's accessors ask
 * for the tree before they read them. The store must outlive the wrapper, because the pointer
 * passed on does not own the settings.
 */
#pragma once
// What the action editors' tests share: a settings home holding webhooks of every kind
// (enabled and not), vaults in several states and an archived mode, and a host view that keeps
// both action lists as its own state, as the Power Mode editor does.

#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/screens/powermodes/InputActionsEditor.h"
#include "app/screens/powermodes/OutputActionsEditor.h"
#include "core/knowledge/ObsidianVault.h"
#include "platform/ui/TestHost.h"

#include <memory>
#include <vector>

namespace orvale::testing {

struct ActionEditorStore {
  // Stays above `settings`: members are initialised in declaration order, and `home.open()` needs
  // a finished home. Destruction runs in reverse, so the settings go first.
  SettingsHome home;
  std::unique_ptr<SharedSettings> settings = home.open();

  Webhook contextHook, disabledContextHook, outputHook, disabledTriggerHook, hostlessOutputHook;
  ObsidianVault vaultA, vaultB, vaultC, indexingVault, errorVault;
  PowerMode active, archived;

  // The id is random, so a test has to take it from the store's member and cannot write it as a
  // literal.
  static Webhook hook(std::string name, WebhookType type, bool enabled, std::string url = "https://hooks.example.com/x") {
    Webhook w;
    w.id = platform::UUID::random();
    w.name = std::move(name);
    w.type = type;
    w.url = std::move(url);
    w.isEnabled = enabled;
    return w;
  }
  static ObsidianVault vault(std::string name, ObsidianVaultStatus status, std::int64_t notes) {
    ObsidianVault v;
    v.id = platform::UUID::random();
    v.name = std::move(name);
    v.status = status;
    v.noteCount = notes;
    return v;
  }

  ActionEditorStore() {
    contextHook = hook("Weather", WebhookType::contextSource, true, "https://api.weather.example/today?city=x");
    disabledContextHook = hook("Calendar", WebhookType::contextSource, false, "https://cal.example.org/feed");
    outputHook = hook("Team channel", WebhookType::outputDestination, true, "https://hooks.slack.example/T1");
    outputHook.template_ = WebhookTemplate::slack;
    disabledTriggerHook = hook("Zap", WebhookType::automationTrigger, false, "https://hooks.zapier.example/catch/1");
    // A mailto URL has a scheme and a path but no host, which gives an enabled destination without
    // one.
    hostlessOutputHook = hook("Local", WebhookType::outputDestination, true, "mailto:me@example.com");
    settings->webhooks.set({contextHook, outputHook, disabledContextHook, disabledTriggerHook, hostlessOutputHook});

    vaultA = vault("Work", ObsidianVaultStatus::synced, 12);
    indexingVault = vault("Indexing", ObsidianVaultStatus::indexing, 3);
    vaultB = vault("Personal", ObsidianVaultStatus::synced, 40);
    errorVault = vault("Broken", ObsidianVaultStatus::error, 0);
    vaultC = vault("Research", ObsidianVaultStatus::synced, 7);
    // The synced vaults are mixed with the others and are not in name order: filtering on synced
    // leaves Work, Personal, Research, while sorting by name would give Personal, Research, Work.
    // A test can tell the two orders apart.
    settings->obsidianVaults.set({vaultA, indexingVault, vaultB, errorVault, vaultC});

    active = PowerMode::make("Email writer", "Write an email");
    active.iconColor = PowerModeColorPreset::purple;
    active.icon = "person.crop.square";
    archived = PowerMode::make("Old notes", "Summarise");
    archived.isArchived = true;
    archived.icon = "archivebox";
    // Both records are complete before they are added, so the settings receive the icon, colour
    // and archived flag with them.
    settings->addPowerMode(active);
    settings->addPowerMode(archived);
  }

  // The deleter does nothing because the unique_ptr keeps ownership; a default deleter would free
  // the settings a second time. The result dangles once the store is gone.
  std::shared_ptr<SharedSettings> shared() { return std::shared_ptr<SharedSettings>(settings.get(), [](SharedSettings*) {}); }
};

// The lists as the host holds them, for the test to read and change.
struct ActionListHandles {
  ui::Binding<std::vector<InputAction>> inputs;
  ui::Binding<std::vector<OutputAction>> outputs;
};

struct ActionListHost {
  std::vector<InputAction> initialInputs;
  std::vector<OutputAction> initialOutputs;
  std::shared_ptr<ActionListHandles> handles;

  ui::Node body(ui::Context& ctx) const {
    auto inputs = ctx.state<std::vector<InputAction>>("inputs", initialInputs);
    auto outputs = ctx.state<std::vector<OutputAction>>("outputs", initialOutputs);
    // Writing here from a const body works because constness does not reach through the
    // shared_ptr. The pointer must not be null.
    handles->inputs = inputs.binding();
    handles->outputs = outputs.binding();
    return ui::ScrollView(ui::VStack({ui::view(InputActionsEditor{inputs.binding()}), ui::view(OutputActionsEditor{outputs.binding()})}, 24));
  }
};

// A host over the store with both editors.
struct ActionEditorsUnderTest {
  // Stays above `host`, whose initialiser copies this pointer; in the other order it would copy
  // one that is not yet constructed.
  std::shared_ptr<ActionListHandles> lists = std::make_shared<ActionListHandles>();
  ui::TestHost host;

  ActionEditorsUnderTest(ActionEditorStore& store, std::vector<InputAction> inputs = {}, std::vector<OutputAction> outputs = {})
      : host(ActionListHost{std::move(inputs), std::move(outputs), lists}) {
    host.setEnvironmentObject(store.shared());
  }
  // Lets a test of outputs alone pass them as the second argument, with an empty input list.
  ActionEditorsUnderTest(ActionEditorStore& store, std::vector<OutputAction> outputs)
      : ActionEditorsUnderTest(store, std::vector<InputAction>{}, std::move(outputs)) {}
  std::vector<InputAction> inputs() {
    // The handles get their bindings when body runs, so the tree is requested before the list is
    // read.
    host.tree();
    return lists->inputs.get();
  }
  std::vector<OutputAction> outputs() {
    host.tree();
    return lists->outputs.get();
  }
};

}  // namespace orvale::testing
