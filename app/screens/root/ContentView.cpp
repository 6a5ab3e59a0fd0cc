/*
 * Builds the root of the app's view tree and wires it to the services behind it. The first build
 * makes one model, which fills in missing services and shares one session gate between the flows
 * and the URL router; later builds reuse it. After that, control runs through the root state: a
 * URL, a scene change, a closing cover or a signal sets a field there, and the next build shows
 * the matching cover, sheet, overlay, tab or banner. The handlers hung on the tree hold the model
 * or its flows weakly, so a handler that outlives the view does nothing.
 */
#include "app/screens/root/ContentView.h"

#include "app/catalogue/RemoteConfigManager.h"
#include "app/screens/settings/ConfigUpdateSheet.h"
#include "app/dictation/ProviderFactory.h"
#include "app/persistence/SharedSettings.h"
#include "app/powermodes/execution/ContextCaptureManager.h"
#include "app/powermodes/execution/ShortcutBridge.h"
#include "app/navigation/AIProcessing.h"
#include "app/screens/home/FullAccessWarningBanner.h"
#include "app/screens/home/HomeView.h"
#include "app/screens/home/KeyboardActionOverlay.h"
#include "app/screens/home/RecordingView.h"
#include "app/screens/root/RootScreens.h"
#include "app/navigation/ShareImportQueue.h"
#include "app/navigation/URLSchemeRouter.h"
#include "app/screens/home/TethraSetupOverlay.h"
#include "app/security/BiometricAuthManager.h"
#include "app/screens/security/BiometricGateView.h"
#include "app/tethra/KeyboardActionHandler.h"
#include "app/tethra/TethraAppSchemes.h"
#include "app/tethra/TethraRequestIntake.h"
#include "app/tethra/TethraSessionManager.h"
#include "core/Constants.h"
#include "core/services/DarwinNotificationManager.h"
#include "core/services/SharedLogManager.h"
#include "core/ui/AppTheme.h"
#include "platform/store/Containers.h"
#include "platform/store/UserDefaults.h"

#include <stdexcept>

namespace orvale {

using namespace ui;
using Level = LogEntry::LogLevel;

namespace {

// The services, session gate, flows and router of one root view, made once per view.
struct RootModel {
  // The set after the defaults are filled in, so body can dereference the catalogue and action
  // handler without a check.
  ContentViewServices services;
  std::shared_ptr<SessionStartGate> gate;
  std::shared_ptr<TethraFlows> flows;
  std::shared_ptr<AIProcessing> aiProcessing;
  URLRouterServices router;

  // The flows are stopped when the view's model goes. The check covers a model destroyed before
  // its flows were made, as when a step of makeModel throws.
  ~RootModel() {
    if (flows) flows->cancelAll();
  }
};

std::shared_ptr<platform::UserDefaults> processAppGroup() {
  try {
    return std::make_shared<platform::UserDefaults>(
        platform::UserDefaults::suite(platform::ContainerPaths::shared(), Constants::appGroupIdentifier));
  } catch (const std::exception&) {
    return nullptr;  // the checks then read nothing
  }
}

// Takes the installed services, fills each gap with the process's own, then builds the gate, the
// flows and the router in that order, since each is handed the ones before it. The settings and
// the manager are kept as plain pointers and must outlive the model.
std::shared_ptr<RootModel> makeModel(Context& ctx, const RootState& state, SharedSettings& settings,
                                     TethraSessionManager& manager) {
  auto model = std::make_shared<RootModel>();
  ContentViewServices s;
  try {
    s = ctx.environmentObject<ContentViewServices>();
  } catch (const std::logic_error&) {
    // none installed: the process's services
  }
  auto executor = ctx.runtime().executor();
  if (!s.session) s.session = sessionControlFor(manager);
  // May still be null after this when the suite can't be opened; checkKeyboardStatus and the
  // import queue's caller both allow for that.
  if (!s.appGroup) s.appGroup = processAppGroup();
  if (!s.catalogue) s.catalogue = &RemoteConfigManager::shared();
  if (!s.actionHandler) s.actionHandler = &KeyboardActionHandler::shared();
  if (!s.openURL) s.openURL = returnAppOpener(settings, executor);
  if (!s.log) s.log = [](std::string m, std::string c, Level l) { SharedLogManager::logDetached(std::move(m), std::move(c), l); };
  // One route for Shortcuts' callbacks in the process: every bridge listens to it.
  if (!s.shortcutResult) s.shortcutResult = ShortcutCallbacks::process()->signal();
  if (!s.isCapturing) s.isCapturing = [] { return ContextCaptureManager::shared().isCapturing.get(); };
  // The flows and the router get this same gate, so a session asked for by a URL and one asked for
  // by a flow pass through one object.
  model->gate = std::make_shared<SessionStartGate>(s.session, executor);

  TethraFlows::Dependencies d;
  d.state = state;
  d.session = model->gate;
  d.settings = &settings;
  d.isCapturing = s.isCapturing;
  d.openURL = s.openURL;
  d.log = s.log;
  d.executor = executor;
  model->flows = TethraFlows::create(std::move(d));

  URLRouterServices& r = model->router;
  r.settings = &settings;
  r.session = model->gate;
  r.flows = model->flows;
  r.appGroup = s.appGroup;
  KeyboardActionHandler* actions = s.actionHandler;
  r.processPendingAction = [actions] { actions->checkForPendingAction(); };
  // An installed handler replaces the whole AI processing: aiProcessing then stays null, and no
  // provider factory is made.
  if (s.handleAIProcessURL) {
    r.handleAIProcessURL = [handle = s.handleAIProcessURL, state] { handle(state); };
  } else {
    AIProcessing::Dependencies a;
    a.state = state;
    a.settings = &settings;
    a.appGroup = s.appGroup;
    a.providers = std::make_shared<ProviderFactory>(settings);
    TethraSessionManager* tethra = &manager;
    a.processWithPowerMode = [tethra](std::string text, PowerMode mode) {
      return tethra->requests().aiProcessWithPowerMode(std::move(text), std::move(mode));
    };
    a.postResultReady = [] { DarwinNotificationManager::shared().post(std::string(Constants::AIProcess::resultReady)); };
    a.openURL = s.openURL;
    a.log = s.log;
    a.clock = &ctx.clock();
    a.executor = executor;
    model->aiProcessing = AIProcessing::create(std::move(a));
    // The model is the sole lasting owner. A copy of the router's handler made elsewhere doesn't
    // keep the processing alive, and a call after the model has gone is dropped.
    std::weak_ptr<AIProcessing> weak = model->aiProcessing;
    r.handleAIProcessURL = [weak] {
      if (auto p = weak.lock()) p->handleAIProcessURL();
    };
  }
  r.shortcutResult = s.shortcutResult;
  r.log = s.log;
  // Moved from last, because the flows, the router and the AI processing above all copy their
  // parts out of s.
  model->services = std::move(s);
  return model;
}

}  // namespace

// Reads two flags from the app group and derives the banner from them: enabled and without full
// access gives true && !false, so it shows; a keyboard that isn't enabled hides it whatever the
// second flag says. A null suite reads as false for both.
void ContentView::checkKeyboardStatus(const RootState& state, platform::UserDefaults* appGroup, const TethraFlows::Logger& log) {
  namespace K = Constants::KeyboardStatus;
  bool enabled = false, fullAccess = false;
  if (appGroup) {
    try {
      // The keyboard writes these flags from outside this object, so the sync has to come before
      // both reads.
      appGroup->synchronize();
      enabled = appGroup->boolForKey(std::string(K::isActive));
      fullAccess = appGroup->boolForKey(std::string(K::hasFullAccess));
    } catch (const std::exception&) {
      // Both are reset together: if only the second read threw, enabled would still be true and
      // the banner would show on half a reading.
      enabled = fullAccess = false;
    }
  }
  state.keyboardIsEnabled.set(enabled);
  state.keyboardNeedsFullAccess.set(enabled && !fullAccess);
  // The logger may be an empty function, which would throw if called, so it is tested along with
  // the state just set.
  if (state.keyboardNeedsFullAccess.get() && log)
    log(std::string("Keyboard Full Access warning: enabled=") + (enabled ? "true" : "false") +
            ", fullAccess=" + (fullAccess ? "true" : "false"),
        "Keyboard", Level::warning);
}

Node ContentView::body(Context& ctx) const {
  RootState root = RootState::in(ctx);
  auto& settings = ctx.environmentObject<SharedSettings>();
  TethraSessionManager& manager = tethraManager ? *tethraManager : TethraSessionManager::shared();
  // The factory runs for the first build alone. Whatever root, settings and manager it captured
  // then stay in the model, so a later build with a different manager doesn't rewire the flows or
  // the router.
  std::shared_ptr<RootModel>& model = ctx.stateObject<std::shared_ptr<RootModel>>("root.model", [&] {
    return std::make_shared<std::shared_ptr<RootModel>>(makeModel(ctx, root, settings, manager));
  });
  const ContentViewServices& services = model->services;
  KeyboardActionHandler& actionHandler = *services.actionHandler;
  // The value is read further down to decide on the overlay; observing it is what makes a change
  // there build the body again.
  ctx.observe(actionHandler.showOverlay);
  RemoteConfigManager* catalogue = services.catalogue;
  ctx.observe(catalogue->pendingChanges);

  // The state holds the tab as a number and the tab view as a tag: 2 goes out as "2" and comes
  // back through std::stoi. An empty tag selects tab 0. Tags must stay numeric, as std::stoi
  // throws on other text.
  Binding<std::string> tab([root] { return std::to_string(root.selectedTab.get()); },
                           [root](std::string t) { root.selectedTab.set(t.empty() ? 0 : std::stoi(t)); });
  BiometricAuthManager* lock = authManager;
  // The content is passed on as a builder, not as a finished node, so it is up to the gate when
  // the protected screen is built. Without a lock of its own the view leaves the choice of lock to
  // the gate.
  auto gated = [lock](std::string reason, Builder content) {
    return lock ? ui::view(BiometricGateView(std::move(reason), std::move(content), *lock))
                : ui::view(BiometricGateView(std::move(reason), std::move(content)));
  };

  Node tabs = TabView(tab, {Tab("0", "Record", "mic.fill",
                                ui::view(HomeView{root.showRecording.binding(), root.translateOnRecord.binding(),
                                                  root.showMeetingRecording.binding(), tethraManager, history})),
                            Tab("1", "History", "clock.fill",
                                gated("Access transcription history", [](Context& c) { return RootScreens::of(c).showHistory(c); })),
                            Tab("2", "Power", "bolt.fill", RootScreens::of(ctx).showPowerTab(ctx)),
                            Tab("3", "Settings", "gear",
                                gated("Access settings", [](Context& c) { return RootScreens::of(c).showSettings(c); }))})
                  .tint(AppTheme::accent());
  // 1–2: the dictation cover; its close ends an edit and may start a session for later.
  tabs.fullScreenCover(root.showRecording.binding(), [root](Context& c) {
    return c.view(RecordingView{root.showRecording.binding(), root.translateOnRecord.get(), root.editModeOriginalText.get()});
  });
  std::weak_ptr<TethraFlows> flows = model->flows;
  // Opening is ignored. On closing, the edit text is cleared before the flow runs, so a session
  // started from here doesn't find the old edit still set.
  tabs.onChange<bool>(root.showRecording.get(), [root, flows](const bool&, const bool& shown) {
    if (shown) return;
    // The next dictation from the home screen is a plain one.
    root.editModeOriginalText.set(std::nullopt);
    if (auto f = flows.lock()) f->startAfterRecording();
  });
  // 3: every URL the app is opened with.
  std::weak_ptr<RootModel> weakModel = model;
  tabs.onOpenURL([root, weakModel](const std::string& url) {
    if (auto m = weakModel.lock()) handleURLScheme(url, root, m->router);
  });
  // 4–5: the scene's phase and the keyboard's status.
  std::shared_ptr<platform::UserDefaults> appGroup = services.appGroup;
  TethraFlows::Logger log = services.log;
  BiometricAuthManager* auth = authManager;
  SharedSettings* store = &settings;
  // Only background and active act; passing through inactive, as on the way to either, leaves the
  // lock and the banner as they are.
  tabs.onChange<ScenePhase>(ctx.scenePhase(), [root, appGroup, log, auth, store](const ScenePhase&, const ScenePhase& phase) {
    if (phase == ScenePhase::background) {
      // History and Settings ask again after the app returns.
      BiometricAuthManager& gate = auth ? *auth : BiometricAuthManager::shared();
      // The time and the flag are cleared together, so neither is left to vouch for an earlier
      // unlock.
      gate.lastAuthTime.reset();
      gate.isAuthenticated = false;
    } else if (phase == ScenePhase::active) {
      store->refreshFromKeyboardSelections();
      checkKeyboardStatus(root, appGroup.get(), log);
    }
  });
  // The phase handler runs on a change only, so the first keyboard check has to be made here.
  tabs.onAppear([root, appGroup, log] {
    checkKeyboardStatus(root, appGroup.get(), log);
    // Items an earlier run took and no import screen consumed come up in order.
    if (appGroup) ShareImportQueue::arriveAll(root, ShareHandOffInbox::held(*appGroup));
  });
  // 6–7: the catalogue, and its news when there is any.
  tabs.task([catalogue, root]() -> boost::asio::awaitable<void> {
    // The changes are read after the wait, so news found by this fetch is shown too. A fresh
    // catalogue skips the fetch but still shows changes already pending; null or an empty list
    // leaves the sheet closed.
    if (catalogue->isStale()) co_await catalogue->fetchConfig();
    const auto& changes = catalogue->pendingChanges.get();
    if (changes && !changes->empty()) root.showConfigUpdateSheet.set(true);
  });
  tabs.sheet(root.showConfigUpdateSheet.binding(), [root, catalogue](Context& c) {
    // The list can be gone by the time the sheet is built, so it is read again here and an empty
    // view stands in for it.
    const auto& changes = catalogue->pendingChanges.get();
    return changes ? c.view(ConfigUpdateSheet{*changes, root.showConfigUpdateSheet.binding(), catalogue}) : EmptyView();
  });
  // 8: the quick-start sheet, which returns to the app it started a session for.
  tabs.sheet(root.showTethraQuickStart.binding(), [root, flows](Context& c) {
    return RootScreens::of(c).showTethraQuickStart(c, root.tethraPreselectedApp.get(), [flows](std::optional<std::string> scheme) {
      if (auto f = flows.lock()) f->returnToApp(std::move(scheme));
    });
  });
  // 14: the context-capture prompt, which then runs the parked return once.
  tabs.sheet(
      root.showContextCaptureSheet.binding(),
      [root](Context& c) {
        return RootScreens::of(c).showContextCapture(c, [root] {
          // The function is copied out of the state, run, and then replaced by an empty one, which
          // tests false; a second completion therefore does nothing.
          auto pending = root.pendingTethraReturn.get();
          if (pending) pending();
          root.pendingTethraReturn.set({});
        });
      },
      {"medium"});
  // 15: the share import; closing it forgets the item and brings up the next one waiting.
  tabs.sheet(root.showShareImport.binding(), [root](Context& c) {
    auto id = root.pendingShareId.get();
    if (!id) return EmptyView();
    // The item's id is also the view's identity, so the next item gets a screen of its own and not
    // the state of the one just closed. The disappearance is what moves the queue on.
    return RootScreens::of(c)
        .showShareImport(c, *id, root.pendingShareContentType.get())
        .id(*id)
        .onDisappear([root] { ShareImportQueue::closed(root); });
  });

  // 9–13: the setup overlay (a tap or the end of a prediction hides it) and the keyboard
  // action's overlay, over the whole tab view (a tab view's own children are its tabs).
  Node shell = ZStack({std::move(tabs)});
  Node overlay = root.showTethraSetupOverlay.get()
                     ? ui::view(TethraSetupOverlay{root.tethraSetupMessage.get()})
                           .transition("scale(0.9)+opacity")
                           .onTapGesture([root] { root.showTethraSetupOverlay.set(false); })
                     : EmptyView();
  shell.overlay(std::move(overlay)).animation("spring(0.3,0.8,0)");
  const RootScreens& screens = RootScreens::of(ctx);
  // An installed overlay screen takes precedence; otherwise the standard one works on the handler
  // observed above.
  Node actionOverlay = screens.keyboardActionOverlay ? screens.showKeyboardActionOverlay(ctx)
                                                     : ui::view(KeyboardActionOverlay{&actionHandler});
  shell.overlay(actionHandler.showOverlay.get() ? actionOverlay.transition("scale(0.95)+opacity") : EmptyView());
  // The signal may come when the overlay is already hidden; setting false again changes nothing.
  shell.onReceive<>(manager.dismissTethraOverlay, std::function<void()>([root] { root.showTethraSetupOverlay.set(false); }));
  // The Settings tab, where the keyboard settings hold Full Access.
  auto openURL = ctx.environment().openURL;
  Node banner = root.keyboardNeedsFullAccess.get()
                    ? ui::view(FullAccessWarningBanner{[openURL] { openURL(std::string(Constants::openSettingsURLString)); }})
                    : EmptyView();
  return VStack({std::move(banner), std::move(shell)}, 0);
}

}  // namespace orvale
