/*
 * Turns one URL into a change of the root's state, a settings write or a call to a service.
 * handleURLScheme parses the text, drops foreign schemes and builds a Route, a short-lived view of
 * the state, the services and the parsed URL. It answers the unified host itself; for the others
 * prepareBackgroundSession runs first and dispatch then picks the branch by host. Those two must
 * agree on which tethra requests start their own session. Services may be absent, so they are
 * checked before use.
 */
#include "app/navigation/URLSchemeRouter.h"

#include "app/persistence/SharedSettings.h"
#include "app/navigation/TethraFlows.h"
#include "app/tethra/TethraSessionControl.h"
#include "app/navigation/ShareImportQueue.h"
#include "app/tethra/TethraRequestIntake.h"
#include "core/Constants.h"
#include "platform/text/Text.h"
#include "platform/UUID.h"
#include "platform/store/UserDefaults.h"

#include <algorithm>

namespace orvale {

namespace Hosts = Constants::URLHosts;
using Level = LogEntry::LogLevel;

namespace {

// Holds references to the arguments and locals of handleURLScheme, so it must not outlive that
// call. What a flow needs later is passed to it by value.
struct Route {
  const RootState& s;
  const URLRouterServices& svc;
  const URLComponents& url;
  const std::string& host;

  void log(const std::string& message, const std::string& category = "Navigation") const {
    if (svc.log) svc.log(message, category, Level::info);
  }
  bool sessionActive() const { return svc.session && svc.session->isSessionActive(); }
  bool autoStart() const { return svc.settings && svc.settings->tethraAutoStart.get(); }
  // Leaves the meeting recorder, the share import and the preselected app as they are.
  void closePresentations() const {
    s.showRecording.set(false);
    s.showTethraQuickStart.set(false);
    s.showTethraSetupOverlay.set(false);
  }

  // Reads and removes `key` in one step, so a value the keyboard writes meanwhile is not lost.
  std::optional<std::string> take(std::string_view key) const {
    if (!svc.appGroup) return std::nullopt;
    std::optional<std::string> taken;
    try {
      // Returning none removes the key. A value that is not a string is removed as well, but not
      // handed out.
      svc.appGroup->update(std::string(key), [&taken](std::optional<platform::PropertyListValue> value) {
        if (value && value->isString()) taken = *value->asString();
        return std::optional<platform::PropertyListValue>();
      });
    } catch (const std::exception&) {
      // The removal may not have happened, so the value counts as not taken; otherwise a later
      // request could use it a second time.
      taken.reset();
    }
    return taken;
  }

  // With app, scheme and bundleId the flow starts at once. Without the scheme there is no way back
  // to the app, so the sheet opens with it chosen; with less than that the sheet opens with no
  // app.
  void tethra() const {
    log("Tethra start requested");
    auto app = url.value("app"), scheme = url.value("scheme"), bundleId = url.value("bundleId");
    if (app && scheme && bundleId) {
      if (svc.flows) svc.flows->startSessionAndReturn(TethraApp{*bundleId, *app, scheme, std::nullopt}, *app);
    } else if (app && bundleId) {
      s.tethraPreselectedApp.set(TethraApp{*bundleId, *app, std::nullopt, std::nullopt});
      s.showTethraQuickStart.set(true);
    } else {
      // Clears an app left by an earlier request, which the sheet would otherwise offer.
      s.tethraPreselectedApp.set(std::nullopt);
      s.showTethraQuickStart.set(true);
    }
  }

  void share() const {
    auto file = url.value("file");
    if (!file) return;
    // The id names a file in the shared container: only an id the share extension makes.
    if (!platform::UUID::parse(*file)) {
      if (svc.log) svc.log("Share Extension import refused: the file id is not a UUID", "Navigation", Level::warning);
      return;
    }
    // The log shows the type as sent, while an unknown one such as "video" is imported as audio.
    std::string type = url.value("type").value_or("audio");
    log("Share Extension import requested (type: " + type + ", fileId: " + *file + ")");
    // One import at a time: an item that arrives while one is open waits its turn.
    const HeldShare item{*file, platform::fromRawValue<SharedContentType>(type).value_or(SharedContentType::audio)};
    if (!ShareImportQueue::arrive(s, item) && s.pendingShareId.get() != std::optional<std::string>(*file))
      log("Share Extension import waits for the open one (fileId: " + *file + ")");
  }

  void edit() const {
    // A repeated request finds the key gone and sets an empty text, not none.
    std::string text = take(Constants::EditMode::pendingEditText).value_or("");
    log("Edit mode requested (text: " + std::to_string(platform::text::characterCount(text)) + " chars)");
    s.editModeOriginalText.set(text);
    // An earlier record request may have left translation on.
    s.translateOnRecord.set(false);
    s.showRecording.set(true);
  }

  // Stores the URL's choices before deciding how to record, so they are set on both paths. An
  // unknown context, mode or target keeps the current setting: mode=shouting changes nothing.
  // Translation and the template are set anew each time, so a URL without them switches both off.
  void record() const {
    SharedSettings& settings = *svc.settings;
    if (auto raw = url.value("contextId")) {
      if (auto id = platform::UUID::parse(*raw))
        if (auto context = TethraRequestIntake::storedOrPresetContext(settings, *id)) settings.setActiveContext(*context);
    }
    if (auto raw = url.value("mode"))
      if (auto mode = platform::fromRawValue<FormattingMode>(*raw)) settings.selectedMode.set(*mode);
    // Only the exact text "true" turns it on; "TRUE" or a key without a value turns it off.
    s.translateOnRecord.set(url.value("translate") == std::optional<std::string>("true"));
    if (auto raw = url.value("target"))
      if (auto language = platform::fromRawValue<Language>(*raw)) settings.selectedTargetLanguage.set(*language);
    std::optional<CustomTemplate> chosen;
    if (auto raw = url.value("template"))
      if (auto id = platform::UUID::parse(*raw)) {
        const auto& templates = settings.customTemplates.get();
        auto it = std::find_if(templates.begin(), templates.end(), [&](const CustomTemplate& t) { return t.id == *id; });
        if (it != templates.end()) chosen = *it;
      }
    settings.selectedCustomTemplate.set(chosen);
    if (!autoStart() || sessionActive()) {
      log("Recording requested (mode: " + std::string(platform::rawValue(settings.selectedMode.get())) +
          ", translate: " + (s.translateOnRecord.get() ? "true" : "false") + ")");
      s.showRecording.set(true);
      return;
    }
    namespace R = Constants::Record;
    // Taken only on this path; when the recording screen opens instead, the keys stay. All three
    // go together, so a later request cannot pair a new name with an old scheme.
    auto scheme = take(R::sourceAppURLScheme), name = take(R::sourceAppName), bundleId = take(R::sourceAppBundleId);
    if (svc.flows) svc.flows->autoStartFromRecordRequest(bundleId, scheme, name);
  }

  // A background session for the requests answered without the app staying in front. A
  // complete `tethra` request starts its own session for its app, so it starts none here.
  void prepareBackgroundSession() const {
    if (sessionActive()) return;
    bool isAIProcess = host == Hosts::aiProcess, isSentencePrediction = host == Hosts::sentencePrediction;
    // Asks for the same three values as tethra(). If the two conditions drifted apart, one request
    // could ask for two starts or for none.
    bool isTethraStart = host == Hosts::tethra && !(url.value("app") && url.value("scheme") && url.value("bundleId"));
    if (isSentencePrediction) {
      // A first text, shown at once; with auto-start on, the background flow replaces it when it
      // runs.
      s.tethraSetupMessage.set("Generating predictions...");
      s.showTethraSetupOverlay.set(true);
    } else if (isAIProcess) {
      s.tethraSetupMessage.set("Setting up Tethra...");
      s.showTethraSetupOverlay.set(true);
    }
    // The overlay above shows with auto-start off too; only the start depends on the setting.
    if ((isAIProcess || isSentencePrediction || isTethraStart) && autoStart()) {
      log("Auto-starting Tethra for background processing", "Tethra");
      if (svc.flows) svc.flows->startBackgroundForRequest(isAIProcess, isSentencePrediction);
    }
  }

  void dispatch() const {
    if (host == Hosts::tethra) return tethra();
    if (host == Hosts::tethraEnd) {
      log("Tethra end requested from keyboard", "Tethra");
      if (svc.session) svc.session->endSession();
      return;
    }
    if (host == Hosts::tethraToggle) {
      if (sessionActive()) {
        log("Tethra toggle: ending session", "Tethra");
        // sessionActive() has just shown that the session pointer is set.
        svc.session->endSession();
      } else {
        log("Tethra toggle: showing quick start", "Tethra");
        s.tethraPreselectedApp.set(std::nullopt);
        s.showTethraQuickStart.set(true);
      }
      return;
    }
    if (host == Hosts::share) return share();
    if (host == Hosts::edit) return edit();
    if (host == Hosts::aiProcess) {
      if (svc.handleAIProcessURL) svc.handleAIProcessURL();
      return;
    }
    if (host == Hosts::sentencePrediction) return log("Sentence prediction URL received - processing in background");
    if (host == Hosts::meeting) {
      log("Meeting recording requested from widget");
      s.selectedTab.set(RootState::recordTab);
      s.showMeetingRecording.set(true);
      return;
    }
    if (host == Hosts::powermodePicker) {
      log("Power Mode picker requested from widget");
      s.selectedTab.set(RootState::powerTab);
      return;
    }
    if (host == Hosts::powermode) {
      auto id = url.value("id");
      // Checked before the tab changes, so id=7 leaves the view as it was.
      if (!id || !platform::UUID::parse(*id)) return;
      s.selectedTab.set(RootState::powerTab);
      log("Power Mode launch requested (from keyboard)");
      return;
    }
    if (host == Hosts::setup) {
      // The home screen shows its setup view when setup is incomplete.
      log("Setup requested from keyboard");
      closePresentations();
      s.selectedTab.set(RootState::recordTab);
      return;
    }
    if (host == Hosts::pending || host == Hosts::settings) {
      log("Settings requested");
      s.selectedTab.set(RootState::settingsTab);
      return;
    }
    if (host == Hosts::shortcutResult) {
      log("Shortcut result received");
      if (svc.shortcutResult) svc.shortcutResult->emit(url);
      return;
    }
    // record() dereferences the settings without a test of its own and relies on this one.
    if (host == Hosts::record && svc.settings) return record();
    // Any other host, or none: logged above, nothing more.
  }
};

}  // namespace

void handleURLScheme(const std::string& text, const RootState& state, const URLRouterServices& services) {
  URLComponents url = URLComponents::parse(text);
  // Compared exactly and before any logging, so a foreign scheme, or "Orvale" with a capital,
  // leaves no trace.
  if (url.scheme != std::optional<std::string>(Constants::urlScheme)) return;
  std::string host = url.host.value_or("");
  if (services.log) services.log("URL scheme received: " + url.host.value_or("unknown"), "Navigation", Level::info);
  Route route{state, services, url, host};
  if (host == Constants::UnifiedURL::host) {
    route.log("Unified action URL received - delegating to KeyboardActionHandler");
    state.selectedTab.set(RootState::recordTab);
    // Must come before the action: a screen the action opened would be closed again by a later
    // reset.
    route.closePresentations();
    if (services.processPendingAction) services.processPendingAction();
    return;
  }
  route.prepareBackgroundSession();
  route.dispatch();
}

}  // namespace orvale
