#include "app/startup/OrvaleApp.h"

#include "app/audio/AudioSessionManager.h"
#include "app/engines/OnDeviceEngineStatus.h"
#include "app/persistence/CoreDataManager.h"
#include "app/persistence/PersistenceController.h"
#include "app/persistence/SharedSettings.h"
#include "app/persistence/StorageProblem.h"
#include "app/screens/root/ContentView.h"
#include "app/security/PasswordPrompt.h"
#include "app/tethra/KeyboardActionHandler.h"
#include "app/tethra/TethraSessionManager.h"
#include "app/tethra/requests/KeyboardRequestServices.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/UserDefaults.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <optional>

namespace orvale {

namespace asio = boost::asio;

namespace {

// A builder drawn as a view of its own, so its state is kept by its place in the scene.
struct BuiltView {
  ui::Builder build;
  ui::Node body(ui::Context& ctx) const { return build ? build(ctx) : ui::EmptyView(); }
};

}  // namespace

struct OrvaleApp::State {
  Dependencies deps;
  SharedSettings* settings = nullptr;
  std::shared_ptr<MemoryUpdateScheduler> memoryScheduler;
  std::shared_ptr<platform::UserDefaults> appDefaults;
  bool hasPerformedInitialMemoryUpdate = false;
  ui::Runtime* runtime = nullptr;
  std::optional<platform::Clock::MonotonicTime> urlArrivedAt;
  // What the app itself has to tell the user (the settings store keeps its own).
  platform::Published<std::optional<StorageProblem>> notice{std::nullopt};
  platform::ScopedConnection eventFailures;

  bool inFront() const {
    if (!runtime) return false;
    if (runtime->scenePhase() == ui::ScenePhase::active) return true;
    return urlArrivedAt && runtime->clock().monotonicNow() - *urlArrivedAt < kOpenedByURLWindow;
  }

  SharedSettings& settingsStore() {
    if (!settings) settings = &deps.settings();
    return *settings;
  }
  MemoryUpdateScheduler& scheduler() {
    if (!memoryScheduler) memoryScheduler = deps.memoryScheduler(settingsStore());
    return *memoryScheduler;
  }
  platform::UserDefaults& defaults() {
    if (!appDefaults) appDefaults = deps.appDefaults();
    return *appDefaults;
  }
  void log(std::string message, std::string category, LogEntry::LogLevel level = LogEntry::LogLevel::info) {
    try {
      deps.log(std::move(message), std::move(category), level);
    } catch (...) {
      // logging never fails the caller
    }
  }
};

OrvaleApp::OrvaleApp(Dependencies deps) : state_(std::make_shared<State>()) {
  // 1. The builders of the state objects; nothing is made yet.
  const bool processSettings = !deps.settings;
  if (!deps.settings) deps.settings = []() -> SharedSettings& { return SharedSettings::shared(); };
  if (!deps.memoryScheduler)
    deps.memoryScheduler = [](SharedSettings& s) {
      MemoryUpdateScheduler::Dependencies d;
      d.settings = &s;
      d.history = &CoreDataManager::shared();
      return std::make_shared<MemoryUpdateScheduler>(std::move(d));
    };
  if (!deps.appDefaults)
    deps.appDefaults = [] {
      return std::make_shared<platform::UserDefaults>(platform::UserDefaults::appDefaults(platform::ContainerPaths::shared()));
    };
  // The process's manager answers the keyboard's prediction requests with the app's services;
  // a manager handed in brings its own.
  const bool processManager = !deps.tethraManager;
  if (processManager) deps.tethraManager = []() -> TethraSessionManager& { return TethraSessionManager::shared(); };
  if (!deps.audioSession) deps.audioSession = []() -> AudioSessionManager& { return AudioSessionManager::shared(); };
  if (!deps.actionHandler) deps.actionHandler = []() -> KeyboardActionHandler& { return KeyboardActionHandler::shared(); };
  if (!deps.viewContext) {
    deps.viewContext = [] { return &PersistenceController::shared().viewContext(); };
    if (!deps.recordStoreProblem) deps.recordStoreProblem = [] { return PersistenceController::shared().loadFailure(); };
  }
  // The process's store gets the process's engine check; a store handed in brings its own, or none.
  if (!deps.engineStatus && processSettings)
    deps.engineStatus = []() -> OnDeviceEngineStatus& { return OnDeviceEngineStatus::shared(); };
  if (!deps.passwordPrompt) deps.passwordPrompt = PasswordPromptModel::sharedPointer();
  if (!deps.root)
    deps.root = [tethra = deps.tethraManager](ui::Context& ctx) {
      ContentView content;
      content.tethraManager = &tethra();
      return ctx.view(content).onOpenURL(noteOpenedURL);
    };
  if (!deps.log)
    deps.log = [](std::string m, std::string c, LogEntry::LogLevel l) {
      SharedLogManager::logDetached(std::move(m), std::move(c), l);
    };
  state_->deps = std::move(deps);
  state_->hasPerformedInitialMemoryUpdate = false;

  // 2. The remote-configuration client: this platform has none, and the app reads nothing
  //    back from it.

  // 3. The audio session, configured for recording before the first dictation asks for it.
  state_->deps.audioSession().preWarm();
  // 4. The Tethra session manager: its creation registers the keyboard's request observers and
  //    clears a session an earlier process left behind.
  auto& tethra = state_->deps.tethraManager();
  if (processManager) installKeyboardRequestServices(tethra);
  // 5.
  state_->log(std::string("Tethra manager initialized (session active: ") + (tethra.isSessionActive.get() ? "true" : "false") +
                  ")",
              "Startup");
  // Beside it, the keyboard action handler, observing its request from now on.
  state_->deps.actionHandler();
}

OrvaleApp::~OrvaleApp() = default;

SharedSettings& OrvaleApp::settings() { return state_->settingsStore(); }
MemoryUpdateScheduler& OrvaleApp::memoryScheduler() { return state_->scheduler(); }
bool OrvaleApp::hasPerformedInitialMemoryUpdate() const { return state_->hasPerformedInitialMemoryUpdate; }

bool OrvaleApp::isApplicationActive() const { return state_->inFront(); }

void OrvaleApp::install(ui::Runtime& runtime) {
  auto& settings = state_->settingsStore();
  state_->scheduler();
  // The stores live for the process; the environment only refers to them.
  runtime.setEnvironmentObject(std::shared_ptr<SharedSettings>(&settings, [](SharedSettings*) {}));
  // Screens that fetch or insert records directly work on the record store's main context.
  if (platform::ObjectContext* context = state_->deps.viewContext())
    runtime.setEnvironmentObject(std::shared_ptr<platform::ObjectContext>(context, [](platform::ObjectContext*) {}));
  runtime.setColorScheme(ui::ColorScheme::dark);
  state_->runtime = &runtime;
  std::weak_ptr<State> weakState = state_;
  // An event a control failed on: the user sees what went wrong instead of nothing happening.
  state_->eventFailures = runtime.didFailEvent().connect([weakState](const std::string& what) {
    auto s = weakState.lock();
    if (!s) return;
    s->log("A control's action failed: " + what, "UI", LogEntry::LogLevel::error);
    s->notice = StorageProblem{"Action Failed", "Orvale could not finish that action: " + what + "."};
  });
  if (state_->deps.recordStoreProblem) {
    if (auto why = state_->deps.recordStoreProblem())
      state_->notice = StorageProblem{"History Not Kept",
                                      "Orvale could not open its history store (" + *why +
                                          "). Dictations still work, but they are not kept in History and are gone when Orvale "
                                          "closes. Move the file Orvale.sqlite out of the data folder and restart Orvale to begin "
                                          "a new history."};
  }
  // A run cut short by the last exit, a package installed or removed meanwhile: the engine
  // records follow the machine before a screen reads them.
  if (state_->deps.engineStatus) {
    auto logFailure = [](std::exception_ptr e) {
      if (!e) return;
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& error) {
        SharedLogManager::logDetached(std::string("On-device engine check failed: ") + error.what(), "Startup",
                                      LogEntry::LogLevel::error);
      }
    };
    boost::asio::co_spawn(runtime.executor(), state_->deps.engineStatus().refresh(settings), logFailure);
  }
  std::weak_ptr<State> weak = state_;
  state_->deps.tethraManager().setApplicationActiveCheck([weak] {
    auto s = weak.lock();
    return s && s->inFront();
  });
}

ui::Builder OrvaleApp::scene() {
  std::weak_ptr<State> weak = state_;
  return [weak](ui::Context& ctx) -> ui::Node {
    auto state = weak.lock();
    if (!state) return ui::EmptyView();
    auto& settings = state->settingsStore();
    ctx.observe(settings.hasCompletedOnboarding);

    std::vector<ui::Node> layers{ui::view(BuiltView{state->deps.root}, "root")};
    if (!settings.hasCompletedOnboarding.get() && state->deps.onboarding) {
      const std::string key(kOnboardingCurrentPageKey);
      auto page = ctx.state<int>("onboardingCurrentPage", static_cast<int>(state->defaults().integerForKey(key)));
      OnboardingInputs inputs;
      inputs.settings = &settings;
      inputs.isComplete = ui::Binding<bool>([&settings] { return settings.hasCompletedOnboarding.get(); },
                                            [&settings](bool done) { settings.hasCompletedOnboarding.set(done); });
      inputs.totalPages = kOnboardingPages;
      inputs.currentPage = ui::Binding<int>([page] { return page.get(); },
                                            [weak, page, key](int value) {
                                              // The page moves on even when its place cannot be
                                              // kept (a full disk); the user is told.
                                              if (auto s = weak.lock()) {
                                                try {
                                                  s->defaults().set(static_cast<std::int64_t>(value), key);
                                                } catch (const std::exception& e) {
                                                  s->log(std::string("Could not keep the onboarding page: ") + e.what(), "Startup",
                                                         LogEntry::LogLevel::error);
                                                  s->notice = StorageProblem{
                                                      "Progress Not Saved",
                                                      std::string("Orvale could not note how far you got (") + e.what() +
                                                          "). You can go on; after a restart the introduction begins again. Free "
                                                          "some disk space or check the data folder."};
                                                }
                                              }
                                              page.set(value);
                                            });
      auto onboarding = state->deps.onboarding;
      layers.push_back(
          ui::view(BuiltView{[onboarding, inputs](ui::Context& c) { return onboarding(c, inputs); }}, "onboarding")
              .transition("opacity"));
    }
    auto executor = ctx.runtime().executor();
    auto content = ui::ZStack(std::move(layers), "center")
                       .animation(std::string(kOnboardingAnimation))
                       .onChange<ui::ScenePhase>(ctx.scenePhase(),
                                                 [weak, executor](const ui::ScenePhase&, const ui::ScenePhase& now) {
                                                   if (auto s = weak.lock()) onScenePhase(s, now, executor);
                                                 })
                       // Before the views below handle it: a URL brings the app forward.
                       .onOpenURL([weak](const std::string&) {
                         if (auto s = weak.lock(); s && s->runtime) s->urlArrivedAt = s->runtime->clock().monotonicNow();
                       });
    // What could not be read or kept, or an action that failed: told in an alert until seen.
    ctx.observe(state->notice);
    ctx.observe(settings.storageProblem);
    const auto& shown = state->notice.get() ? state->notice.get() : settings.storageProblem.get();
    if (shown) {
      auto dismiss = [weak] {
        auto s = weak.lock();
        if (!s) return;
        if (s->notice.get())
          s->notice = std::nullopt;
        else
          s->settingsStore().storageProblem = std::nullopt;
      };
      content.alert(shown->title, ui::Binding<bool>([] { return true; }, [dismiss](bool presented) {
                      if (!presented) dismiss();
                    }),
                    {ui::Button("OK", dismiss).accessibilityIdentifier("storageProblem.ok")}, shown->message);
    }
    // The app lock asks for the login password in a dialog above everything else.
    return withPasswordPrompt(std::move(content), state->deps.passwordPrompt);
  };
}

void OrvaleApp::scenePhaseChanged(ui::ScenePhase phase, asio::any_io_executor executor) {
  onScenePhase(state_, phase, std::move(executor));
}

void OrvaleApp::onScenePhase(const std::shared_ptr<State>& state, ui::ScenePhase phase, asio::any_io_executor executor) {
  if (phase != ui::ScenePhase::active) return;
  // The keyboard may have changed settings while the app was away; read them before the check.
  state->settingsStore().refreshFromDefaults();
  asio::co_spawn(executor, memoryTask(state), asio::detached);
}

asio::awaitable<void> OrvaleApp::memoryTask(std::shared_ptr<State> state) {
  if (!state->hasPerformedInitialMemoryUpdate) {
    state->log("Checking for scheduled memory updates on app start", "Memory");
    state->hasPerformedInitialMemoryUpdate = true;
  }
  state->scheduler();
  auto scheduler = state->memoryScheduler;  // kept while the check runs
  auto results = co_await scheduler->checkAndRunScheduledUpdates();
  int updated = 0;
  for (const auto& r : results)
    if (r.success && r.recordsProcessed > 0) ++updated;
  if (updated > 0) state->log("Memory update complete: " + std::to_string(updated) + " tier(s) updated", "Memory");
}

std::string urlHost(std::string_view url) {
  auto start = url.find("://");
  if (start == std::string_view::npos) return {};
  auto authority = url.substr(start + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return std::string(authority);
}

void noteOpenedURL(const std::string& url) {
  // Until the app's own screens route URLs, it notes that one arrived (its host only: the
  // rest of a URL may carry text the user wrote).
  SharedLogManager::logDetached("Opened by URL (host: " + urlHost(url) + ")", "Startup", LogEntry::LogLevel::info);
}

}  // namespace orvale
