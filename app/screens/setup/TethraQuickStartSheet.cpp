/*
 * Runs the quick-start flow: choose a return app, start a session, offer screen recording if it is
 * wanted but not running, then go back to the app. The body is rebuilt from view state: the setup
 * screen shows until sessionStartedApp is set, then the recording step or the success panel.
 * Actions that take time raise a numbered request, and a task keyed by that number does the work.
 * Session, URL and log calls go through QuickStartServices, taken from the environment or else
 * built once over the shared singletons. An app must be selected before a start request has any
 * effect.
 */
#include "app/screens/setup/TethraQuickStartSheet.h"

#include "app/persistence/SharedSettings.h"
#include "app/powermodes/execution/BroadcastPickerView.h"
#include "app/powermodes/execution/ContextCaptureManager.h"
#include "app/screens/setup/BroadcastPromptSheet.h"
#include "app/tethra/TethraAppSchemes.h"
#include "app/tethra/TethraSessionManager.h"
#include "app/tethra/quickstart/ReturnAppCatalogue.h"
#include "app/screens/setup/TethraAppPickerForQuickStart.h"
#include "app/powermodes/execution/ScreenContextCapture.h"
#include "core/Constants.h"
#include "core/models/AppInfo.h"
#include "core/services/SharedLogManager.h"
#include "core/ui/AppIcon.h"
#include "core/ui/AppTheme.h"
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"
#include "platform/text/Text.h"
#include "platform/desktop/URLOpener.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/Haptics.h"

#include <stdexcept>

namespace orvale {

using namespace ui;
using LogLevel = LogEntry::LogLevel;

// An absent value counts as 900, which no branch matches, so the initial "15 minutes" stands. A
// stored 0 is a real choice and not a missing one: it reads "Never (manual)", while 300 gives "5
// minutes" and 3600 gives "1 hour".
std::string sessionDurationLabel(std::optional<std::int64_t> stored) {
  const std::int64_t value = stored.value_or(900);
  std::string text = "15 minutes";
  if (value == 300) text = "5 minutes";
  else if (value == 3600) text = "1 hour";
  else if (value == 0) text = "Never (manual)";
  return "Session duration: " + text;
}

// Wires the callbacks to the app's shared objects. The settings are kept by address in the
// opener's scheme callback, so they must outlive the returned services and any copy of canOpenURL
// or openURL taken from them.
std::shared_ptr<QuickStartServices> QuickStartServices::standard(SharedSettings& settings) {
  auto s = std::make_shared<QuickStartServices>();
  s->startSession = [](const TethraApp& app) { TethraSessionManager::shared().startSession(app); };
  s->lastUsedApp = [] { return TethraSessionManager::shared().lastUsedApp(); };
  // The suite is opened on each call, so the value is read when the label is built and not when
  // the services are. A standard exception becomes nullopt, and the label then shows its default
  // instead of the error breaking the build of the sheet.
  s->sessionDuration = []() -> std::optional<std::int64_t> {
    try {
      auto suite = platform::UserDefaults::suite(platform::ContainerPaths::shared(), Constants::appGroupIdentifier);
      return suite.integerForKey(std::string(Constants::Keys::tethraSessionDuration));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  s->capture = &ContextCaptureManager::shared();
  s->broadcastPrompt = [](ui::Context& c) { return c.view(BroadcastPromptSheet{}); };
  platform::URLOpener::Options options;
  // The opener needs some container even when the app group's one cannot be had, so that failure
  // falls back to the temporary directory.
  try {
    options.container = platform::ContainerPaths::shared().appGroupContainer(Constants::appGroupIdentifier);
  } catch (const std::exception&) {
    options.container = platform::ContainerPaths::shared().temporary();
  }
  SharedSettings* store = &settings;
  // The saved apps' schemes as they are opened (trimmed, decoded), with the known apps'.
  options.allowedSchemes = [store] {
    // Being a callback, this reads the saved apps when it is called, so an app added in the picker
    // after the opener was built is included. The loop changes a local copy: the rewritten schemes
    // serve this list only and the stored apps keep theirs. An app without a resolvable scheme
    // passes through as it is.
    auto saved = store->tethraApps.get();
    for (auto& app : saved)
      if (auto scheme = app.resolvedURLScheme()) app.urlScheme = returnURLText(*scheme);
    return returnAppSchemes(saved);
  };
  // Both callbacks share one opener and each holds a reference to it, so it lives as long as
  // either of them, even where a copy of a callback outlasts the services object.
  auto opener = std::make_shared<platform::URLOpener>(platform::MainLoop::executor(), std::move(options));
  s->canOpenURL = [opener](std::string url) { return opener->canOpenURL(std::move(url)); };
  s->openURL = [opener](std::string url) { return opener->open(std::move(url)); };
  s->log = [](std::string m, LogLevel l) { SharedLogManager::logDetached(std::move(m), "Tethra", l); };
  return s;
}

namespace {

// Lets a presenter supply its own services through the environment. The lookup reports a missing
// object with std::logic_error, which here selects the standard set and is not an error.
std::shared_ptr<QuickStartServices> servicesOf(Context& ctx, SharedSettings& settings) {
  try {
    auto& s = ctx.environmentObject<QuickStartServices>();
    // The environment owns this object, so the pointer gets a deleter that does nothing; the
    // default one would destroy it while still in use. A closure holding this pointer therefore
    // does not extend the object's life.
    return std::shared_ptr<QuickStartServices>(&s, [](QuickStartServices*) {});
  } catch (const std::logic_error&) {
    // Built on the first call that finds no services in the environment and then reused, so a
    // rebuild of the body does not create a new opener each time. It keeps the settings passed on
    // that first call.
    static auto standard = QuickStartServices::standard(settings);
    return standard;
  }
}

Color brandColor() { return AppTheme::accent(); }
Node brandFill(Node n) { return n.fill(AppTheme::accentGradient()); }

// The tile of an app on a card: its catalogue icon, its symbol or its first letter.
Node appTile(const std::optional<TethraApp>& app, double size) {
  // One branch fills the mark. The missing app is tested first because the later branches
  // dereference the optional. The last branch turns a name such as "notes" into "N".
  Node mark;
  if (!app) mark = Symbol("questionmark").font(Font::title2()).foregroundStyle(Color::secondary());
  else if (auto info = AppInfo::app(app->bundleId))
    mark = ui::view(AppIcon::make(*info, ProviderIcon::IconSize::large, ProviderIcon::IconStyle::filled, false));
  else if (app->iconName) mark = Symbol(*app->iconName).font(Font::title2()).foregroundStyle(brandColor());
  else
    mark = Text(platform::text::uppercased(platform::text::prefix(app->name, 1)))
               .font(Font::title2().weighted("bold"))
               .foregroundStyle(brandColor());
  return ZStack({RoundedRectangle(12).fill(app ? brandColor().opacity(0.15) : Color::secondary().opacity(0.1)).frame(size, size),
                 std::move(mark)});
}

Node chipIcon(const TethraApp& app) {
  if (auto info = AppInfo::app(app.bundleId))
    return ui::view(AppIcon::make(*info, ProviderIcon::IconSize::medium, ProviderIcon::IconStyle::filled, false));
  // The colour is applied after the choice, in the return below, so the symbol and the letter get
  // the same one.
  Node mark = app.iconName ? Symbol(*app.iconName).font(Font::body())
                           : Text(platform::text::uppercased(platform::text::prefix(app.name, 1)))
                                 .font(Font::subheadline().weighted("bold"));
  return ZStack({Circle().fill(Color::secondary().opacity(0.1)).frame(44, 44), mark.foregroundStyle(Color::secondary())});
}

}  // namespace

Node TethraQuickStartSheet::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  auto services = servicesOf(ctx, settings);
  ScreenContextCapture* capture = services->capture ? services->capture : &ContextCaptureManager::shared();
  // The setup screen is drawn from these three values, and the capture flag also feeds the
  // onChange handler below. Without an observation, a change made elsewhere would not cause a
  // rebuild, and the cards or the automatic start would lag behind.
  ctx.observe(*capture);
  ctx.observe(settings.tethraApps);
  ctx.observe(settings.contextCaptureEnabled);

  // These are handles to state that outlives a single build. Closures capture the handles by value
  // and read them when they run, so a task that has slept sees the current value and not the one
  // from the build that created it.
  auto selectedApp = ctx.state<std::optional<TethraApp>>("selectedApp");
  auto showingAppPicker = ctx.state<bool>("showingAppPicker", false);
  auto isStartingSession = ctx.state<bool>("isStartingSession", false);
  auto errorMessage = ctx.state<std::optional<std::string>>("errorMessage");
  auto sessionStartedApp = ctx.state<std::optional<TethraApp>>("sessionStartedApp");
  auto showBroadcastPrompt = ctx.state<bool>("showBroadcastPrompt", false);
  auto returnError = ctx.state<std::optional<std::string>>("returnError");
  // Requests for the view tasks below: each number asks for one run.
  auto startRequest = ctx.state<int>("startRequest", 0);
  auto returnRequest = ctx.state<int>("returnRequest", 0);
  auto captureStart = ctx.state<int>("captureStart", 0);
  auto broadcastClose = ctx.state<int>("broadcastClose", 0);
  auto needsScreenRecording = ctx.state<bool>("needsScreenRecording", false);
  auto returnFlags = ctx.state<std::shared_ptr<ReturnContext>>("returnFlags", std::make_shared<ReturnContext>());

  const auto dismiss = ctx.environment().dismiss;
  SharedSettings* store = &settings;
  const auto preselected = preselectedApp;
  const auto sessionStarted = onSessionStarted;
  platform::Clock* clock = &ctx.clock();

  // The context kept in state is copied on each build and its callbacks are filled in again, so
  // the return functions work with this build's dismiss and services. Anything else it holds comes
  // over from the stored context, which is why it is kept in state instead of being created here.
  ReturnContext returns = *returnFlags.get();
  returns.returnError = [returnError] { return returnError.get(); };
  returns.setReturnError = [returnError](std::optional<std::string> e) { returnError.set(std::move(e)); };
  returns.dismiss = dismiss;
  returns.canOpenURL = services->canOpenURL;
  returns.openURL = services->openURL;
  returns.log = services->log;

  // Starting: the screen-recording decision is taken at the tap.
  auto startSession = [selectedApp, isStartingSession, errorMessage, needsScreenRecording, startRequest, store, capture] {
    // The button is disabled without a selection, but the captureStart task also calls this
    // closure, so the check is made here too.
    if (!selectedApp.get()) return;
    isStartingSession.set(true);
    // Clears the message of an earlier failed attempt, so it does not stay on screen during the
    // new one.
    errorMessage.set(std::nullopt);
    haptics::impact("medium");
    // True only when screen context is switched on and nothing is being captured yet. It is stored
    // because the start task reads it after the session has begun, when the capture state may
    // already differ from that at the tap.
    needsScreenRecording.set(store->contextCaptureEnabled.get() && !capture->isCapturing.get());
    // The number is part of the task's identity, so raising it from 0 to 1 turns "start-0" into
    // "start-1" and the new task runs. Setting a flag that is already true would not bring about a
    // second run.
    startRequest.set(startRequest.get() + 1);
  };

  Node root;
  // Nothing in this sheet clears sessionStartedApp, so once a session has started the setup screen
  // does not come back while this state lives. The flag showBroadcastPrompt then chooses between
  // the two later screens.
  const bool started = sessionStartedApp->has_value();
  if (!started) {
    // ---- setup ----
    const auto& saved = settings.tethraApps.get();
    std::vector<Node> returnSection{Text("Return to").font(Font::subheadline().weighted("medium")).foregroundStyle(Color::secondary())};
    auto openPicker = [showingAppPicker] { showingAppPicker.set(true); };
    auto card = [](Node tile, Node text, std::string chevron) {
      return HStack({std::move(tile), std::move(text), Spacer(), Symbol(std::move(chevron)).foregroundStyle(Color::secondary())})
          .padding(12)
          .background(RoundedRectangle(16).fill(Color::primary().opacity(0.05)));
    };
    if (saved.empty()) {
      returnSection.push_back(
          Button(openPicker,
                 card(ZStack({RoundedRectangle(12).fill(Color::secondary().opacity(0.1)).frame(50, 50),
                              Symbol("plus").font(Font::title2()).foregroundStyle(Color::secondary())}),
                      VStack({Text("Select an app").font(Font::headline()),
                              Text("Choose where to return after session starts").font(Font::caption()).foregroundStyle(Color::secondary())},
                             2, "leading"),
                      "chevron.right"))
              .buttonStyle("plain")
              .accessibilityIdentifier("selectAppCard"));
    } else {
      std::vector<Node> info;
      if (const auto& app = selectedApp.get()) {
        info.push_back(Text(app->name).font(Font::headline()));
        // The same resolved scheme is later handed to onSessionStarted, so this hint tells the
        // user in advance whether there is a scheme to return by.
        if (app->resolvedURLScheme())
          info.push_back(Text("Will auto-return").font(Font::caption()).foregroundStyle(Color::named("green")));
        else
          info.push_back(Text("Manual return (no URL scheme)").font(Font::caption()).foregroundStyle(Color::named("orange")));
      } else {
        info.push_back(Text("Select an app").font(Font::headline()));
      }
      std::vector<Node> column{Button(openPicker, card(appTile(selectedApp.get(), 50), VStack(std::move(info), 2, "leading"),
                                                       "chevron.up.chevron.down"))
                                   .buttonStyle("plain")
                                   .accessibilityIdentifier("selectedAppCard")};
      // With a single saved app there is normally nothing to switch to, so the row of chips starts
      // at two.
      if (saved.size() >= 2) {
        std::vector<Node> chips;
        for (const auto& app : saved) {
          // Counts the chips made and not the apps visited, so the skipped selection does not use
          // up a place. With A to E saved and B selected, the row shows A, C, D and E; with A to F
          // saved, F is left out.
          if (chips.size() == 4) break;
          if (selectedApp.get() && selectedApp.get()->bundleId == app.bundleId) continue;
          // The app is captured by value because the tap comes after this loop, when the loop's
          // reference can no longer be relied on.
          chips.push_back(Button([selectedApp, app] { selectedApp.set(app); },
                                 VStack({chipIcon(app), Text(app.name).font(Font::caption2()).foregroundStyle(Color::secondary()).lineLimit(1)}, 6)
                                     .frame(60, std::nullopt))
                              .buttonStyle("plain")
                              .accessibilityIdentifier("chip." + app.bundleId));
        }
        column.push_back(ScrollView(HStack(std::move(chips), 10).padding("horizontal", 4), "horizontal")
                             .set(prop::showsIndicators, false));
      }
      column.push_back(Button(openPicker, Label("Add Another App", "plus.circle"))
                           .font(Font::subheadline())
                           .foregroundStyle(brandColor())
                           .padding("top", 4));
      returnSection.push_back(VStack(std::move(column), 8));
    }

    Node screenCard;
    // A running capture comes first, even when the setting is off. After that the setting decides:
    // off offers to enable it, on offers to start the recording.
    if (capture->isCapturing.get()) {
      screenCard = HStack({Symbol("text.viewfinder").foregroundStyle(Color::named("green")),
                           VStack({HStack({Text("Screen Context").font(Font::subheadline()),
                                           Text("Active").font(Font::caption2().weighted("medium")).foregroundStyle(Color::white(1))
                                               .padding("horizontal", 6).padding("vertical", 2)
                                               .background(Capsule().fill(Color::named("green")))},
                                          4),
                                   Text("AI will use screen text for smarter predictions").font(Font::caption()).foregroundStyle(Color::secondary())},
                                  2, "leading"),
                           Spacer()})
                       .padding(12)
                       .background(RoundedRectangle(12).fill(Color::named("green").opacity(0.1)));
    } else if (!settings.contextCaptureEnabled.get()) {
      screenCard = HStack({ZStack({Circle().fill(Color::named("orange").opacity(0.15)).frame(50, 50),
                                   Symbol("text.viewfinder").font(Font::title2()).foregroundStyle(Color::named("orange"))}),
                           VStack({Text("Screen Context").font(Font::subheadline().weighted("medium")),
                                   Text("Enable for smarter AI predictions").font(Font::caption()).foregroundStyle(Color::secondary())},
                                  2, "leading"),
                           Spacer(),
                           Button([store] {
                             haptics::impact("light");
                             // Only the setting changes here. Since it is observed, the next build
                             // replaces this card with the broadcast picker, and the recording
                             // itself is a separate step for the user.
                             store->contextCaptureEnabled = true;
                           },
                                  Text("Enable").font(Font::caption().weighted("semibold")).foregroundStyle(Color::white(1))
                                      .padding("horizontal", 14).padding("vertical", 8)
                                      .background(Capsule().fill(Color::named("orange"))))
                               .buttonStyle("plain")})
                       .padding(12)
                       .background(RoundedRectangle(12).fill(Color::named("orange").opacity(0.1)));
    } else {
      // Nothing is started from here directly: the card hands the extension's bundle identifier to
      // the picker. The sheet learns the outcome only from capture->isCapturing, through the
      // onChange handler below.
      screenCard = ui::view(TappableBroadcastPicker{
                               std::string(kBroadcastExtensionBundleId), [](Context&) {
                                 return HStack({ZStack({Circle().fill(Color::named("blue").opacity(0.15)).frame(50, 50),
                                                        Symbol("record.circle").font(Font::title2()).foregroundStyle(Color::named("blue"))}),
                                                VStack({Text("Start Screen Recording").font(Font::subheadline().weighted("medium")),
                                                        Text("Click here to enable screen context").font(Font::caption()).foregroundStyle(Color::secondary())},
                                                       2, "leading"),
                                                Spacer()});
                               },
                               nullptr})
                       .padding(12)
                       .background(RoundedRectangle(12).fill(Color::named("blue").opacity(0.1)))
                       .stroke(Color::named("blue").opacity(0.3), 1);
    }

    std::vector<Node> setup{
        VStack({ZStack({brandFill(Circle().opacity(0.15)).frame(80, 80), Symbol("link.circle.fill").font(Font::system(40)).foregroundStyle(AppTheme::accentGradient())}),
                Text("Dictate without leaving your app").font(Font::headline()),
                Text("Start a session, then use the keyboard mic button to dictate inline.").font(Font::subheadline())
                    .foregroundStyle(Color::secondary()).multilineTextAlignment("center"),
                HStack({Symbol("lock.shield.fill").foregroundStyle(Color::named("green")),
                        Text("Nothing is recorded until you press the mic button").font(Font::caption()).foregroundStyle(Color::secondary())},
                       6)
                    .padding("top", 4)},
               12),
        VStack(std::move(returnSection), 12, "leading").maxWidthInfinity("leading"),
        HStack({Symbol("clock").foregroundStyle(Color::secondary()),
                Text(sessionDurationLabel(services->sessionDuration ? services->sessionDuration() : std::nullopt))
                    .font(Font::subheadline()).foregroundStyle(Color::secondary())})
            .padding("horizontal", 4),
        std::move(screenCard)};
    // Set only by a failed start. The setup screen stays up in that case, so the message appears
    // above the button that tries again.
    if (const auto& e = errorMessage.get())
      setup.push_back(Text(*e).font(Font::caption()).foregroundStyle(Color::named("red")).multilineTextAlignment("center"));
    setup.push_back(Spacer());
    const bool hasApp = selectedApp->has_value();
    Node startLabel = isStartingSession.get()
                          ? HStack({ProgressView().tint(Color::white(1)).scaleEffect(0.8), Text("Starting...").fontWeight("semibold")})
                          : HStack({Symbol("play.fill"), Text("Start Session").fontWeight("semibold")});
    Gradient grey{{Color::named("gray"), Color::named("gray").opacity(0.8)}, "topLeading", "bottomTrailing"};
    // Disabled without an app, and also while a start is pending, so that a second tap cannot
    // raise startRequest again before the task has cleared isStartingSession.
    setup.push_back(Button(startSession, startLabel.foregroundStyle(Color::white(1)).maxWidthInfinity().padding("vertical", 16)
                                             .background(ui::LinearGradient(hasApp ? AppTheme::accentGradient() : grey))
                                             .cornerRadius(16))
                        .buttonStyle("plain")
                        .disabled(!hasApp || isStartingSession.get())
                        .accessibilityIdentifier("startSession"));
    // Only the setup screen has a Cancel button. The session is already running on the later
    // screens, and closing the sheet there would not undo it.
    root = VStack(std::move(setup), 24)
               .navigationTitle("Start Tethra")
               .toolbar("cancellationAction", Button("Cancel", [dismiss] { dismiss(); }));
  } else if (showBroadcastPrompt.get()) {
    // ---- screen-recording step ----
    root = VStack({Spacer(),
                   ZStack({Circle().fill(Color::named("blue").opacity(0.15)).frame(100, 100),
                           Symbol("record.circle").font(Font::system(50)).foregroundStyle(Color::named("blue"))}),
                   VStack({Text("Start Screen Recording").font(Font::title2().weighted("bold")),
                           Text("Enable screen capture to get smarter AI predictions based on what's on your screen")
                               .font(Font::subheadline()).foregroundStyle(Color::secondary()).multilineTextAlignment("center")},
                          8),
                   Button("Skip and Continue", [showBroadcastPrompt] { showBroadcastPrompt.set(false); })
                       .font(Font::subheadline()).foregroundStyle(Color::secondary()),
                   Spacer()},
                  32)
               .navigationTitle("Tethra Ready");
    // Copied so that the sheet's builder does not depend on the services object. An empty builder
    // gives a plain titled text in its place.
    ui::Builder prompt = services->broadcastPrompt;
    root.sheet(showBroadcastPrompt.binding(),
               [prompt](Context& c) { return prompt ? prompt(c) : Text("Screen Recording").navigationTitle("Screen Recording"); },
               {"medium"});
  } else {
    // ---- success panel ----
    const TethraApp app = *sessionStartedApp.get();
    // A return error replaces the progress line with the message and a manual way out. The text
    // comes through setReturnError in the context built above, so a failure inside the return
    // functions shows here on the next build.
    Node status = returnError.get()
                      ? VStack({HStack({Symbol("exclamationmark.triangle.fill").foregroundStyle(Color::named("orange")),
                                        Text(*returnError.get()).font(Font::caption()).foregroundStyle(Color::secondary())})
                                    .padding("horizontal", 16).padding("vertical", 12)
                                    .background(RoundedRectangle(12).fill(Color::named("orange").opacity(0.1))),
                                Button("Switch apps manually", [dismiss] { dismiss(); })
                                    .font(Font::subheadline()).foregroundStyle(Color::secondary())},
                               12)
                      : HStack({ProgressView().scaleEffect(0.8),
                                Text("Returning to " + app.name + "...").font(Font::subheadline()).foregroundStyle(Color::secondary())},
                               8);
    root = VStack({Spacer(),
                   ZStack({Circle().fill(Color::named("green").opacity(0.15)).frame(100, 100),
                           Symbol("checkmark.circle.fill").font(Font::system(60)).foregroundStyle(Color::named("green"))}),
                   VStack({Text("Tethra Active").font(Font::title2().weighted("bold")),
                           Text("Use the keyboard mic button to dictate inline").font(Font::subheadline())
                               .foregroundStyle(Color::secondary()).multilineTextAlignment("center")},
                          8),
                   std::move(status), Spacer()},
                  32)
               .navigationTitle("Tethra Ready")
               // Each time the panel comes into view: the automatic return a moment later.
               .task([clock, app, returns]() -> boost::asio::awaitable<void> {
                 // The pause leaves the success panel visible for a moment before the app is
                 // switched.
                 co_await clock->sleepFor(platform::seconds(kAutoReturnDelaySeconds));
                 co_await autoReturnToApp(app, returns);
               });
  }

  // Applied after the branches so that the three screens share the same padding, background and
  // title style. The result is not assigned: the calls are relied on to change root itself.
  root.padding("vertical", 24).padding("horizontal", 20)
      .background(ColorView(Color::white(ctx.colorScheme() == ColorScheme::dark ? 0.1 : 0.95)))
      .set(prop::navigationBarTitleDisplayMode, std::string("inline"));

  // The handlers and request tasks below hang on the stack and not on root, whose content differs
  // from screen to screen. A request raised on one screen can thus be carried out after the next
  // has replaced it, as when a start moves from setup to the success panel.
  Node sheet = NavigationStack(std::move(root));
  sheet.onAppear([selectedApp, preselected, services, store] {
    // An existing choice is kept, so appearing again does not undo what the user picked. Otherwise
    // the preselected app wins, then the last used one, then the first saved one; with none of
    // these the selection stays empty and Start is disabled.
    if (selectedApp.get()) return;
    if (preselected) selectedApp.set(preselected);
    else if (auto last = services->lastUsedApp ? services->lastUsedApp() : std::nullopt) selectedApp.set(last);
    else if (!store->tethraApps.get().empty()) selectedApp.set(store->tethraApps.get().front());
  });

  sheet.onChange<bool>(capture->isCapturing.get(), [store, selectedApp, sessionStartedApp, showBroadcastPrompt, captureStart,
                                                   broadcastClose](const bool&, const bool& capturing) {
    // Only the change to capturing matters; when a capture ends, no request is raised.
    if (!capturing) return;
    // Recording begun from the setup screen counts as the wish to start, provided the setting is
    // on and an app is chosen. The start is requested and not run here, because it waits for a
    // delay first.
    if (store->contextCaptureEnabled.get() && selectedApp.get() && !sessionStartedApp.get())
      captureStart.set(captureStart.get() + 1);
    // Recording begun during the recording step completes that step, so the prompt is to be
    // closed. During setup the prompt is not showing and this does nothing.
    if (showBroadcastPrompt.get()) broadcastClose.set(broadcastClose.get() + 1);
  });

  // The start itself, asked for by startSession().
  sheet.task("start-" + std::to_string(startRequest.get()),
            [n = startRequest.get(), services, selectedApp, isStartingSession, errorMessage, sessionStartedApp,
             showBroadcastPrompt, needsScreenRecording, returnRequest, sessionStarted]() -> boost::asio::awaitable<void> {
              // The counter starts at 0, so the task that runs when the sheet first appears has no
              // request to serve and must end at once. The three tasks below follow the same rule.
              if (n == 0) co_return;
              // Read once into a local, so the app that is started, recorded and reported is the
              // same one even if the selection changes meanwhile.
              const auto app = selectedApp.get();
              if (!app) co_return;
              std::optional<std::string> failure;
              try {
                services->startSession(*app);
              } catch (const std::exception& e) {
                // Only the text is kept, so that the steps after the try block can clear the
                // progress state for both outcomes before they part.
                failure = e.what();
              }
              // Cleared on success and on failure alike; if it stayed set after a failure, the
              // Start button would remain disabled and the user could not try again.
              isStartingSession.set(false);
              if (failure) {
                errorMessage.set(failure);
                haptics::notification("error");
                co_return;
              }
              haptics::notification("success");
              // Must come before returnRequest is raised: the return task stops at once when
              // sessionStartedApp is empty, and that request would be lost.
              sessionStartedApp.set(app);
              // Told once per successful start, before any return is requested. The argument is an
              // empty optional when the app has no resolvable scheme.
              if (sessionStarted) sessionStarted(app->resolvedURLScheme());
              // If recording is still wanted, the return waits for the recording step, which ends
              // by skipping or by capture starting. Otherwise it is requested at once:
              // returnRequest goes from 0 to 1 and the "return-1" task runs.
              if (needsScreenRecording.get()) showBroadcastPrompt.set(true);
              else returnRequest.set(returnRequest.get() + 1);
            });
  sheet.task("return-" + std::to_string(returnRequest.get()),
            [n = returnRequest.get(), sessionStartedApp, returns]() -> boost::asio::awaitable<void> {
              // Checks the app as well as the number, because the next line dereferences it.
              if (n == 0 || !sessionStartedApp.get()) co_return;
              co_await returnToApp(*sessionStartedApp.get(), returns);
            });
  sheet.task("captureStart-" + std::to_string(captureStart.get()),
            [n = captureStart.get(), clock, isStartingSession, sessionStartedApp, startSession]() -> boost::asio::awaitable<void> {
              if (n == 0) co_return;
              co_await clock->sleepFor(platform::seconds(kCaptureDelaySeconds));
              // Checked again after the delay, since the user may have tapped Start in the
              // meantime; without this a second session start would follow. As capture is normally
              // running by now, startSession() sets needsScreenRecording to false and the flow
              // goes on to the return.
              if (!isStartingSession.get() && !sessionStartedApp.get()) startSession();
            });
  sheet.task("broadcastClose-" + std::to_string(broadcastClose.get()),
            [n = broadcastClose.get(), clock, showBroadcastPrompt, sessionStartedApp, returnRequest]() -> boost::asio::awaitable<void> {
              if (n == 0) co_return;
              co_await clock->sleepFor(platform::seconds(kCaptureDelaySeconds));
              // Lowering the flag removes the recording step and brings up the success panel, so
              // the user does not come back to a prompt that is already answered.
              showBroadcastPrompt.set(false);
              if (sessionStartedApp.get()) returnRequest.set(returnRequest.get() + 1);
            });

  sheet.sheet(showingAppPicker.binding(),
             [store, selectedApp, showingAppPicker](Context& c) {
               // The picker gets the saved apps as they are when it is built and changes nothing
               // itself; saving, selecting and closing happen in this callback.
               return c.view(TethraAppPickerForQuickStart{store->tethraApps.get(), [store, selectedApp, showingAppPicker](TethraApp app) {
                 // An app that is already saved is not added again, so picking it twice leaves one
                 // entry. It still becomes the selection below.
                 if (!store->containsTethraApp(app.bundleId)) store->addTethraApp(app);
                 selectedApp.set(app);
                 // Closing comes last, so the setup screen reappears with the new app saved and
                 // selected.
                 showingAppPicker.set(false);
               }});
             },
             {"large"});
  return sheet;
}

}  // namespace orvale
