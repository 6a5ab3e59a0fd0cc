#pragma once
// The app's entry structure: its construction starts the process-wide services that must run
// before any screen shows; its scene draws the root view, with the onboarding pages above it
// until onboarding is complete, in the dark scheme; and each time the scene becomes active it
// re-reads the settings the keyboard may have changed and runs the AI-memory updates that are
// due.

#include "app/memory/MemoryUpdateScheduler.h"
#include "app/screens/onboarding/OnboardingInputs.h"
#include "core/models/LogEntry.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>

namespace orvale {

class AudioSessionManager;
class OnDeviceEngineStatus;
class SharedSettings;
class TethraSessionManager;
class KeyboardActionHandler;
class PasswordPromptModel;
namespace platform {
class ObjectContext;
class UserDefaults;
}

class OrvaleApp {
public:
  static constexpr int kOnboardingPages = 5;
  static constexpr std::string_view kOnboardingCurrentPageKey = "onboardingCurrentPage";
  // How changes of hasCompletedOnboarding animate (the renderer reads the name).
  static constexpr std::string_view kOnboardingAnimation = "easeInOut(duration:0.3)";
  // How long after a URL arrived the app counts as in front: opening a URL brings the app
  // forward, though no page may show its scene.
  static constexpr platform::Clock::Duration kOpenedByURLWindow = platform::seconds(2.0);

  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;
  using OnboardingBuilder = orvale::OnboardingBuilder;

  struct Dependencies {
    // The state objects, made when the scene is installed; the process-wide ones when none.
    std::function<SharedSettings&()> settings;
    std::function<std::shared_ptr<MemoryUpdateScheduler>(SharedSettings&)> memoryScheduler;
    // The app's own defaults (not the app group), for the onboarding page.
    std::function<std::shared_ptr<platform::UserDefaults>()> appDefaults;
    // The audio session's owner, made and pre-warmed at construction; the process-wide one
    // when none.
    std::function<AudioSessionManager&()> audioSession;
    // The Tethra session manager, made at construction; the process-wide one when none.
    std::function<TethraSessionManager&()> tethraManager;
    // The keyboard action handler, made beside it so a headless app serves action requests;
    // the process-wide one when none.
    std::function<KeyboardActionHandler&()> actionHandler;
    // The record store's main context, put in the environment (PersistenceController::shared()'s
    // when none; a builder answering nothing leaves it out).
    std::function<platform::ObjectContext*()> viewContext;
    // Why the record store could not be loaded (nothing when it is): PersistenceController's
    // with the process's context; none with a context handed in.
    std::function<std::optional<std::string>()> recordStoreProblem;
    // The prompt for the login password, drawn over the scene (the process's one when none).
    std::shared_ptr<PasswordPromptModel> passwordPrompt;
    ui::Builder root;              // the root view: ContentView when none
    OnboardingBuilder onboarding;  // the first-run pages; none are drawn when there is none
    Logger log;                    // SharedLogManager::logDetached when none
    // What keeps the on-device engine records true to this machine, run once the settings
    // are loaded: the process-wide one with the process-wide store; none with a store handed in.
    std::function<OnDeviceEngineStatus&()> engineStatus;
  };

  // Construction, in order: (1) the state objects' builders registered; (2) the remote
  // configuration client (none on this platform); (3) the audio session pre-warmed (configured,
  // not activated; a failure is only logged); (4) the Tethra session manager, which clears a
  // session an earlier process left behind, and the keyboard action handler; (5) the line
  // saying whether a session is active, in the category "Startup".
  explicit OrvaleApp(Dependencies deps);
  ~OrvaleApp();
  OrvaleApp(const OrvaleApp&) = delete;
  OrvaleApp& operator=(const OrvaleApp&) = delete;

  // The scene's content, for the runtime that shows it.
  ui::Builder scene();
  // Installs the scene on its runtime: makes the state objects, puts the settings store and
  // the record store's context in the environment and prefers the dark scheme, and brings
  // the on-device engine records in line with what is installed. A record store that did not
  // load, settings or keys that could not be kept, and an event a page's control failed on
  // are each told in an alert over the scene (and logged). From then on
  // the Tethra manager counts the app as in front while the scene is active or a URL has
  // just arrived.
  void install(ui::Runtime& runtime);

  // The scene phase changed (not called for the first value).
  void scenePhaseChanged(ui::ScenePhase phase, boost::asio::any_io_executor executor);

  SharedSettings& settings();
  MemoryUpdateScheduler& memoryScheduler();
  bool hasPerformedInitialMemoryUpdate() const;
  // The scene is active, or a URL arrived within kOpenedByURLWindow.
  bool isApplicationActive() const;

private:
  struct State;
  static void onScenePhase(const std::shared_ptr<State>& state, ui::ScenePhase phase,
                           boost::asio::any_io_executor executor);
  static boost::asio::awaitable<void> memoryTask(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// Notes in the shared log that the app was opened with a URL, until the router handles them.
void noteOpenedURL(const std::string& url);
// The host of a URL ("settings" of "orvale://settings?x=1"), without any user part.
std::string urlHost(std::string_view url);

}  // namespace orvale
