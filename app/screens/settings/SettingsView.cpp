/*
 * Builds the settings root: a Tethra row, links to the areas of settings, and an About section
 * with web pages and the version. Each summary function turns stored values into a subtitle, with
 * an inviting text when nothing is set up, and the body calls them anew at every build. Managers
 * come from the services object when it supplies them and otherwise from the process's shared
 * instances. Destinations are builders that receive their own context and look up what they need
 * there.
 */
#include "app/screens/settings/SettingsView.h"

#include "app/OrvaleBuildInfo.h"
#include "app/persistence/SharedSettings.h"
#include "app/powermodes/execution/ContextCaptureManager.h"
#include "app/screens/root/RootScreens.h"
#include "app/screens/settings/SettingsRow.h"
#include "app/screens/settings/TranscriptionAISettingsView.h"
#include "app/screens/settings/BehaviorSettingsView.h"
#include "app/screens/settings/SettingsScreenFrame.h"
#include "app/screens/settings/TethraStatusCard.h"
#include "app/screens/settings/VoiceLanguageSettingsView.h"
#include "app/security/BiometricAuthManager.h"
#include "app/screens/security/BiometricGateView.h"
#include "app/tethra/TethraAppSchemes.h"
#include "app/tethra/TethraSessionManager.h"
#include "app/powermodes/execution/ScreenContextCapture.h"
#include "core/models/AIProvider.h"
#include "core/models/WebPages.h"
#include "core/ui/AppTheme.h"
#include "app/persistence/KeyboardSettingsStore.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "platform/desktop/URLOpener.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale {

using namespace ui;

// Fills in only the web page opener. The managers are not set here; the body falls back to the
// shared instances for those that are null.
std::shared_ptr<SettingsServices> SettingsServices::standard(boost::asio::any_io_executor executor) {
  auto s = std::make_shared<SettingsServices>();
  // The app's opener, made at the first page opened (the store is loaded by then).
  auto opener = [executor, made = std::make_shared<std::shared_ptr<platform::URLOpener>>()] {
    // The slot sits behind a shared pointer, so copies of this lambda, such as the one held by
    // openWebPage, fill and reuse the same opener. Creating it here and not at setup keeps the
    // shared settings untouched until a page is really opened.
    if (!*made) *made = returnAppURLOpener(SharedSettings::shared(), executor);
    return *made;
  };
  s->openWebPage = [opener, executor](const std::string& url) {
    // Opening runs as a coroutine on the executor and is detached, so the tap returns at once and
    // nobody waits for a result.
    boost::asio::co_spawn(executor, opener()->openWebPage(url), boost::asio::detached);
  };
  return s;
}

// Prefers the services placed in the environment, which lets a host supply its own, and falls back
// to the process's standard ones. A missing environment object shows itself as a logic_error, so
// that exception is the normal path to the fallback.
std::shared_ptr<SettingsServices> SettingsServices::of(Context& ctx) {
  try {
    auto& s = ctx.environmentObject<SettingsServices>();
    // The deleter does nothing because the environment owns the object. The returned pointer
    // therefore does not keep it alive, and a holder must not outlast the environment object.
    return std::shared_ptr<SettingsServices>(&s, [](SettingsServices*) {});
  } catch (const std::logic_error&) {
    // Made once, on the first call that gets here, with that context's executor; later calls share
    // it whatever context they bring.
    static auto standardServices = standard(ctx.runtime().executor());
    return standardServices;
  }
}

// One app gives "1 app configured" and two give "2 apps configured".
std::string SettingsView::tethraAppsSummary(const SharedSettings& s) {
  const auto n = static_cast<std::int64_t>(s.tethraApps.get().size());
  return n == 0 ? "Click to set up" : countText(n, "app") + " configured";
}

// The text comes from the voice and language screen itself, so the row and that screen name the
// language in the same way.
std::string SettingsView::voiceLanguageSummary(const SharedSettings& s) { return VoiceLanguageSettingsView::dictationLanguageText(s); }

// Joins what is ready for use: two configured providers and a ready local model give "2 providers
// + " followed by the model's name. A local model in another state adds nothing, and with neither
// part the row invites to configure one.
std::string SettingsView::transcriptionSummary(const SharedSettings& s) {
  std::vector<std::string> parts;
  if (const auto n = static_cast<std::int64_t>(s.providers().configuredAIProviders.get().size()); n > 0) parts.push_back(countText(n, "provider"));
  if (s.localModels().whisperKitConfig.get().status == LocalModelStatus::ready) parts.emplace_back(kOnDeviceWhisperName);
  if (parts.empty()) return "Configure AI providers";
  std::string out = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) out += " + " + parts[i];
  return out;
}

std::string SettingsView::personalizationSummary(const SharedSettings& s) {
  const auto n = static_cast<std::int64_t>(s.contexts.get().size());
  return n == 0 ? "Contexts, memory, apps" : countText(n, "context");
}

// The count is followed by a word that has no plural, so it needs no countText.
std::string SettingsView::powerModeSummary(const SharedSettings& s) {
  const auto n = s.activePowerModes().size();
  return n == 0 ? "AI agents, RAG" : std::to_string(n) + " active";
}

// Only departures from the full layout are named. With both rows off the text is "Bar hidden,
// Predictions hidden"; the comma is added only when the first part is there.
std::string SettingsView::keyboardSummary(const SharedSettings& s) {
  std::string out;
  if (!s.keyboard().keyboardShowOrvaleBar.get()) out = "Bar hidden";
  if (!s.keyboard().keyboardShowPredictionRow.get()) out += out.empty() ? "Predictions hidden" : ", Predictions hidden";
  return out.empty() ? "Layout and quick actions" : out;
}

// The switch decides first, so the kind of biometry is not named while protection is off. The kind
// is passed in, which keeps this function independent of the biometric manager.
std::string SettingsView::securitySummary(const SharedSettings& s, platform::LABiometryType biometry) {
  if (!s.biometricProtectionEnabled.get()) return "Configure security";
  return biometryDisplayName(biometry) + " enabled";
}

std::string SettingsView::vaultsSummary(const SharedSettings& s) {
  const auto n = static_cast<std::int64_t>(s.obsidianVaults.get().size());
  return n == 0 ? "Configure Obsidian vaults" : countText(n, "vault") + " configured";
}

namespace {

// One row of the areas section. The id becomes the accessibility identifier with the prefix
// "settings.", so "vaults" is found as "settings.vaults"; changing an id breaks lookups by that
// name.
Node settingsRootLink(Context& ctx, const char* id, std::string icon, const char* color, std::string title, std::string subtitle,
                      Builder destination) {
  return settingsRow(ctx, NavigationLink(ctx.view(SettingsRow{std::move(icon), Color::named(color), std::move(title), std::move(subtitle)}),
                                         std::move(destination))
                              .accessibilityIdentifier(std::string("settings.") + id));
}

// A button and not a navigation link, because the page opens through the web page service instead
// of being pushed on the stack; the arrow at the end marks that.
Node settingsAboutLink(Context& ctx, const char* id, std::string icon, const char* color, std::string title,
                       std::function<void()> open) {
  // The title takes the row's width (a spacer beside it left the title the least, "Privacy / Policy").
  return settingsRow(ctx, Button(std::move(open), HStack({ctx.view(SettingsRow{std::move(icon), Color::named(color), std::move(title), std::nullopt})
                                                              .maxWidthInfinity("leading"),
                                                          Symbol("arrow.up.right").font(Font::caption()).foregroundStyle(Color::tertiary())})
                                                      .maxWidthInfinity("leading"))
                              .buttonStyle("plain")
                              .maxWidthInfinity("leading")
                              .accessibilityIdentifier(std::string("settings.") + id));
}

}  // namespace

Node SettingsView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The appear handler below keeps this pointer after the body has returned, so the store must
  // outlive the shown screen.
  SharedSettings* store = &settings;
  auto services = SettingsServices::of(ctx);
  // This choice and the two after it let a supplied manager replace the shared one, and the shared
  // instance is asked for only when none was supplied.
  TethraSessionManager* tethra = services->tethra ? services->tethra : &TethraSessionManager::shared();
  ScreenContextCapture* capture = services->capture ? services->capture : &ContextCaptureManager::shared();
  BiometricAuthManager* biometric = services->biometric ? services->biometric : &BiometricAuthManager::shared();
  // The session state and the kind of biometry shown below belong to these two managers, not to
  // the settings store, so they are observed separately. The capture manager is only passed on to
  // the status card.
  ctx.observe(*tethra);
  ctx.observe(*biometric);

  std::vector<Node> tethraBadge;
  Node tethraLabel =
      VStack({HStack({Symbol("link.circle.fill").font(Font::title()).foregroundStyle(AppTheme::accentGradient()),
                      VStack({Text("Tethra").font(Font::headline()),
                              // While a session runs the row says so, not "Click to set up".
                              Text(tethra->isSessionActive.get() ? std::string("Session active") : tethraAppsSummary(settings))
                                  .font(Font::caption())
                                  .foregroundStyle(Color::secondary())
                                  .accessibilityIdentifier("settings.tethra.summary")},
                             2, "leading"),
                      Spacer(),
                      settings.tethraAutoStart.get() ? Text("Auto")
                                                           .font(Font::caption2().weighted("medium"))
                                                           .foregroundStyle(Color::white(1))
                                                           .padding("horizontal", 6)
                                                           .padding("vertical", 2)
                                                           .background(Capsule().fill(Color::named("green")))
                                                           .accessibilityIdentifier("settings.tethra.auto")
                                                     : EmptyView()}),
              Text("Dictate without leaving your current app").font(Font::subheadline()).foregroundStyle(Color::secondary())},
             12, "leading")
          .padding("vertical", 8);
  // This row is always present and opens the setup, whether or not a session is running.
  std::vector<Node> tethraRows{settingsRow(ctx, NavigationLink(std::move(tethraLabel), [](Context& c) { return RootScreens::of(c).showTethraSetup(c); })
                                                    .accessibilityIdentifier("settings.tethra"))};
  // The status card is a second row that exists only during a session. It gets the same manager
  // the summary was read from, so the two cannot speak of different sessions.
  if (tethra->isSessionActive.get())
    tethraRows.push_back(settingsRow(ctx, HStack({ui::view(TethraStatusCard{tethra, capture, settings.defaults()})}).id("tethraStatusCard")));

  // The order here is the order on screen. Subtitles are worked out now, while a destination is
  // built later by its own function, which captures nothing from this body.
  std::vector<Node> areas{
      settingsRootLink(ctx, "voiceLanguage", "waveform", "blue", "Voice & Language", voiceLanguageSummary(settings),
                       [](Context& c) { return c.view(VoiceLanguageSettingsView{}); }),
      settingsRootLink(ctx, "transcriptionAI", "cpu", "purple", "Transcription & AI", transcriptionSummary(settings),
                       [](Context& c) {
                         // The hub is filled before it becomes a view, because its engines come
                         // from the services. They are looked up through the destination's own
                         // context.
                         TranscriptionAISettingsView hub;
                         hub.engines = SettingsServices::of(c)->engines;
                         return c.view(hub);
                       }),
      settingsRootLink(ctx, "personalization", "person.fill", "orange", "Personalization", personalizationSummary(settings),
                       [](Context& c) { return RootScreens::of(c).showPersonalization(c); }),
      settingsRootLink(ctx, "powerMode", "bolt.fill", "yellow", "Power Mode", powerModeSummary(settings),
                       [](Context& c) { return c.view(BehaviorSettingsView{}); }),
      settingsRootLink(ctx, "keyboard", "keyboard", "indigo", "Keyboard", keyboardSummary(settings),
                       [](Context& c) { return RootScreens::of(c).showKeyboardSettings(c); }),
      settingsRootLink(ctx, "security", "lock.shield.fill", "green", "Security & Privacy", securitySummary(settings, biometric->biometricType.get()),
                       [](Context& c) { return RootScreens::of(c).showSecurityPrivacy(c); }),
      settingsRootLink(ctx, "usage", "chart.pie.fill", "mint", "Usage & Costs", "View usage statistics",
                       [](Context& c) { return RootScreens::of(c).showCostAnalytics(c); }),
      settingsRootLink(ctx, "vaults", "doc.on.doc.fill", "purple", "Vaults", vaultsSummary(settings),
                       [](Context& c) { return RootScreens::of(c).showVaultsSettings(c); }),
      settingsRootLink(ctx, "diagnostics", "stethoscope", "teal", "Diagnostics & Logs", "View and export logs",
                       [](Context& c) { return RootScreens::of(c).showDiagnostics(c); }),
  };

  // Makes the tap action for one address. The inner function keeps its own copies of the services
  // pointer and the address, since the tap comes long after this body has ended. Without a web
  // page opener the tap does nothing.
  auto open = [services](std::string url) {
    return [services, url] {
      if (services->openWebPage) services->openWebPage(url);
    };
  };
  std::vector<Node> about{
      settingsAboutLink(ctx, "privacy", "hand.raised.fill", "green", "Privacy Policy", open(WebPages::privacyPolicy())),
      settingsAboutLink(ctx, "terms", "doc.text.fill", "gray", "Terms of Service", open(WebPages::termsOfService())),
      // A plain node carries the row's background; a view's own modifiers do not reach the list.
      settingsRow(ctx, HStack({ctx.view(SettingsRow{"info.circle.fill", Color::named("blue"), "Version", std::string(buildinfo::kVersionText)})})
                           .accessibilityIdentifier("settings.version")),
  };

  // The first two sections have no header; only the last is titled.
  Node content = settingsList(ctx, {Section(std::move(tethraRows)), Section(std::move(areas)), Section(std::move(about), "About")});
  content.navigationTitle("Settings").accessibilityIdentifier("settings.root");
  // Each showing re-reads the layout values the keyboard may have changed.
  content.onAppear([store] { store->keyboard().loadKeyboardSettings(); });
  // The title and the appear handler are set on the list inside the stack, so they belong to the
  // root page and not to the pages pushed over it.
  return NavigationStack(std::move(content));
}

}  // namespace orvale
