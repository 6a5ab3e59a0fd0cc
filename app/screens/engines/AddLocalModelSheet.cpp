/*
 * Offers on-device engines and self-hosted servers as two sections of a list and stores the server
 * the user sets up. An engine row pushes its set-up screen, while a server row puts a pre-filled
 * configuration into `localProviderConfig`, and a value there is what presents the editor. Saving
 * either adds the server and closes the sheet or, when one is already stored, parks the new one in
 * `pendingReplacement` and raises an alert. The alert's two buttons then finish the job: one
 * writes the parked server to the store, the other hands it back to the editor.
 */
#include "app/screens/engines/AddLocalModelSheet.h"

#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/screens/root/SheetFrame.h"
#include "app/screens/engines/AppleIntelligenceSetupView.h"
#include "app/screens/engines/AppleTranslationSetupView.h"
#include "app/screens/engines/WhisperKitSetupView.h"
#include "app/screens/providers/AIProviderEditorSheet.h"
#include "app/screens/providers/ProviderRowStyle.h"
#include "core/models/AIProvider.h"
#include "core/ui/HapticManager.h"
#include "platform/ui/FlowLayout.h"

namespace orvale {

using namespace ui;

namespace {

// Both pointers refer to string literals, so a tile can be copied and returned freely and owns
// nothing.
struct LocalModelTile {
  const char* symbol;
  const char* tint;
};

// A new type needs its own case here. A value that matches none falls through to the last return
// and gets the same tile as `ollama`.
LocalModelTile localModelTile(LocalModelType type) {
  switch (type) {
    case LocalModelType::whisperKit: return {"mic.fill", "green"};
    case LocalModelType::appleIntelligence: return {"brain.head.profile", "green"};
    case LocalModelType::appleTranslation: return {"globe", "green"};
    case LocalModelType::ollama: return {"desktopcomputer", "orange"};
    case LocalModelType::lmStudio: return {"display", "orange"};
  }
  return {"desktopcomputer", "orange"};
}

}  // namespace

// The modifiers called on `icon` and `b` as separate statements change those nodes in place, so
// each must come before the node is moved into its row.
Node AddLocalModelOptionLabel::body(Context&) const {
  const auto tile = localModelTile(type);
  const Color tint = Color::named(tile.tint);
  Node icon = Symbol(tile.symbol).font(Font::title3()).foregroundStyle(tint).frame(40, 40);
  icon.background(RoundedRectangle(10).fill(tint.opacity(0.15)));
  // The name on one line, its badge beside it or under it where a narrow window leaves no room
  // beside (the row would pass its card); the description whole, on as many lines as it takes.
  std::vector<Node> titleLine{
      Text(title).font(Font::callout().weighted("medium")).foregroundStyle(Color::primary()).set(prop::fixedSizeHorizontal, true)};
  // `badgeColor` is read only when there is a badge, which is why rows without one can pass a
  // clear colour.
  if (badge) {
    Node b = Text(*badge).font(Font::caption2().weighted("bold")).foregroundStyle(Color::named("white")).padding("horizontal", 5).padding("vertical", 1);
    b.background(Capsule().fill(badgeColor));
    titleLine.push_back(std::move(b));
  }
  return HStack({std::move(icon),
                 VStack({FlowLayout(6, std::move(titleLine)), Text(description).font(Font::caption()).foregroundStyle(Color::secondary()).set(prop::fixedSizeVertical, true)},
                        4, "leading"),
                 Spacer()},
                12);
}

// Builds the starting values the editor opens with; nothing is stored until the user saves there.
// The address comes from `defaultURL` for the kind, so only the model name has to be chosen here.
AIProviderConfig AddLocalModelSheet::serverConfiguration(LocalProviderType type) {
  AIProviderConfig config = AIProviderConfig::make(AIProvider::local, "");
  LocalProviderConfig server;
  server.type = type;
  server.baseURL = std::string(defaultURL(type));
  server.authToken = std::nullopt;
  // Each kind sets its own model name. A kind added without a case would keep whatever default
  // `LocalProviderConfig` gives the field.
  switch (type) {
    case LocalProviderType::ollama: server.defaultModel = "llama3.2"; break;
    case LocalProviderType::lmStudio: server.defaultModel = "local-model"; break;
    case LocalProviderType::openAICompatible: server.defaultModel = "gpt-3.5-turbo"; break;
  }
  server.streamingEnabled = true;
  server.timeoutSeconds = 10;
  // The server settings are copied into the configuration, so they must be complete by now: a
  // later change to `server` would not reach `config`.
  config.localConfig = server;
  // Replaces the whole set of categories, so whatever `make` put there does not survive.
  config.usageCategories = {ProviderUsageCategory::powerMode};
  return config;
}

Node AddLocalModelSheet::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The handlers below run after this call has returned, so they capture a pointer to the shared
  // settings and act on the live object. It has to outlive the sheet.
  SharedSettings* store = &settings;
  // Doubles as the switch for the editor: setting a value presents it with that configuration, and
  // clearing it takes the editor away.
  auto localProviderConfig = ctx.state<std::optional<AIProviderConfig>>("localProviderConfig", std::nullopt);
  // A saved server waiting for the user's word on replacing the stored one.
  auto pendingReplacement = ctx.state<std::optional<AIProviderConfig>>("pendingReplacement", std::nullopt);
  auto showReplace = ctx.state<bool>("showReplace", false);
  // The links build their screens later, on navigation, so they capture this copy instead of
  // reaching through `this`.
  const EngineServices services = engines;
  // Holds `ctx` by reference and is therefore fit only for use during this build; it must not be
  // captured by a handler.
  auto option = [&ctx](LocalModelType type, std::string title, std::string description, std::optional<std::string> badge, Color badgeColor) {
    return ctx.view(AddLocalModelOptionLabel{type, std::move(title), std::move(description), std::move(badge), badgeColor});
  };

  std::vector<Node> onDevice;
  // Offered with a model ready too: its screen changes the model or takes a model file.
  const bool whisperReady = settings.localModels().whisperKitConfig->status == LocalModelStatus::ready;
  // A ready model changes the description and the badge only. The row itself is added in either
  // case and leads to the same screen.
  onDevice.push_back(withProviderRowBackground(
      ctx, NavigationLink(option(LocalModelType::whisperKit, std::string(kOnDeviceWhisperName),
                                 whisperReady ? "A model is ready. Choose another model, or use a model file you have."
                                              : "On-device speech recognition using OpenAI's Whisper model. Free and private.",
                                 whisperReady ? std::optional<std::string>("READY") : std::optional<std::string>("RECOMMENDED"),
                                 Color::named("green")),
                          [services](Context& c) { return c.view(WhisperKitSetupView{services, std::nullopt}); })
               .accessibilityIdentifier("addLocalModel.whisper")));
  // Shown only while the engine can run but is switched off. Once it is enabled there is nothing
  // left to add, and where it is unavailable there is nothing to set up.
  if (settings.localModels().appleIntelligenceConfig->isAvailable && !settings.localModels().appleIntelligenceConfig->isEnabled)
    onDevice.push_back(withProviderRowBackground(
        ctx, NavigationLink(option(LocalModelType::appleIntelligence, std::string(displayName(LocalModelType::appleIntelligence)),
                                   "On-device text processing. No download required.", std::nullopt, Color::clear()),
                            [services](Context& c) { return c.view(AppleIntelligenceSetupView{services}); })
                 .accessibilityIdentifier("addLocalModel.intelligence")));
  onDevice.push_back(withProviderRowBackground(
      ctx, NavigationLink(option(LocalModelType::appleTranslation, std::string(displayName(LocalModelType::appleTranslation)),
                                 "Offline translation from the installed Apertium language packages.", std::nullopt, Color::clear()),
                          [services](Context& c) { return c.view(AppleTranslationSetupView{services}); })
               .accessibilityIdentifier("addLocalModel.translation")));

  // `kind` decides the configuration and `label` only the tile. They are separate because
  // `localModelTile` has no case for an OpenAI-compatible server, so that row borrows the symbol
  // and tint of `ollama`.
  struct ServerRow {
    LocalProviderType kind;
    LocalModelType label;
    const char* title;
    const char* description;
    const char* id;
  };
  const ServerRow servers[] = {
      {LocalProviderType::ollama, LocalModelType::ollama, "Ollama", "Connect to your self-hosted Ollama server for open-source LLMs.", "ollama"},
      {LocalProviderType::lmStudio, LocalModelType::lmStudio, "LM Studio", "Connect to LM Studio running on this or another computer.", "lmStudio"},
      {LocalProviderType::openAICompatible, LocalModelType::ollama, "OpenAI Compatible", "Connect to any server with OpenAI-compatible API.",
       "openAICompatible"},
  };
  std::vector<Node> selfHosted;
  for (const auto& s : servers) {
    // The handler needs its own copy of the kind: the table is a local array and is gone by the
    // time of a tap.
    const LocalProviderType kind = s.kind;
    selfHosted.push_back(withProviderRowBackground(
        ctx, Button(
                 [localProviderConfig, kind] {
                   HapticManager::selection();
                   // Each tap starts from a fresh configuration, so edits abandoned in an earlier
                   // editor do not come back.
                   localProviderConfig.set(serverConfiguration(kind));
                 },
                 option(s.label, s.title, s.description, std::nullopt, Color::clear()))
                 .buttonStyle("plain")
                 .accessibilityIdentifier(std::string("addLocalModel.server.") + s.id)));
  }

  // The list hides its own background so that the screen background placed behind it in the stack
  // shows through.
  Node list = List({Section(std::move(onDevice), "On-Device (Recommended)",
                            "On-device models process data locally on this computer. No internet required once set up."),
                    Section(std::move(selfHosted), "Self-Hosted", "Self-hosted models require a server running on your local network.")},
                   "insetGrouped")
                  .scrollContentBackground("hidden");
  auto dismiss = ctx.environment().dismiss;
  Node content = ZStack({screenBackground(ctx), std::move(list)});
  inlineTitle(content, "Add Local Model");
  content.toolbar("topBarLeading", Button([dismiss] { dismiss(); }, Text("Cancel")).accessibilityIdentifier("addLocalModel.cancel"));
  const auto discoveryFor = discovery;
  // The binding is to an optional: the editor is built from the value it holds, which is either a
  // fresh configuration from a row or the one that Cancel in the alert put back.
  content.sheet<AIProviderConfig>(
      localProviderConfig.binding(), [localProviderConfig, pendingReplacement, showReplace, store, dismiss, discoveryFor](Context& c, const AIProviderConfig& config) {
        AIProviderEditorSheet editor{config, false,
                                     [localProviderConfig, pendingReplacement, showReplace, store, dismiss](AIProviderConfig saved) {
                                       // One server per provider: replacing the stored one is the user's call.
                                       if (store->providers().localProviderEntry()) {
                                         // The store is asked at the moment of saving, not when
                                         // the sheet was built, so a server added in between is
                                         // noticed. On this path nothing is written yet and the
                                         // sheet stays open. The value is parked before the alert
                                         // is raised, because both alert buttons read it.
                                         pendingReplacement.set(std::move(saved));
                                         showReplace.set(true);
                                         return;
                                       }
                                       // The store is written first, then the editor's value is
                                       // cleared, then the whole sheet closes. Only this path and
                                       // Replace save anything.
                                       store->providers().addAIProvider(saved);
                                       localProviderConfig.set(std::nullopt);
                                       dismiss();
                                     },
                                     [localProviderConfig] { localProviderConfig.set(std::nullopt); },
                                     discoveryFor};
        return c.view(editor);
      });
  // The editor has closed itself by now; Cancel opens it again on what the user saved.
  const auto stored = settings.providers().localProviderEntry();
  // The alert's message is the address of the server that would be lost. It is empty when no
  // server is stored, or when the stored entry has no local settings.
  std::string address = stored && stored->localConfig ? stored->localConfig->baseURL : std::string();
  Node replace = Button(
                     "Replace",
                     [localProviderConfig, pendingReplacement, store, dismiss] {
                       // The parked value is read when the button is pressed. If there is none the
                       // store is left alone, but the states are still cleared and the sheet
                       // closes.
                       if (auto next = pendingReplacement.get()) store->providers().updateAIProvider(*next);
                       pendingReplacement.set(std::nullopt);
                       localProviderConfig.set(std::nullopt);
                       dismiss();
                     },
                     "destructive")
                     .accessibilityIdentifier("addLocalModel.replace");
  Node keep = Button(
                  "Cancel",
                  [localProviderConfig, pendingReplacement] {
                    // The parked value is copied out before the state is cleared; in the other
                    // order there would be nothing left to hand back to the editor.
                    auto next = pendingReplacement.get();
                    pendingReplacement.set(std::nullopt);
                    localProviderConfig.set(next);
                  },
                  "cancel")
                  .accessibilityIdentifier("addLocalModel.keep");
  content.alert("Replace Self-Hosted Server?", showReplace.binding(), {std::move(keep), std::move(replace)}, std::move(address));
  return NavigationStack(std::move(content));
}

}  // namespace orvale
