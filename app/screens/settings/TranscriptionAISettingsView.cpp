/*
 * Builds the settings page for speech and AI engines as one list of five sections, and carries out
 * what the user does there. body reads the settings store and the installer's published values,
 * fills a vector of rows for each section, and then attaches the alerts, sheets, file importer and
 * start-up task to the finished list. Rows seldom open anything themselves: a tap sets a named
 * view state, and the sheet or alert bound to that state appears. Adding and editing a cloud
 * provider share one editor, so the flag that tells them apart must be set before the
 * configuration that opens it. The static helpers decide what some rows say, what colour they take
 * and whether they show.
 */
#include "app/screens/settings/TranscriptionAISettingsView.h"

#include "app/screens/settings/SettingsRow.h"
#include "app/screens/root/SheetFrame.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/engines/AddLocalModelSheet.h"
#include "app/screens/engines/AppleTranslationSetupView.h"
#include "app/screens/providers/AIProviderEditorSheet.h"
#include "app/screens/providers/AddAIProviderSheet.h"
#include "app/screens/providers/ConfiguredAIProviderRow.h"
#include "app/screens/providers/DefaultProvidersView.h"
#include "app/screens/providers/ProviderConfigurationRow.h"
#include "app/screens/providers/ProviderRowStyle.h"
#include "core/services/NetworkQualityMonitor.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppleIntelligenceCard.h"
#include "core/ui/AppleTranslationCard.h"
#include "core/ui/HapticManager.h"
#include "core/ui/ParakeetCard.h"
#include "core/ui/SelfHostedLLMCard.h"
#include "core/ui/WhisperKitCard.h"

#include <iterator>

namespace orvale {

using namespace ui;

namespace {

// A card's row: clear, inset 8 above and below and 16 at the sides.
Node hubCardRow(Node card) {
  card.listRowBackground(ColorView(Color::clear()));
  card.listRowInsets(8, 16, 8, 16);
  return card;
}

// "Add AI Provider" and "Add Local Model" share their look.
Node hubAddRow(Context& ctx, std::string title, std::string subtitle, std::function<void()> action, std::string id) {
  Node label = HStack({Symbol("plus.circle.fill").font(Font::title2()).foregroundStyle(AppTheme::accent()),
                       VStack({Text(std::move(title)).font(Font::callout().weighted("medium")).foregroundStyle(Color::primary()),
                               Text(std::move(subtitle)).font(Font::caption()).foregroundStyle(Color::secondary())},
                              2, "leading")},
                      12);
  return withProviderRowBackground(ctx, Button(std::move(action), std::move(label)).accessibilityIdentifier(std::move(id)));
}

// Stacks a switch's title over its caption. It takes a list because a label can grow: the
// streaming switch adds a third line when its warning applies.
Node hubSwitchLabel(std::vector<Node> lines) { return VStack(std::move(lines), 2, "leading"); }

}  // namespace

// Compares raw strings, so a provider whose raw value changes drops out of this list without a
// compile error. A false result costs the user nothing but a warning line in body; the switch
// itself stays usable.
bool TranscriptionAISettingsView::currentProviderSupportsStreaming(AIProvider provider) {
  const std::string_view raw = platform::rawValue(provider);
  return raw == "openai" || raw == "deepgram" || raw == "assemblyai" || raw == "google" || raw == "applespeech";
}

std::string TranscriptionAISettingsView::defaultProvidersSummary(const SharedSettings& settings) {
  // Only the transcription default is read, so changing the default of another capability leaves
  // this text as it is.
  const auto& transcription = settings.providers().providerDefaults->transcription;
  if (!transcription) return "Using defaults";
  return std::string(transcription->providerType.shortName());
}

// Two tests must both pass: a speech engine first, then something on the device to handle text or
// translation. With Parakeet on and Apple Translation on the answer is true. With Parakeet on and
// nothing else it goes through the provider list and ends in false.
bool TranscriptionAISettingsView::showsPrivacyModeRow(const SharedSettings& settings) {
  // A local speech model is ready and switched on.
  if (!settings.localModels().whisperKitStatus() && !settings.localModels().isParakeetEnabled()) return false;
  if (settings.localModels().isAppleIntelligenceEnabled() || settings.localModels().isAppleTranslationEnabled()) return true;
  // Being in the list is not enough for the self-hosted server: its entry counts only once
  // isConfigured() says so.
  for (const auto& c : settings.providers().configuredAIProviders.get())
    if (c.provider == AIProvider::local && c.isConfigured()) return true;
  return false;
}

// Takes the quality the network monitor recommends, not the one the user picked, and colours the
// Wi-Fi symbol with it.
Color TranscriptionAISettingsView::networkColor(AudioQualityMode recommended) {
  switch (recommended) {
    case AudioQualityMode::automatic:
    case AudioQualityMode::high: return Color::named("green");
    case AudioQualityMode::standard: return Color::named("yellow");
    case AudioQualityMode::lowBandwidth: return Color::named("orange");
  }
  // Reached only by a value outside the four enumerators. The switch has no default label, so a
  // compiler can still warn when a new mode is added and not handled.
  return Color::named("green");
}

Node TranscriptionAISettingsView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The callbacks below run after body has returned, so they carry this pointer by copy, and the
  // store must outlive the page. Captures written as &installer likewise refer to the installer
  // itself and not to the local name.
  SharedSettings* store = &settings;
  OnDeviceEngineStatus& status = engines.statusOrShared();
  WhisperModelInstaller& installer = engines.installerOrShared();
  // The cards are built from values copied out of these two objects. Without observing them, a
  // download's progress or a changed engine status would not bring the page up to date.
  ctx.observe(status);
  ctx.observe(installer);

  // Each of these flags opens one sheet or importer at the end of body. The state is kept under
  // its name between redraws and the second argument is only its first value, so renaming a key
  // starts that state afresh.
  auto showAddAIProvider = ctx.state<bool>("showAddAIProvider", false);
  auto showAppleTranslationSetup = ctx.state<bool>("showAppleTranslationSetup", false);
  auto showSelfHostedLLMSetup = ctx.state<bool>("showSelfHostedLLMSetup", false);
  auto showAddLocalModel = ctx.state<bool>("showAddLocalModel", false);
  auto showParakeetFile = ctx.state<bool>("showParakeetFile", false);
  // Holds the configuration being edited and is also the switch for the editor: a value opens the
  // sheet, and clearing it closes the sheet.
  auto editingAIProviderConfig = ctx.state<std::optional<AIProviderConfig>>("editingAIProviderConfig", std::nullopt);
  auto isAddingNewAIProvider = ctx.state<bool>("isAddingNewAIProvider", false);

  // 1. Cloud models.
  std::vector<Node> cloudRows, onDeviceRows;
  // One pass fills both lists in the store's order. onDeviceRows is held back here and goes to the
  // top of the local section once that section is built.
  for (const auto& config : settings.providers().configuredAIProviders.get()) {
    // The self-hosted server is no cloud model: its own card below shows it.
    if (config.provider == AIProvider::local) continue;
    Node row = ctx.view(ConfiguredAIProviderRow{config, ctx.colorScheme(), [isAddingNewAIProvider, editingAIProviderConfig, config] {
                                                  // Cleared before the configuration is set, because
                                                  // that second step opens the editor. An add that was
                                                  // cancelled leaves the flag true, and without this
                                                  // line the next edit would be saved as a new
                                                  // provider.
                                                  isAddingNewAIProvider.set(false);
                                                  editingAIProviderConfig.set(config);
                                                }});
    // Ties the row to its configuration and not to its position, so adding or removing a provider
    // does not pass one row's identity to another.
    row.id(config.id());
    // A chosen on-device engine is no cloud model: it is listed with the local ones.
    (isOnDeviceEngine(config.provider) ? onDeviceRows : cloudRows).push_back(withProviderRowBackground(ctx, std::move(row)));
  }
  // The add row shows only while some provider is left to configure. With none configured yet it
  // is the section's only row.
  const std::vector<AIProvider> addable = settings.providers().unconfiguredProviders();
  if (!addable.empty())
    cloudRows.push_back(hubAddRow(ctx, "Add AI Provider", "OpenAI, Anthropic, Gemini, and more", [showAddAIProvider] { showAddAIProvider.set(true); },
                                  "hub.addAIProvider"));

  // 2. Local models.
  auto local = std::shared_ptr<LocalModelSettingsProvider>(&settings.localModelSettings(), [](LocalModelSettingsProvider*) {});
  // Deleting a model and resetting Parakeet's ask first: a model is gigabytes to download again.
  auto deletingWhisperModel = ctx.state<std::optional<WhisperModel>>("deletingWhisperModel", std::nullopt);
  auto confirmParakeetReset = ctx.state<bool>("confirmParakeetReset", false);
  // The card takes plain pairs of model and size, so the installer's records are reduced to those
  // two values before being moved into it.
  std::vector<std::pair<WhisperModel, std::int64_t>> downloadedModels;
  for (const auto& m : installer.downloadedModels()) downloadedModels.emplace_back(m.model, m.bytes);
  // The cards expect a shared pointer, but the settings object belongs to the store. The deleter
  // of local therefore does nothing: the last card to let go frees nothing, and no card may
  // outlive the store. Both delete callbacks only fill deletingWhisperModel, one with the model
  // selected at the moment of the tap and the other with the model it is given. Nothing is removed
  // until the alert further down is confirmed.
  WhisperKitCard<LocalModelSettingsProvider> whisperCard{
      local,
      [store, &installer](WhisperModel model) { installer.start(*store, model); },
      [store, deletingWhisperModel] { deletingWhisperModel.set(store->localModels().whisperKitConfig->selectedModel); },
      [store, &installer] { installer.cancel(*store); },
      installer.unavailableReason(),
      installer.lastError.get(),
      std::move(downloadedModels),
      [deletingWhisperModel](WhisperModel m) { deletingWhisperModel.set(m); },
      installer.download.get(),
      installer.failedModel.get()};
  // Parakeet's model comes the way Whisper's do: downloaded with its progress, or a file the
  // user has; "Check Installation" has the installer look for it and load it.
  auto noteStart = [](WhisperModelInstaller::StartResult r) {
    // Shared by the check and the download, which both answer with a StartResult: anything but
    // started is felt as an error.
    if (r != WhisperModelInstaller::StartResult::started) HapticManager::error();
  };
  // The reset callback only raises the question, as with Whisper's delete. A reason for being
  // unavailable is passed only when the installer has no Parakeet engine; the platform's Whisper
  // engine text is used for it.
  ParakeetCard<LocalModelSettingsProvider> parakeetCard{
      local,
      [store, &installer, noteStart] { noteStart(installer.checkParakeet(*store)); },
      [confirmParakeetReset] { confirmParakeetReset.set(true); },
      [store, &installer, noteStart] { noteStart(installer.startParakeet(*store)); },
      [showParakeetFile] { showParakeetFile.set(true); },
      [store, &installer] { installer.cancelParakeet(*store); },
      installer.hasParakeetEngine() ? std::nullopt : platform::whisperEngineUnavailableReason(),
      installer.isParakeetDownloading()};
  AppleTranslationCard<LocalModelSettingsProvider> translationCard{local, [showAppleTranslationSetup] { showAppleTranslationSetup.set(true); },
                                                                   status.translationReason.get()};
  // These rows are always present and in this order. The two inserts at the front, further down,
  // put the on-device speech offer and the configured engines above them.
  std::vector<Node> localRows{
      hubCardRow(ctx.view(whisperCard).accessibilityIdentifier("hub.whisperCard")),
      hubCardRow(ctx.view(parakeetCard).accessibilityIdentifier("hub.parakeetCard")),
      hubCardRow(ctx.view(AppleIntelligenceCard<LocalModelSettingsProvider>{local}).accessibilityIdentifier("hub.intelligenceCard")),
      hubCardRow(ctx.view(translationCard).accessibilityIdentifier("hub.translationCard")),
      hubCardRow(ctx.view(SelfHostedLLMCard<LocalModelSettingsProvider>{local, [showSelfHostedLLMSetup] { showSelfHostedLLMSetup.set(true); }})
                     .accessibilityIdentifier("hub.selfHostedCard")),
      hubAddRow(ctx, "Add Local Model", "On-device engines and self-hosted servers", [showAddLocalModel] { showAddLocalModel.set(true); },
                "hub.addLocalModel")};
  // The offer lasts only while the store holds no Apple Speech configuration; after that the
  // engine is among the configured providers and needs no invitation.
  if (!settings.providers().getAIProviderConfig(AIProvider::appleSpeech))
    // One click to offline dictation: the device's recogniser needs no key and no download.
    localRows.insert(localRows.begin(), hubAddRow(ctx, "On-Device (Free)", "Transcribe on this computer: no key, no download",
                                                  [store] {
                                                    HapticManager::lightTap();
                                                    store->providers().useOnDeviceSpeech();
                                                  },
                                                  "hub.onDeviceSpeech"));
  // Inserted last so that it comes first. With one on-device engine configured and no Apple Speech
  // entry, the section reads: that engine, the "On-Device (Free)" offer, the five cards, "Add
  // Local Model", eight rows in all. The nodes are moved out, so onDeviceRows must not be used
  // after this.
  localRows.insert(localRows.begin(), std::make_move_iterator(onDeviceRows.begin()), std::make_move_iterator(onDeviceRows.end()));
  // The storage line joins this one only when at least one byte is in use, so a machine without
  // models does not show a zero.
  std::vector<Node> localFooter{Text("Process data on-device for privacy. No internet required once downloaded.")};
  // Every model file on disk counts, a Whisper model chosen before included.
  if (const std::int64_t used = installer.storageBytes(settings); used >= 1)
    localFooter.push_back(HStack({Text("Storage used: "), Text(LocalModelSettingsProvider::storageText(used)).fontWeight("medium")}, 0)
                              .accessibilityIdentifier("hub.storageUsed"));
  Node localHeader = HStack({Text("Local Models"), Spacer(), Text("Free").font(Font::caption().weighted("medium")).foregroundStyle(Color::named("green"))});

  // 3. Defaults.
  Node defaultsLink = NavigationLink(ctx.view(SettingsRow{"slider.horizontal.3", Color::named("indigo"), "Default Providers",
                                                          defaultProvidersSummary(settings)}),
                                     [](Context& c) { return c.view(DefaultProvidersView{}); })
                          .accessibilityIdentifier("hub.defaultProviders");
  std::vector<Node> defaultsRows{withProviderRowBackground(ctx, std::move(defaultsLink))};
  // Only the row depends on this test. The footer below follows forcePrivacyMode itself, whether
  // or not the row is showing.
  if (showsPrivacyModeRow(settings)) {
    const Color green = Color::named("green");
    Node icon = Symbol("lock.shield.fill").font(Font::callout()).foregroundStyle(green).frame(28, 28);
    icon.background(RoundedRectangle(6).fill(green.opacity(0.2)));
    // Bound directly to the store's value, as the switches of the recording section are: a flip is
    // written at once, with no save step.
    Node toggle = Toggle(HStack({std::move(icon), hubSwitchLabel({Text("Privacy Mode").font(Font::callout()),
                                                                  Text("Force local-only processing").font(Font::caption()).foregroundStyle(Color::secondary())})},
                                12),
                         ctx.binding(settings.forcePrivacyMode))
                      .tint(green)
                      .accessibilityIdentifier("hub.privacyMode");
    defaultsRows.push_back(withProviderRowBackground(ctx, std::move(toggle)));
  }
  const char* defaultsFooter = settings.forcePrivacyMode.get() ? "All processing uses local models. Cloud providers are disabled."
                                                               : "Choose which provider to use for each capability. Power Modes can override these settings.";

  // 4. Recording.
  Node beta = Text("Beta").font(Font::caption2().weighted("medium")).foregroundStyle(Color::named("white")).padding("horizontal", 5).padding("vertical", 2);
  beta.background(Capsule().fill(AppTheme::accent().opacity(0.8)));
  // The lines are gathered before the switch is made because the warning below may join them in
  // the same label.
  std::vector<Node> streamLines{HStack({Text("Stream transcriptions").font(Font::callout()), std::move(beta)}, 4),
                                Text("Show transcription in real-time as you speak").font(Font::caption()).foregroundStyle(Color::secondary())};
  // Both halves are needed: streaming switched on, and a selected provider that does not stream.
  // With "deepgram" selected there is no warning, and with the switch off there is none for any
  // provider.
  if (settings.transcriptionStreamingEnabled.get() && !currentProviderSupportsStreaming(settings.providers().selectedTranscriptionProvider.get()))
    streamLines.push_back(Text("Current provider doesn't support streaming")
                              .font(Font::caption())
                              .foregroundStyle(Color::named("orange"))
                              .accessibilityIdentifier("hub.streamingWarning"));
  std::vector<Node> recordingRows{
      withProviderRowBackground(ctx, Toggle(hubSwitchLabel(std::move(streamLines)), ctx.binding(settings.transcriptionStreamingEnabled))
                                         .tint(AppTheme::accent())
                                         .accessibilityIdentifier("hub.streaming")),
      withProviderRowBackground(ctx, Toggle(hubSwitchLabel({Text("Auto-return after transcription").font(Font::callout()),
                                                            Text("Automatically dismiss after copying to clipboard").font(Font::caption()).foregroundStyle(Color::secondary())}),
                                            ctx.binding(settings.autoReturnEnabled))
                                         .tint(AppTheme::accent())
                                         .accessibilityIdentifier("hub.autoReturn"))};
  std::vector<PickerOption> qualities;
  // The picker deals in strings, so each mode is offered under its raw value. The binding below
  // reads and writes the same raw values, and the two must stay in step for the current choice to
  // be found.
  for (AudioQualityMode m : platform::allCases<AudioQualityMode>())
    qualities.push_back({std::string(platform::rawValue(m)), std::string(displayName(m)), ""});
  const AudioQualityMode quality = settings.audioQuality.get();
  // Reads through the store at each call and not from the copy in quality, which is only as fresh
  // as this redraw.
  Binding<std::string> qualityTag([store] { return std::string(platform::rawValue(store->audioQuality.get())); },
                                  [store](std::string raw) {
                                    // A string that names no mode is dropped, and the stored
                                    // quality stays as it was.
                                    if (auto m = platform::fromRawValue<AudioQualityMode>(raw)) store->audioQuality = *m;
                                  });
  // The row's own title names it: the menu shows only the choice, whole (it does not wrap).
  Node picker = Picker("", qualityTag, std::move(qualities), "menu")
                    .tint(AppTheme::accent())
                    .set(prop::fixedSizeHorizontal, true)
                    .accessibilityLabel("Recording Quality")
                    .accessibilityIdentifier("hub.quality");
  // The caption describes the chosen mode, so it changes together with the picker. The picker's
  // visible title is empty, which is why it carries an accessibility label of its own.
  recordingRows.push_back(withProviderRowBackground(
      ctx, HStack({hubSwitchLabel({Text("Recording Quality").font(Font::callout()),
                                   Text(std::string(description(quality))).font(Font::caption()).foregroundStyle(Color::secondary())}),
                   Spacer(), std::move(picker)})));
  // The network steers the quality only in automatic mode; with a fixed mode chosen this row would
  // tell the user nothing about the recording.
  if (quality == AudioQualityMode::automatic) {
    // Read at every redraw; the hub does not observe the monitor.
    const NetworkQualityMonitor& monitor = network ? *network : NetworkQualityMonitor::shared();
    // Read once, so that the symbol's colour and the "Current:" line agree. A recommendation of
    // standard, for example, gives a yellow symbol beside the name of that same mode.
    const AudioQualityMode recommended = monitor.recommendedQuality();
    recordingRows.push_back(withProviderRowBackground(
        ctx, HStack({Symbol("wifi").font(Font::callout()).foregroundStyle(networkColor(recommended)).accessibilityIdentifier("hub.networkSymbol"),
                     VStack({Text("Network Status").font(Font::caption()).foregroundStyle(Color::secondary()),
                             Text(monitor.networkStatusDescription()).font(Font::caption()).foregroundStyle(Color::primary()),
                             Text("Current: " + std::string(displayName(recommended))).font(Font::caption2()).foregroundStyle(Color::secondary())},
                            2, "leading")},
                    8)
                 .accessibilityIdentifier("hub.network")));
  }

  // 5. Provider data.
  Node catalogueRow = ctx.view(ProviderConfigurationRow{catalogue, std::nullopt});

  // The order here is the order on the page. The row vectors are moved into their sections and are
  // spent afterwards, so any further row has to be added above this point.
  std::vector<Node> sections{
      Section(std::move(cloudRows), "Cloud Models", "Cloud AI providers require internet and API keys. You only pay for what you use."),
      Section(std::move(localRows), std::move(localHeader), VStack(std::move(localFooter), 4, "leading")),
      Section(std::move(defaultsRows), "Defaults", defaultsFooter),
      Section(std::move(recordingRows), "Recording", "Configure how audio is recorded and transcriptions are delivered."),
      Section({withProviderRowBackground(ctx, std::move(catalogueRow))}, "Provider Data",
              "Pricing, models, languages, and capabilities of each provider, from the file that comes with Orvale.")};

  // The list's own background is hidden so that the screen background, the lower layer of the
  // stack, shows through.
  Node content = ZStack({screenBackground(ctx), List(std::move(sections), "insetGrouped").scrollContentBackground("hidden")});
  content.navigationTitle("Transcription & AI").set(prop::navigationBarTitleDisplayMode, std::string("large"));
  // Attached only while a model waits for an answer, because the alert's text needs that model's
  // name and size.
  if (const auto deleting = deletingWhisperModel.get()) {
    // Stays 0 if the installer no longer lists the model, and the message then gives the size text
    // for 0 bytes.
    std::int64_t bytes = 0;
    for (const auto& m : installer.downloadedModels())
      if (m.model == *deleting) bytes = m.bytes;
    // Turns the optional model into the yes-or-no value an alert needs. Closing the alert writes
    // false, which forgets the model. Writing true does nothing, since there would be no model to
    // ask about.
    Binding<bool> asking([deletingWhisperModel] { return deletingWhisperModel.get().has_value(); },
                         [deletingWhisperModel](bool on) {
                           if (!on) deletingWhisperModel.set(std::nullopt);
                         });
    content.alert("Delete Model?", asking,
                  {Button("Cancel", [] {}, "cancel"),
                   Button(
                       "Delete",
                       [store, &installer, model = *deleting] {
                         // An empty result means the removal went through; any other result is
                         // felt as an error. The model was captured by value, so the action does
                         // not depend on deletingWhisperModel, which closing the alert clears.
                         if (!installer.removeModel(*store, model)) HapticManager::lightTap();
                         else HapticManager::error();
                       },
                       "destructive")
                       .accessibilityIdentifier("hub.confirmDeleteModel")},
                  "This will remove " + std::string(displayName(*deleting)) + " and free up " + whisperDownloadedSizeText(bytes) +
                      " of storage. You can download it again at any time.");
  }
  // Can be attached at all times, unlike the Whisper alert, because its text depends on no chosen
  // model.
  content.alert("Reset Parakeet?", confirmParakeetReset.binding(),
                {Button("Cancel", [] {}, "cancel"),
                 Button(
                     "Reset",
                     [store, &installer] {
                       // Same convention as removeModel: an empty result is success.
                       if (!installer.removeParakeet(*store)) HapticManager::lightTap();
                       else HapticManager::error();
                     },
                     "destructive")
                     .accessibilityIdentifier("hub.confirmParakeetReset")},
                "This will remove the downloaded Parakeet model and free up its storage. You can download it again at any time.");

  // The catalogue: a pick closes it, then the editor opens on a new configuration.
  const RemoteConfigManager* manager = catalogue;
  // The builder runs when the sheet is drawn, so it asks the store again for the unconfigured
  // providers and does not reuse the list made for the add row. The catalogue pointer is copied
  // for the same reason, so that the callback does not hold on to this view.
  content.sheet(showAddAIProvider.binding(), [showAddAIProvider, isAddingNewAIProvider, editingAIProviderConfig, store, manager](Context& c) {
    AddAIProviderSheet sheet{store->providers().unconfiguredProviders(),
                             [showAddAIProvider, isAddingNewAIProvider, editingAIProviderConfig](AIProvider p) {
                               // The order matters: the catalogue closes first, then the flag says
                               // "adding", and the configuration comes last because it opens the
                               // editor, which reads the flag as it is built.
                               showAddAIProvider.set(false);
                               isAddingNewAIProvider.set(true);
                               // The new configuration exists only in this state. It reaches the
                               // store when the editor saves, so cancelling leaves nothing behind
                               // to clean up.
                               editingAIProviderConfig.set(AIProviderConfig::make(p, ""));
                             },
                             manager};
    return c.view(sheet);
  });
  const auto discoveryFor = discovery;
  content.sheet<AIProviderConfig>(
      editingAIProviderConfig.binding(), [isAddingNewAIProvider, editingAIProviderConfig, store, discoveryFor](Context& c, const AIProviderConfig& config) {
        const bool adding = isAddingNewAIProvider.get();
        AIProviderEditorSheet editor{config, !adding,
                                     [isAddingNewAIProvider, editingAIProviderConfig, store](AIProviderConfig saved) {
                                       // The flag chooses between adding and updating at the
                                       // moment of saving. The state is cleared only after the
                                       // store has the configuration, and that closes the editor.
                                       if (isAddingNewAIProvider.get()) store->providers().addAIProvider(saved);
                                       else store->providers().updateAIProvider(saved);
                                       editingAIProviderConfig.set(std::nullopt);
                                     },
                                     {},
                                     discoveryFor};
        // A configuration being added is not in the store yet, so the editor gets a delete action
        // only for an existing one.
        if (!adding)
          editor.onDelete = [editingAIProviderConfig, store] {
            // Removal goes by provider and not by the configuration's id. The provider is read
            // from the state, so this has to come before the state is cleared.
            if (auto current = editingAIProviderConfig.get()) store->providers().removeAIProvider(current->provider);
            editingAIProviderConfig.set(std::nullopt);
          };
        return c.view(editor);
      });
  const EngineServices services = engines;
  content.sheet(showAppleTranslationSetup.binding(),
                [services](Context& c) { return NavigationStack(c.view(AppleTranslationSetupView{services})); });
  content.sheet(showSelfHostedLLMSetup.binding(), [showSelfHostedLLMSetup, store, discoveryFor](Context& c) {
    // The lookup decides the editor's mode: an existing entry is edited and can be deleted, and
    // without one the editor starts from a blank local configuration. The catalogue never comes
    // into it, so this sheet needs no adding flag.
    const auto entry = store->providers().localProviderEntry();
    AIProviderEditorSheet editor{entry ? *entry : AIProviderConfig::make(AIProvider::local, ""), entry.has_value(),
                                 [showSelfHostedLLMSetup, store](AIProviderConfig saved) {
                                   // Looked up again: the list may have changed while the editor was open.
                                   if (store->providers().localProviderEntry()) store->providers().updateAIProvider(saved);
                                   else store->providers().addAIProvider(saved);
                                   showSelfHostedLLMSetup.set(false);
                                 },
                                 {},
                                 discoveryFor};
    if (entry)
      editor.onDelete = [showSelfHostedLLMSetup, store] {
        store->providers().removeAIProvider(AIProvider::local);
        showSelfHostedLLMSetup.set(false);
      };
    return NavigationStack(c.view(editor));
  });
  FileImporterOptions parakeetFiles;
  parakeetFiles.allowedContentTypes = {".bin"};
  // 4 GiB, or 4,294,967,296 bytes. The first factor is 64 bits wide so that the whole product is
  // worked out in 64 bits; with 32-bit integers it would overflow.
  parakeetFiles.maximumBytes = std::uint64_t{4} * 1024 * 1024 * 1024;
  content.fileImporter(showParakeetFile.binding(), parakeetFiles, [store, &installer](FileImportResult result) {
    // No file means there is nothing to install, so the callback ends without any feedback. When
    // there are files, only the first is used.
    if (result.files.empty()) return;
    // The imported copy becomes the model's file (moved, not copied again).
    if (installer.startParakeetFromFile(*store, result.files.front().path, true) != WhisperModelInstaller::StartResult::started) {
      // Access is given up here only when the start is refused. After a successful start the
      // installer has taken over the imported copy.
      result.files.front().stopAccessing();
      HapticManager::error();
    }
  });
  content.sheet(showAddLocalModel.binding(), [services, discoveryFor](Context& c) { return c.view(AddLocalModelSheet{services, discoveryFor}); });
  // Handed over as a task and not run inside body: status is observed above, so a change made
  // while drawing could ask for another redraw, and so on.
  content.task(engineStatusTask(status, settings));
  return content;
}

}  // namespace orvale
