/*
 * Draws the Tethra screen from the settings, the session manager and the screen capture, and runs
 * the flow that starts a session and goes back to the chosen app. Each render of body() reads
 * their current values, builds the list of sections from them and attaches three sheets, each
 * opened by a boolean state. The start sheet hands its choice to `startFlow`, which spawns a task
 * on the runtime's executor and closes the sheet; the task starts the session, then raises the
 * broadcast prompt or opens the return URL. Handlers and the task hold plain pointers to settings,
 * session, capture and log, so those objects must outlive them.
 */
#include "app/screens/setup/TethraSetupView.h"

#include "app/powermodes/execution/ContextCaptureManager.h"
#include "app/persistence/SharedSettings.h"
#include "app/navigation/TethraFlows.h"
#include "app/screens/home/TethraStatusText.h"
#include "app/screens/settings/SettingsScreenFrame.h"
#include "app/screens/settings/SettingsView.h"
#include "app/screens/setup/BroadcastPromptSheet.h"
#include "app/screens/setup/TethraAppPickerSheet.h"
#include "app/screens/setup/TethraAppSection.h"
#include "app/screens/setup/TethraStartSheet.h"
#include "app/tethra/TethraAppSchemes.h"
#include "app/tethra/TethraSessionManager.h"
#include "app/powermodes/execution/ScreenContextCapture.h"
#include "core/LogSanitizer.h"
#include "core/ui/AppTheme.h"
#include "core/services/SharedLogManager.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace orvale {

namespace asio = boost::asio;
using namespace ui;
using Level = LogEntry::LogLevel;

// Looks in the environment first. A missing object shows up as a std::logic_error, which is taken
// as "use the defaults" and not passed on.
std::shared_ptr<TethraSetupServices> TethraSetupServices::of(Context& ctx) {
  try {
    // The empty deleter makes this a borrowed pointer: the environment stays the owner, and the
    // result must not be kept beyond it.
    return std::shared_ptr<TethraSetupServices>(&ctx.environmentObject<TethraSetupServices>(), [](TethraSetupServices*) {});
  } catch (const std::logic_error&) {
    // This object has an empty opener and a null log, which body() replaces with the process's
    // own.
    return std::make_shared<TethraSetupServices>();
  }
}

// Minutes are not folded into hours. 75.9 is cut to 75, which gives 75 / 60 = 1 and 75 % 60 = 15,
// so "1:15 remaining"; 3600 gives "60:00 remaining".
std::string TethraSetupView::remainingText(double seconds) {
  const auto whole = static_cast<long long>(std::trunc(seconds));
  // Even the widest long long needs 20 characters; with colon, seconds, text and terminator that
  // stays below 48, so nothing is cut off.
  char out[48];
  std::snprintf(out, sizeof out, "%lld:%02lld remaining", whole / 60, whole % 60);
  return out;
}

namespace {

// Serves both the empty-list card and the row below a filled list. Only one of the two is rendered
// at a time, so the identifier stays unique, and both open the same picker through the shared
// state.
Node tethraAddAppButton(State<bool> showAppPicker) {
  return Button([showAppPicker] { showAppPicker.set(true); }, Label("Add App", "plus.circle.fill")).accessibilityIdentifier("tethra.addApp");
}

}  // namespace

// Values read here belong to this one render. Handlers that run later go through `store` and
// `session` instead, so they act on the live data and not on what was drawn.
Node TethraSetupView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  SharedSettings* store = &settings;
  auto rootServices = SettingsServices::of(ctx);
  auto services = TethraSetupServices::of(ctx);
  // Services injected at the settings root win; a null pointer there means the process-wide
  // instance.
  TethraSessionManager* session = rootServices->tethra ? rootServices->tethra : &TethraSessionManager::shared();
  ScreenContextCapture* capture = rootServices->capture ? rootServices->capture : &ContextCaptureManager::shared();
  // A session can end by its timer and a capture can begin outside this screen. Observing both
  // draws the page again when that happens, without any tap here.
  ctx.observe(*session);
  ctx.observe(*capture);
  auto showAppPicker = ctx.state<bool>("showAppPicker", false);
  auto showStartSession = ctx.state<bool>("showStartSession", false);
  auto showBroadcastPrompt = ctx.state<bool>("showBroadcastPrompt", false);

  std::vector<Node> sections;
  sections.push_back(Section({settingsRow(
      ctx, VStack({HStack({Symbol("link.circle.fill").font(Font::title()).foregroundStyle(AppTheme::accentGradient()), Text("Tethra").font(Font::headline())}),
                   Text("Start a background recording session, then dictate from the keyboard without leaving your current app.")
                       .font(Font::subheadline())
                       .foregroundStyle(Color::secondary()),
                   Divider(),
                   Label("Going back to an app needs a program on this desktop that opens its links", "info.circle").font(Font::caption()).foregroundStyle(Color::secondary())},
                  12, "leading")
               .padding("vertical", 8))}).id("intro"));

  // This section and the start button near the end test the same flag in opposite ways, so a
  // running session can be ended but not started a second time from here.
  if (session->isSessionActive.get()) {
    std::vector<Node> status{Circle().fill(Color::named("green")).frame(12, 12),
                             Text("Session Active").font(Font::headline()).foregroundStyle(Color::named("green")), Spacer()};
    // A session without an end time shows no countdown. With one, the text is rebuilt from the
    // remaining time handed to the callback, and a missing value reads as "0:00 remaining".
    if (session->sessionEndTime.get())
      status.push_back(tethraRemainingTime(*session, [](std::optional<double> remaining) {
        return Text(remainingText(remaining.value_or(0)))
            .font(Font::subheadline())
            .foregroundStyle(Color::secondary())
            .monospacedDigit()
            .accessibilityIdentifier("tethra.remaining");
      }));
    std::vector<Node> lines{HStack(std::move(status))};
    // The dictation line exists only while recording; its length is rounded to one decimal, so
    // 3.25 s takes up one digit after the point.
    if (session->isRecording.get()) {
      char duration[32];
      std::snprintf(duration, sizeof duration, "%.1fs", session->currentDictationDuration.get());
      lines.push_back(HStack({Symbol("waveform").foregroundStyle(Color::named("red")), Text("Recording...").foregroundStyle(Color::named("red")), Spacer(),
                              Text(duration).monospacedDigit().accessibilityIdentifier("tethra.dictationDuration")})
                          .font(Font::subheadline()));
    }
    lines.push_back(Button([session] { session->endSession(); },
                           HStack({Spacer(), Label("End Session", "stop.circle.fill").foregroundStyle(Color::white(1)), Spacer()}))
                        .role("destructive")
                        .buttonStyle("borderedProminent")
                        .tint(Color::named("red"))
                        .accessibilityIdentifier("tethra.endSession"));
    sections.push_back(Section({settingsRow(ctx, VStack(std::move(lines), 12, "leading").padding("vertical", 8))}, "Current Session").id("session"));
  }

  // An option's tag is the length in seconds as decimal text, such as "900" for 15 minutes. The
  // binding below must build its text the same way, or no option would match the stored length.
  std::vector<PickerOption> durations;
  for (auto d : platform::allCases<Constants::TethraSessionDuration>())
    durations.push_back({std::to_string(platform::rawValue(d)), displayName(d), ""});
  // The getter reads the store each time, so the picker follows changes made elsewhere. The setter
  // compares the tag with each known length instead of parsing it, so a tag that matches none
  // leaves the setting as it was.
  Binding<std::string> duration([store] { return std::to_string(platform::rawValue(store->tethraSessionDuration.get())); },
                                [store](std::string tag) {
                                  for (auto d : platform::allCases<Constants::TethraSessionDuration>())
                                    if (tag == std::to_string(platform::rawValue(d))) store->tethraSessionDuration = d;
                                });
  sections.push_back(Section({settingsRow(ctx, Picker("Auto-End After", duration, std::move(durations)).accessibilityIdentifier("tethra.duration"))},
                             "Session Duration",
                             "Sessions automatically end after this duration. Choose 'Never' for manual control only.")
                         .id("duration"));

  std::vector<Node> contextRows{settingsRow(
      ctx, Toggle(HStack({Symbol("text.viewfinder").font(Font::title2()).foregroundStyle(Color::named("blue")),
                          VStack({Text("Context Capture").font(Font::body()),
                                  Text("Capture screen text for smarter formatting").font(Font::caption()).foregroundStyle(Color::secondary())},
                                 2, "leading")},
                         12),
                  ctx.binding(settings.contextCaptureEnabled))
               .tint(AppTheme::accent())
               .accessibilityIdentifier("tethra.contextCapture"))};
  // Depends on the capture alone and not on the toggle above: a capture that is still running is
  // shown even after the setting was switched off.
  if (capture->isCapturing.get())
    contextRows.push_back(settingsRow(ctx, HStack({Circle().fill(Color::named("red")).frame(8, 8),
                                                   Text("Capturing active").font(Font::subheadline()).foregroundStyle(Color::named("green")), Spacer()},
                                                  8)
                                               .accessibilityIdentifier("tethra.capturing")));
  sections.push_back(Section(std::move(contextRows), "Screen Context",
                             "When enabled, Tethra will offer to capture your screen text through a screen-text capture program, when one is installed. This helps AI understand what "
                             "you're looking at for better transcription formatting. No data is stored or sent anywhere.")
                         .id("context"));

  // A copy taken for this render. The rows, the start button's condition and the start sheet all
  // use it, so they agree with each other.
  const auto apps = settings.tethraApps.get();
  if (apps.empty()) {
    sections.push_back(Section(
        {settingsRow(ctx, VStack({Symbol("app.badge.checkmark").font(Font::largeTitle()).foregroundStyle(Color::secondary()),
                                  Text("No Apps Added").font(Font::headline()),
                                  Text("Add the apps you dictate into. Starting a session for one of them opens it again through its link, when this desktop has a program for it.")
                                      .font(Font::caption())
                                      .foregroundStyle(Color::secondary())
                                      .multilineTextAlignment("center"),
                                  tethraAddAppButton(showAppPicker)},
                                 12)
                              .maxWidthInfinity()
                              .padding("vertical", 20)
                              .accessibilityIdentifier("tethra.noApps"))},
        "Tethra Apps")
                           .id("noApps"));
  } else {
    for (const auto& [category, members] : tethraAppsByCategory(apps)) {
      std::vector<Node> rows;
      for (const auto& app : members) {
        // Copied by value because the handlers below outlive the loop and the groups it walks
        // over.
        const std::string bundleId = app.bundleId;
        // A swipe removes every stored occurrence of the app, then saves the list.
        auto swipeDelete = [store, bundleId] {
          // Starts from the list as it is at the time of the swipe, so apps added since this
          // render are kept.
          auto list = store->tethraApps.get();
          std::erase_if(list, [&](const TethraApp& a) { return a.bundleId == bundleId; });
          store->tethraApps = std::move(list);
          store->saveTethraApps();
        };
        // There are two ways to remove an app: the row's own button ends in removeTethraApp, while
        // the swipe action runs `swipeDelete` directly.
        rows.push_back(settingsRow(ctx, HStack({ctx.view(TethraAppRow{app, [store, bundleId] { store->removeTethraApp(bundleId); }})})
                                            .swipeActions("trailing", {Button("Delete", swipeDelete, "destructive").accessibilityIdentifier(
                                                                          "tethra.swipeDelete." + bundleId)})
                                            .accessibilityIdentifier("tethra.app." + bundleId)));
      }
      sections.push_back(tethraCategorySection(category, std::move(rows)).id(std::string(id(category))));
    }
    sections.push_back(Section({settingsRow(ctx, tethraAddAppButton(showAppPicker))}, "", "Drag an app to the left to remove it from the list.").id("addApp"));
  }

  // Needs at least one app, because the start sheet behind this button offers only the entries of
  // `apps`.
  if (!session->isSessionActive.get() && !apps.empty())
    sections.push_back(Section({Button([showStartSession] { showStartSession.set(true); },
                                       HStack({Spacer(),
                                               Label("Start Tethra Session", "play.circle.fill").font(Font::headline()).foregroundStyle(Color::white(1)),
                                               Spacer()}))
                                    .buttonStyle("borderedProminent")
                                    .listRowBackground(ColorView(Color::clear()))
                                    .accessibilityIdentifier("tethra.start")},
                               "", "Start a session, pick an app, then dictate from your keyboard without switching apps.")
                           .id("start"));

  // The start flow: the sheet closes at once; the task reads the broadcast need, starts, and
  // either asks for the broadcast or returns to the app by its bare, allowed scheme.
  const auto executor = ctx.runtime().executor();
  // The log and the opener are settled during the render and copied into the flow, so the task
  // does not have to reach back into `ctx`.
  SharedLogManager* log = services->log ? services->log : &SharedLogManager::shared();
  auto openURL = services->openURL ? services->openURL : returnAppOpener(settings, executor);
  auto startFlow = [=](TethraApp app) {
    // Everything is captured by value, the chosen app included, since this function returns before
    // the coroutine has finished.
    asio::co_spawn(
        executor,
        [=]() -> asio::awaitable<void> {
          // Read before the session starts, so the decision rests on the state at the user's
          // choice. With the setting on and no capture this is true and leads to the prompt; with
          // the setting off, or a capture already running, the app is opened directly.
          const bool needsBroadcast = store->contextCaptureEnabled.get() && !capture->isCapturing.get();
          std::optional<std::string> scheme;
          try {
            scheme = session->startSession(app);
          } catch (const std::exception& error) {
            // C++ does not allow co_await inside a catch handler, so the log entry is spawned as a
            // task of its own. A failed start ends here: no prompt and no return.
            asio::co_spawn(executor, log->log(std::string(kStartFailurePrefix) + error.what(), "Tethra", Level::error), asio::detached);
            co_return;
          }
          // Reached only after a successful start. The prompt receives the session and the opener,
          // so the return to the app passes to it and this task must not open anything as well.
          if (needsBroadcast) {
            showBroadcastPrompt.set(true);
            co_return;
          }
          // An app without a scheme cannot be opened from here; the session keeps running and the
          // user changes over by hand.
          if (!scheme) co_return;
          const auto url = TethraFlows::returnURL(*scheme);
          if (!url) {
            // The scheme is stored text, so it is sanitized before it enters the log. The refusal
            // stops only the return; the session stays active.
            asio::co_spawn(executor, log->log("Return app scheme refused: " + LogSanitizer::sanitize(*scheme), "Tethra", Level::warning),
                           asio::detached);
            co_return;
          }
          (void)co_await openURL(*url);
        },
        asio::detached);
    // Does not wait for the outcome, so after a failed start the user is back on this page with
    // the error in the log only.
    showStartSession.set(false);
  };

  Node content = settingsList(ctx, std::move(sections));
  content.navigationTitle("Tethra").set(prop::navigationBarTitleDisplayMode, std::string("large")).accessibilityIdentifier("tethra.setup");
  content.sheet(showAppPicker.binding(), [store, showAppPicker](Context& c) {
    return c.view(TethraAppPickerSheet{[store, showAppPicker](AppInfo entry) {
      store->addTethraApp(TethraApp::forApp(entry.id, entry.name));
      showAppPicker.set(false);
    }});
  });
  // The sheet gets its apps by value and does not close itself after a choice; `startFlow` does
  // that through the state.
  content.sheet(showStartSession.binding(), [capture, apps, startFlow](Context& c) { return c.view(TethraStartSheet{capture, apps, startFlow}); });
  // Passes on the same opener as the direct return, so both ways back to the app obey the same
  // rule about schemes.
  content.sheet(showBroadcastPrompt.binding(), [capture, session, openURL](Context& c) {
    return c.view(BroadcastPromptSheet{capture, session, openURL});
  }, {"medium"});
  return content;
}

}  // namespace orvale
