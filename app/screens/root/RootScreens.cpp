/*
 * Fills the table of screen builders, finds the table in force and opens each screen through it. A
 * caller takes the table from of() and calls a show function, which hands its inputs to the
 * matching builder or, when that builder is empty, returns a titled placeholder page. standard()
 * returns its table by value, so a caller can change some builders and install the result in the
 * environment. The builders it sets capture nothing, so they hold no state between calls.
 */
#include "app/screens/root/RootScreens.h"

#include "app/screens/meetings/MeetingRecordingView.h"
#include "app/screens/memory/MemoryView.h"
#include "app/screens/knowledge/VaultsSettingsView.h"
#include "app/screens/powermodes/PowerModeListContent.h"
#include "app/powermodes/execution/ContextCaptureManager.h"
#include "app/powermodes/execution/ContextCaptureSheet.h"
#include "app/screens/root/PowerTabView.h"
#include "app/screens/contexts/ContextEditorSheet.h"
#include "app/screens/contexts/ContextsListContent.h"
#include "app/screens/contexts/PersonalizationSettingsView.h"
#include "app/screens/providers/AIProviderEditorSheet.h"
#include "app/screens/history/CostAnalyticsView.h"
#include "app/screens/history/HistoryView.h"
#include "app/screens/settings/SettingsView.h"
#include "app/screens/setup/DiagnosticsView.h"
#include "app/screens/setup/KeyboardSettingsView.h"
#include "app/screens/setup/QuickActionsEditor.h"
#include "app/screens/setup/SecurityPrivacyView.h"
#include "app/screens/setup/TethraSetupView.h"
#include "app/screens/share/ShareImportView.h"
#include "app/screens/setup/TethraQuickStartSheet.h"
#include "app/screens/webhooks/WebhooksView.h"

#include <stdexcept>

namespace orvale {

using namespace ui;

// Sets every builder except keyboardActionOverlay, which stays empty and so shows its placeholder.
// Making the table builds no screen: a builder runs only when it is called, and makes a new view
// each time.
RootScreens RootScreens::standard() {
  RootScreens r;
  r.tethraQuickStart = [](ui::Context& c, std::optional<TethraApp> app, RootScreens::SessionStarted done) {
    return c.view(TethraQuickStartSheet{std::move(app), std::move(done)});
  };
  // The tab looks the table up again while it builds, so lists replaced in an installed table show
  // inside it too.
  r.powerTab = [](ui::Context& c) { return c.view(PowerTabView{}); };
  r.contextCapture = [](ui::Context& c, std::function<void()> onComplete) {
    // The sheet gets the address of the object shared() returns, not a copy, so that object must
    // outlive the sheet.
    return c.view(ContextCaptureSheet{&ContextCaptureManager::shared(), std::move(onComplete), nullptr});
  };
  r.meetingRecording = [](ui::Context& c) { return c.view(MeetingRecordingView{}); };
  r.webhooks = [](ui::Context& c) { return c.view(WebhooksView{}); };
  r.providerEditor = [](ui::Context& c, AIProviderConfig config, bool isEditing, std::function<void(AIProviderConfig)> onSave,
                        std::function<void()> onDelete) {
    return c.view(AIProviderEditorSheet{std::move(config), isEditing, std::move(onSave), std::move(onDelete), nullptr});
  };
  r.history = [](ui::Context& c) { return c.view(HistoryView{}); };
  r.shareImport = [](ui::Context& c, std::string shareId, std::optional<SharedContentType> contentType) {
    return c.view(ShareImportView{std::move(shareId), contentType});
  };
  r.settings = [](ui::Context& c) { return c.view(SettingsView{}); };
  r.costAnalytics = [](ui::Context& c) { return c.view(CostAnalyticsView{}); };
  r.memory = [](ui::Context& c) { return c.view(MemoryView{}); };
  r.vaultsSettings = [](ui::Context& c) { return c.view(VaultsSettingsView{}); };
  r.keyboardSettings = [](ui::Context& c) { return c.view(KeyboardSettingsView{}); };
  r.securityPrivacy = [](ui::Context& c) { return c.view(SecurityPrivacyView{}); };
  r.diagnostics = [](ui::Context& c) { return c.view(DiagnosticsView{}); };
  r.tethraSetup = [](ui::Context& c) { return c.view(TethraSetupView{}); };
  // The editor is given the binding and not a plain list, so what it writes goes back through the
  // caller's setter.
  r.quickActionsEditor = [](ui::Context& c, ui::Binding<std::vector<QuickAction>> actions) {
    return c.view(QuickActionsEditor{std::move(actions)});
  };
  // Opens the same view type as the history builder above, which leaves the view's members at
  // their defaults where this one sets them from the caller's inputs.
  r.filteredHistory = [](ui::Context& c, std::optional<platform::UUID> powerModeId, std::optional<platform::UUID> contextId,
                         bool showFilterBar) { return c.view(HistoryView{powerModeId, contextId, showFilterBar}); };
  r.contextEditor = [](ui::Context& c, ConversationContext context, bool isNew, std::function<void(ConversationContext)> onSave,
                       std::function<void()> onDelete) {
    // The closing true is fixed here: callers of the table have no say in it.
    return c.view(ContextEditorSheet{std::move(context), isNew, std::move(onSave), std::move(onDelete), true});
  };
  r.contextsList = [](ui::Context& c) { return c.view(ContextsListContent{}); };
  r.powerModeList = [](ui::Context& c) { return c.view(PowerModeListContent{}); };
  r.personalization = [](ui::Context& c) { return c.view(PersonalizationSettingsView{}); };
  return r;
}

// Looks in the environment first. The fallback is a function-local static: it is built once, on
// the first call, even when a table is installed, and it lasts until the program ends, which is
// why a reference to it can be returned.
const RootScreens& RootScreens::of(Context& ctx) {
  static const RootScreens fallback = standard();
  // Only std::logic_error and the types derived from it count as a missing table. Any other
  // exception goes on to the caller.
  try {
    return ctx.environmentObject<RootScreens>();
  } catch (const std::logic_error&) {
    return fallback;  // no table installed: this build's screens
  }
}

namespace {

// A screen that is not built yet. Presented (a sheet, a cover, a pushed page) it has a close
// button, as nothing on it leads anywhere: without one a cover would hold the user for good.
struct PlaceholderScreen {
  std::string name;
  Node body(Context& ctx) const {
    // The name serves twice, as the title and in the identifier: "MemoryView" gives a page found
    // as "placeholder.MemoryView".
    Node page = VStack({Spacer()}).navigationTitle(name).accessibilityIdentifier("placeholder." + name);
    if (ctx.environment().isPresented) {
      // Copied out so that the button's handler carries its own dismiss action and does not refer
      // to ctx, which need not outlive this build.
      auto dismiss = ctx.environment().dismiss;
      page.toolbar("topBarTrailing", Button([dismiss] { dismiss(); }, Text("Close").fontWeight("semibold"))
                                         .accessibilityIdentifier("placeholder.close"));
    }
    // The page brings its own stack, as a sheet or a cover may have none around it to show the
    // title and the close button.
    return NavigationStack(std::move(page));
  }
};

}  // namespace

// Needs no Context from the caller: the page's body receives one when it is built, so a
// placeholder can be made outside any build.
Node RootScreens::placeholder(const std::string& name) { return ui::view(PlaceholderScreen{name}); }

namespace {
// A screen through its builder, or its placeholder while it has none.
Node rootScreenOrPlaceholder(const RootScreens::Screen& screen, Context& ctx, const char* name) {
  // An empty std::function converts to false, and calling one throws std::bad_function_call, hence
  // the test before the call.
  return screen ? screen(ctx) : RootScreens::placeholder(name);
}
}  // namespace

Node RootScreens::showHistory(Context& ctx) const { return history ? history(ctx) : placeholder("HistoryView"); }
Node RootScreens::showPowerTab(Context& ctx) const { return powerTab ? powerTab(ctx) : placeholder("PowerTabView"); }
Node RootScreens::showSettings(Context& ctx) const { return settings ? settings(ctx) : placeholder("SettingsView"); }
Node RootScreens::showMeetingRecording(Context& ctx) const {
  return meetingRecording ? meetingRecording(ctx) : placeholder("MeetingRecordingView");
}
// The inputs are taken by value and moved on into the builder. Only the chosen branch of the
// conditional is evaluated, so without a builder they are simply destroyed when the function
// returns.
Node RootScreens::showTethraQuickStart(Context& ctx, std::optional<TethraApp> preselectedApp, SessionStarted onSessionStarted) const {
  return tethraQuickStart ? tethraQuickStart(ctx, std::move(preselectedApp), std::move(onSessionStarted))
                          : placeholder("TethraQuickStartSheet");
}
// Without a builder, onComplete is dropped uncalled: the placeholder's close button only dismisses
// the page, so a caller cannot count on the callback to learn that it was closed.
Node RootScreens::showContextCapture(Context& ctx, std::function<void()> onComplete) const {
  return contextCapture ? contextCapture(ctx, std::move(onComplete)) : placeholder("ContextCaptureSheet");
}
Node RootScreens::showShareImport(Context& ctx, std::string shareId, std::optional<SharedContentType> contentType) const {
  return shareImport ? shareImport(ctx, std::move(shareId), contentType) : placeholder("ShareImportView");
}
// The standard table leaves this builder unset, so the placeholder is what shows unless an
// installed table sets one.
Node RootScreens::showKeyboardActionOverlay(Context& ctx) const {
  return keyboardActionOverlay ? keyboardActionOverlay(ctx) : placeholder("KeyboardActionOverlay");
}
// The editor works on a config passed by value, so an edited one comes back through onSave. Where
// the placeholder shows, neither callback is ever called.
Node RootScreens::showProviderEditor(Context& ctx, AIProviderConfig config, bool isEditing,
                                     std::function<void(AIProviderConfig)> onSave, std::function<void()> onDelete) const {
  return providerEditor ? providerEditor(ctx, std::move(config), isEditing, std::move(onSave), std::move(onDelete))
                        : placeholder("AIProviderEditorSheet");
}
Node RootScreens::showContextEditor(Context& ctx, ConversationContext context, bool isNew,
                                    std::function<void(ConversationContext)> onSave, std::function<void()> onDelete) const {
  return contextEditor ? contextEditor(ctx, std::move(context), isNew, std::move(onSave), std::move(onDelete))
                       : placeholder("ContextEditorSheet");
}

Node RootScreens::showTethraSetup(Context& ctx) const { return rootScreenOrPlaceholder(tethraSetup, ctx, "TethraSetupView"); }
Node RootScreens::showKeyboardSettings(Context& ctx) const {
  return rootScreenOrPlaceholder(keyboardSettings, ctx, "KeyboardSettingsView");
}
Node RootScreens::showSecurityPrivacy(Context& ctx) const {
  return rootScreenOrPlaceholder(securityPrivacy, ctx, "SecurityPrivacyView");
}
Node RootScreens::showDiagnostics(Context& ctx) const { return rootScreenOrPlaceholder(diagnostics, ctx, "DiagnosticsView"); }
Node RootScreens::showPersonalization(Context& ctx) const {
  return rootScreenOrPlaceholder(personalization, ctx, "PersonalizationSettingsView");
}
Node RootScreens::showCostAnalytics(Context& ctx) const { return rootScreenOrPlaceholder(costAnalytics, ctx, "CostAnalyticsView"); }
Node RootScreens::showVaultsSettings(Context& ctx) const {
  return rootScreenOrPlaceholder(vaultsSettings, ctx, "VaultsSettingsView");
}
Node RootScreens::showWebhooks(Context& ctx) const { return rootScreenOrPlaceholder(webhooks, ctx, "WebhooksView"); }
Node RootScreens::showMemory(Context& ctx) const { return rootScreenOrPlaceholder(memory, ctx, "MemoryView"); }
// The placeholder has the same name as the one of showHistory, so its title and identifier do not
// tell which of the two builders is unset.
Node RootScreens::showFilteredHistory(Context& ctx, std::optional<platform::UUID> filterPowerModeId,
                                      std::optional<platform::UUID> filterContextId, bool showFilterBar) const {
  return filteredHistory ? filteredHistory(ctx, filterPowerModeId, filterContextId, showFilterBar) : placeholder("HistoryView");
}
Node RootScreens::showContextsList(Context& ctx) const { return rootScreenOrPlaceholder(contextsList, ctx, "ContextsListContent"); }
Node RootScreens::showPowerModeList(Context& ctx) const {
  return rootScreenOrPlaceholder(powerModeList, ctx, "PowerModeListContent");
}
// Without a builder the binding is dropped unused, and the caller's list stays as it was.
Node RootScreens::showQuickActionsEditor(Context& ctx, Binding<std::vector<QuickAction>> actions) const {
  return quickActionsEditor ? quickActionsEditor(ctx, std::move(actions)) : placeholder("QuickActionsEditor");
}

}  // namespace orvale
