/*
 * Builds the recording page and carries out what its controls ask for. The page is rebuilt from a
 * session kept as view state, and its buttons reach that session through weak pointers. The
 * session starts the orchestrator's work as detached coroutines and learns of the results by
 * listening to the orchestrator's state, not from the calls themselves. A change of state, as
 * opposed to an advancing duration, drives the Live Activity, the statistics timer, the haptics,
 * the save and the result sheet. Configuration must come before a take, because it supplies the
 * recorder that the statistics are read from.
 */
#include "app/screens/meetings/MeetingRecordingView.h"

#include "app/meetings/BackgroundMeetingTranscriptionManager.h"
#include "app/meetings/MeetingLockScreenPresenceManager.h"
#include "app/screens/meetings/MeetingResultView.h"
#include "app/screens/meetings/MeetingSettingsSheet.h"
#include "app/meetings/MeetingsAppServices.h"
#include "app/persistence/SharedSettings.h"
#include "core/services/meetings/MeetingAudioRecorderImpl.h"
#include "core/services/meetings/MeetingRecordingOrchestrator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "platform/Timer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace orvale {

namespace asio = boost::asio;
using namespace ui;
using Level = LogEntry::LogLevel;

// The swing scales with the level, so silence gives a still row: at level 0 each value is 0 and is
// raised to 0.05. At level 0.5 and t = 0, bar 3 is 0.5 + sin(1.5) · 0.15, about 0.65. At level 1 a
// crest would reach 1.3 and is cut to 1.
std::array<double, MeetingRecordingView::kMeterBars> MeetingRecordingView::levelBarValues(double level, double t) {
  std::array<double, kMeterBars> values{};
  for (std::size_t i = 0; i < kMeterBars; ++i) {
    // Neighbouring bars are 0.5 rad apart, so 20 bars span 9.5 rad, about one and a half waves.
    // The term 2 t moves the wave by one full period in about 3.14 s.
    const double v = level + std::sin(0.5 * static_cast<double>(i) + 2 * t) * 0.3 * level;
    values[i] = std::clamp(v, 0.05, 1.0);
  }
  return values;
}

namespace {

// The case of a state, and for a recording its paused flag: what the screen acts on.
struct MeetingStateKey {
  std::size_t index = 0;
  bool paused = false;
  bool operator==(const MeetingStateKey&) const = default;
};
// Recording at 5 s and at 6 s give the same key, while pausing changes it. For any other state the
// pointer is null and the flag is false, so progress within a state, such as transcribing part 0
// or 1 of 2, does not change the key either.
MeetingStateKey meetingStateKey(const MeetingRecordingState& s) {
  const auto* recording = s.get<meetingstate::Recording>();
  return {s.value().index(), recording && recording->isPaused};
}

// One shown instance of the screen: its orchestrator, its view state and its actions.
class MeetingRecordingSession final : public platform::ObservableObject,
                                      public std::enable_shared_from_this<MeetingRecordingSession> {
public:
  // The initialisers depend on the order in which the members are declared: the orchestrator is
  // made from the stored services, and the first key is read from that orchestrator. Seeding the
  // key here means the first notification is compared with the real starting state.
  MeetingRecordingSession(MeetingsAppServices services, asio::any_io_executor executor, platform::Clock& clock)
      : services_(std::move(services)), executor_(std::move(executor)), clock_(clock),
        orchestrator_(services_.makeOrchestrator()), lastState_(meetingStateKey(orchestrator_->state.get())) {}

  platform::Published<bool> showingSettings{this, false};
  platform::Published<bool> showingResult{this, false};
  // While this is set the main button is disabled, and the status line shows it ahead of any
  // state.
  platform::Published<std::optional<std::string>> configurationError{this, std::nullopt};
  // The chosen service cannot tell speakers apart: what the meeting lacks and what would help.
  platform::Published<std::optional<std::string>> speakersNotice{this, std::nullopt};
  // A start that failed: shown in red until the next tap of the main button.
  platform::Published<std::optional<std::string>> startError{this, std::nullopt};
  platform::Published<double> recordingFileSizeMB{this, 0.0};
  platform::Published<std::int64_t> recordingWriteErrors{this, 0};

  MeetingRecordingOrchestrator& orchestrator() const { return *orchestrator_; }
  const std::shared_ptr<MeetingRecordingOrchestrator>& sharedOrchestrator() const { return orchestrator_; }
  // Does nothing until the body assigns the environment's action, which it does on each build.
  std::function<void()> dismiss = [] {};

  // Follows the orchestrator's state from the first appearance on (not its initial value).
  void follow() {
    // Later appearances return here and keep the connection made by the first. This cannot move
    // into the constructor, because a weak pointer to the session exists only once a shared
    // pointer owns it.
    if (following_) return;
    following_ = true;
    std::weak_ptr<MeetingRecordingSession> weak = weak_from_this();
    stateConnection_ = orchestrator_->state.didChange().connect([weak](const MeetingRecordingState& s) {
      if (auto self = weak.lock()) self->stateChanged(s);
    });
  }

  // Following comes before the check on the state, so the session is connected even if the page
  // first appears during a take.
  void onAppear(SharedSettings& settings) {
    follow();
    // A take in progress keeps its recorder and service.
    const auto& s = orchestrator_->state.get();
    if (!(s.is<meetingstate::Idle>() || s.is<meetingstate::Complete>() || s.is<meetingstate::Error>())) return;
    configure(settings);
  }

  void configure(SharedSettings& settings) {
    auto outcome = services_.chooser->configure(*orchestrator_, settings);
    // If the recorder is of another class the cast gives null, and the timer's ticks then read
    // nothing.
    if (outcome.choice) {
      // The statistics come from the recorder the orchestrator was given.
      audioRecorder_ = std::dynamic_pointer_cast<MeetingAudioRecorderImpl>(outcome.choice->recorder);
      // Clearing the error is what enables the main button again after an earlier configuration
      // failed.
      configurationError = std::nullopt;
    } else {
      configurationError = std::move(outcome.error);
    }
    speakersNotice = std::move(outcome.notice);
  }

  // Only the statistics timer stops here. The state connection remains for as long as the session
  // does.
  void onDisappear() { stopStatsTimer(); }

  // ---- actions ----

  // The tasks hold the orchestrator, not the screen: a screen that closes stops following it.
  void mainButton() {
    HapticManager::mediumTap();
    if (startError.get()) startError = std::nullopt;
    std::weak_ptr<MeetingRecordingSession> weak = weak_from_this();
    auto orchestrator = orchestrator_;
    auto log = services_.log;
    // The branch is chosen inside the task, by the state at the time it runs. Stopping,
    // transcribing, saving and complete match no branch, so a tap does nothing in them.
    spawn([weak, orchestrator, log]() -> asio::awaitable<void> {
      auto& o = *orchestrator;
      const auto& s = o.state.get();
      // A paused take also counts as recording, so the button stops it without resuming first.
      if (s.isRecording()) {
        co_await o.stopRecording();
      } else if (s.is<meetingstate::Idle>()) {
        std::optional<std::string> failure;
        try {
          co_await o.startRecording(std::nullopt);
        } catch (const std::exception& e) {
          failure = e.what();
        }
        if (failure) {
          // Logged through a captured function, so the entry is written even if the screen has
          // closed. Only the red line needs the session.
          log("Failed to start meeting recording: " + *failure, MeetingRecordingView::kLogCategory, Level::error);
          if (auto self = weak.lock()) self->startError = *failure;
        }
      } else if (s.is<meetingstate::Error>()) {
        // A tap on an error only returns to idle; recording begins with the next tap.
        o.reset();
      }
    });
  }

  void pauseButton() {
    auto orchestrator = orchestrator_;
    // Nothing is written back to the screen, so the task needs the orchestrator alone.
    spawn([orchestrator]() -> asio::awaitable<void> { co_await orchestrator->togglePause(); });
    HapticManager::selection();
  }

  // Cancels only a running take: a stopped meeting keeps its audio for a retry.
  void cancel() {
    if (orchestrator_->isRecording()) {
      auto orchestrator = orchestrator_;
      spawn([orchestrator]() -> asio::awaitable<void> { co_await orchestrator->cancelRecording(false); });
    }
    // Closes at once, without waiting for the cancellation, which runs on with its own hold on the
    // orchestrator.
    dismiss();
  }

  void background() {
    // The identifier is what the manager files the work under, so without one there is nothing to
    // hand over and the screen stays open.
    const auto id = orchestrator_->currentMeetingId();
    if (!id) {
      log("Cannot continue in background: no meeting ID", Level::error);
      return;
    }
    HapticManager::lightTap();
    log("Continuing transcription in background for meeting: " + id->uuidString());
    auto& manager = services_.background ? *services_.background : BackgroundMeetingTranscriptionManager::shared();
    // Handed over before closing: dismissing may end this session and its share of the
    // orchestrator, and by then the manager must have its own.
    manager.continueInBackground(orchestrator_, *id);
    dismiss();
  }

  void closeResult() {
    showingResult = false;
    dismiss();
  }

private:
  // A take that starts, pauses and resumes acts three times: start and resume, then pause, then
  // resume. The duration updates in between leave the key as it was and return early.
  void stateChanged(const MeetingRecordingState& s) {
    const MeetingStateKey key = meetingStateKey(s);
    const bool changed = key != lastState_;
    // Stored before anything acts, so a further change raised by the actions below is compared
    // with this state and not with the previous one.
    lastState_ = key;
    if (!changed) return;  // a recording's advancing duration alone
    auto& live = *services_.liveActivity;
    if (s.isRecording()) {
      startStatsTimer();
      // Pausing and resuming also arrive here, so an activity that is already running must not be
      // started again.
      if (!live.isActive.get()) live.start("Meeting Recording");
      if (key.paused)
        live.pause();
      else
        live.resume();
      return;
    }
    // Each non-recording state passes here, so one take makes these calls several times, at
    // stopping, transcribing and completion. Stopping a timer that is already gone has no effect.
    stopStatsTimer();
    live.stop();
    if (const auto* complete = s.get<meetingstate::Complete>()) {
      HapticManager::success();
      showingResult = true;
      // The key check above limits this to one save for each arrival in the complete state.
      saveToCoreData(complete->record);
    } else if (s.is<meetingstate::Error>()) {
      HapticManager::error();
    } else if (s.is<meetingstate::Idle>()) {
      // The figures are cleared only here. During processing and after an error the row keeps the
      // last values read.
      recordingFileSizeMB = 0.0;
      recordingWriteErrors = 0;
    }
  }

  void saveToCoreData(const MeetingRecord& record) {
    services_.saveRecord(record);
    log("Meeting saved to the record store: " + record.title);
  }

  void startStatsTimer() {
    // Pausing and resuming start the timer anew, so the old one is stopped first and the interval
    // counts from the change.
    if (statsTimer_) statsTimer_->invalidate();
    std::weak_ptr<MeetingRecordingSession> weak = weak_from_this();
    statsTimer_ = std::make_unique<platform::Timer>(executor_, clock_, platform::seconds(1.0), true, [weak] {
      auto self = weak.lock();
      if (!self || !self->audioRecorder_) return;
      // The read holds the recorder but not the session, so a screen that closes during it is not
      // kept alive by it. The session is looked up again afterwards, and the result is dropped if
      // it has gone.
      std::weak_ptr<MeetingRecordingSession> session = self;
      self->spawn([session, recorder = self->audioRecorder_]() -> asio::awaitable<void> {
        const auto stats = co_await recorder->getRecordingStats();
        if (auto s = session.lock()) {
          // 1'048'576 is 1024 · 1024: a fileSize of 131'072 gives 0.125, which the page shows as
          // 0.1 MB.
          s->recordingFileSizeMB = static_cast<double>(stats.fileSize) / 1'048'576.0;
          s->recordingWriteErrors = stats.errors;
        }
      });
    });
  }

  void stopStatsTimer() {
    if (statsTimer_) statsTimer_->invalidate();
    statsTimer_.reset();
  }

  // The callable is kept until its coroutine ends, which matters because the coroutines read the
  // lambda's captures after suspending. Being detached, a task loses whatever it throws, so a
  // failure the user should see must be caught inside it, as the start of a recording does.
  template <class F>
  void spawn(F task) {
    asio::co_spawn(executor_, std::move(task), asio::detached);
  }
  void log(const std::string& message, Level level = Level::info) const {
    services_.log(message, MeetingRecordingView::kLogCategory, level);
  }

  MeetingsAppServices services_;
  asio::any_io_executor executor_;
  // Held by reference, so the clock must outlive the session.
  platform::Clock& clock_;
  std::shared_ptr<MeetingRecordingOrchestrator> orchestrator_;
  std::shared_ptr<MeetingAudioRecorderImpl> audioRecorder_;
  std::unique_ptr<platform::Timer> statsTimer_;
  MeetingStateKey lastState_;
  // Declared after the orchestrator and so destroyed before it: the connection ends before the
  // session gives up its share.
  platform::ScopedConnection stateConnection_;
  bool following_ = false;
};

// Moves the origin from 1970 to the start of 2001: 31 years with 8 leap days are 11'323 days, and
// 11'323 · 86'400 is 978'307'200 s.
double secondsSinceReferenceDate(platform::Clock::WallTime now) {
  return std::chrono::duration<double>(now.time_since_epoch()).count() - 978'307'200.0;
}

std::string megabytesText(double mb) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", mb);
  return text;
}

Node meetingStatChip(Node content) {
  return content.padding("horizontal", 12)
      .padding("vertical", 6)
      .background(MaterialView("ultraThinMaterial").clipShape("roundedRectangle", 8).set(prop::continuous, true));
}

Node levelMeter(double level, bool recording, double t) {
  constexpr double height = 80;
  std::vector<Node> bars;
  const auto values = MeetingRecordingView::levelBarValues(level, t);
  const Gradient fill{{AppTheme::accent(), AppTheme::accent().opacity(0.6)}, "bottom", "top"};
  // The lower and upper height limits are equal, which fixes the height, while the width may grow
  // from 2 to share the row. A value of 0.65 gives 52 points; the smallest value, 0.05, gives 4,
  // the same as the floor.
  for (double v : values)
    bars.push_back(RoundedRectangle(2)
                       .fill(fill)
                       .frameLimits(2, infinity, std::max(v * height, 4.0), std::max(v * height, 4.0))
                       .animation("easeInOut(0.1)"));
  return HStack(std::move(bars), 4)
      .maxWidthInfinity()
      .frame(std::nullopt, height)
      .padding("horizontal", 16)
      .opacity(recording ? 1.0 : 0.3)
      .accessibilityIdentifier("meeting.meter");
}

// The order of the tests is the order of importance. A failed start comes before idle because the
// state may be idle after it, and "Ready to record" would then hide the reason.
Node statusLine(const MeetingRecordingSession& session, const MeetingRecordingState& state) {
  // A centred message may take as many lines as it needs; the others are cut at two.
  const auto warning = [](const std::string& text, const char* color, bool centred) {
    Node message = Text(text).font(Font::caption()).foregroundStyle(Color::named(color));
    if (centred) message.multilineTextAlignment("center");
    else message.lineLimit(2);
    return HStack({Symbol("exclamationmark.triangle.fill").foregroundStyle(Color::named(color)), std::move(message)}, 8);
  };
  Node line;
  if (const auto& error = session.configurationError.get()) {
    line = warning(*error, "orange", true);
  } else if (const auto* failed = state.get<meetingstate::Error>()) {
    line = warning(failed->error.localizedDescription(), "red", false);
  } else if (const auto& failure = session.startError.get()) {
    line = warning(*failure, "red", false);
  } else if (state.is<meetingstate::Idle>()) {
    line = Text("Ready to record").foregroundStyle(Color::secondary());
  } else if (state.isProcessing()) {
    line = VStack({HStack({ProgressView().scaleEffect(0.8), Text(state.statusText()).foregroundStyle(Color::secondary())}, 8),
                   Text("Click 'Background' to continue in background")
                       .font(Font::caption2())
                       .foregroundStyle(Color::tertiary())},
                  8);
  } else if (state.is<meetingstate::Complete>()) {
    line = HStack({Symbol("checkmark.circle.fill").foregroundStyle(Color::named("green")),
                   Text("Complete").foregroundStyle(Color::named("green"))},
                  8);
  } else if (state.isPaused()) {
    line = HStack({Symbol("pause.fill").foregroundStyle(Color::named("orange")),
                   Text("Paused").foregroundStyle(Color::named("orange"))},
                  8);
  } else {
    // Only a running take is left, since a paused one was handled above.
    line = HStack({Circle()
                       .fill(Color::named("red"))
                       .frame(10, 10)
                       .scalePulse(1.0, 1.2, 0.8, "easeInOut")
                       .accessibilityIdentifier("meeting.recordingDot"),
                   Text("Recording").foregroundStyle(Color::primary())},
                  8);
  }
  return line.font(Font::subheadline()).padding("horizontal", 16).accessibilityIdentifier("meeting.status");
}

}  // namespace

Node MeetingRecordingView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  const auto& services = MeetingsAppServices::of(ctx);
  // Kept as view state under its key, so later builds get the same session and with it the same
  // orchestrator and connection.
  auto& session = ctx.stateObject<MeetingRecordingSession>("session", [&] {
    return std::make_shared<MeetingRecordingSession>(services, ctx.runtime().executor(), ctx.clock());
  });
  session.dismiss = ctx.environment().dismiss;
  auto& o = session.orchestrator();
  // The clock, level and state are published by the orchestrator, not by the session, so it has to
  // be observed in its own right for the page to follow them.
  ctx.observe(o);
  std::weak_ptr<MeetingRecordingSession> weak = session.weak_from_this();
  // Turns a session method into a button action that does nothing once the session has gone.
  const auto act = [weak](void (MeetingRecordingSession::*action)()) {
    return [weak, action] {
      if (auto s = weak.lock()) ((*s).*action)();
    };
  };

  // A copy, so each part of this build works from the same state.
  const MeetingRecordingState state = o.state.get();
  const bool recording = state.isRecording();
  const bool processing = state.isProcessing();
  const bool configError = session.configurationError->has_value();

  std::vector<Node> rows;
  rows.push_back(Spacer());
  rows.push_back(Text(o.formattedDuration())
                     .font(Font::system(72, "thin", "monospaced"))
                     .foregroundStyle(recording ? Color::primary() : Color::secondary())
                     .transition("numericText")
                     .animation("default")
                     .accessibilityIdentifier("meeting.clock"));
  // The phase is taken from the clock at build time, so the wave moves on whenever the page is
  // rebuilt.
  rows.push_back(levelMeter(o.audioLevel.get(), recording, secondsSinceReferenceDate(ctx.clock().now())));
  // The duration keeps the row after the take has stopped: with 5 s recorded it stays visible
  // while transcribing, although nothing is recording.
  if (recording || o.duration.get() > 0) {
    const bool writeErrors = session.recordingWriteErrors.get() >= 1;
    rows.push_back(
        HStack({meetingStatChip(VStack({Text("Cost").font(Font::caption2()).foregroundStyle(Color::secondary()),
                                        Text(o.formattedCost()).font(Font::callout().weighted("bold")).monospacedDigit()},
                                       2)
                                    .accessibilityIdentifier("meeting.cost")),
                meetingStatChip(HStack({Symbol(writeErrors ? "exclamationmark.triangle.fill" : "doc.fill")
                                            .font(Font::caption())
                                            .foregroundStyle(writeErrors ? Color::named("orange") : Color::secondary()),
                                        Text(megabytesText(session.recordingFileSizeMB.get()))
                                            .font(Font::callout())
                                            .monospacedDigit()},
                                       4)
                                    .accessibilityIdentifier("meeting.fileSize"))},
               12)
            .accessibilityIdentifier("meeting.stats"));
  }
  rows.push_back(Spacer());
  rows.push_back(statusLine(session, state));
  if (const auto& notice = session.speakersNotice.get(); notice && !recording && !processing)
    rows.push_back(Text(*notice)
                       .font(Font::caption())
                       .foregroundStyle(Color::secondary())
                       .multilineTextAlignment("center")
                       .padding("horizontal", 24)
                       .accessibilityIdentifier("meeting.speakersNotice"));

  std::vector<Node> controls;
  if (recording)
    controls.push_back(Button(act(&MeetingRecordingSession::pauseButton),
                              Symbol(o.isPaused() ? "play.fill" : "pause.fill")
                                  .font(Font::title2())
                                  .frame(60, 60)
                                  .background(Circle().fill(Color::secondary().opacity(0.2))))
                           .buttonStyle("plain")
                           .accessibilityIdentifier("meeting.pauseButton"));
  Node inner = recording    ? RoundedRectangle(4).fill(Color::named("red")).frame(28, 28)
               : processing ? ProgressView().scaleEffect(1.2)
                            : Circle().fill(Color::named("red")).frame(64, 64);
  // Processing disables the button without dimming it, since the spinner inside already shows why.
  // A missing configuration has no such sign, so it is dimmed to half.
  Node mainButton = Button(act(&MeetingRecordingSession::mainButton),
                           ZStack({Circle().stroke(Color::named("red"), 4).frame(80, 80), std::move(inner)}))
                        .buttonStyle("plain")
                        .disabled(processing || configError)
                        .opacity(configError ? 0.5 : 1.0)
                        .accessibilityIdentifier("meeting.mainButton");
  controls.push_back(std::move(mainButton));
  rows.push_back(HStack(std::move(controls), 40).padding("bottom", 40));

  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  Node page = ZStack({ColorView(dark ? AppTheme::darkBase() : AppTheme::lightBase()).set(prop::ignoresSafeArea, std::string("all")),
                      VStack(std::move(rows), 32)});
  page.navigationTitle("Meeting Recording").set(prop::navigationBarTitleDisplayMode, std::string("inline"));
  // One or the other is shown, so a meeting being processed can be left to the background but not
  // cancelled from here.
  page.toolbar("cancellationAction",
               processing ? Button("Background", act(&MeetingRecordingSession::background)).accessibilityIdentifier("meeting.background")
                          : Button("Cancel", act(&MeetingRecordingSession::cancel)).accessibilityIdentifier("meeting.cancel"));
  page.toolbar("primaryAction", Button([weak] { if (auto s = weak.lock()) s->showingSettings = true; }, Symbol("gear"))
                                    .disabled(recording)
                                    .accessibilityIdentifier("meeting.gear"));

  // The settings are captured by reference and must outlive the page.
  page.onAppear([weak, &settings] {
    if (auto s = weak.lock()) s->onAppear(settings);
  });
  page.onDisappear(act(&MeetingRecordingSession::onDisappear));

  page.sheet(ctx.binding(session.showingSettings), [weak, &settings](Context& c) {
    auto s = weak.lock();
    if (!s) return Node();
    // The sheet edits the orchestrator's own settings through the binding, so no step is needed to
    // copy them back.
    return c.view(MeetingSettingsSheet{c.binding(s->orchestrator().settings), settings.contexts.get()});
  });
  page.sheet(ctx.binding(session.showingResult), [weak](Context& c) {
    auto s = weak.lock();
    if (!s) return Node();
    // Looked up when the sheet is built: if the state has moved on from complete there is no
    // record, and the sheet is empty.
    const auto* complete = s->orchestrator().state->get<meetingstate::Complete>();
    if (!complete) return Node();
    return c.view(MeetingResultView{complete->record,
                                    [weak] {
                                      if (auto self = weak.lock()) self->closeResult();
                                    },
                                    s->speakersNotice.get()});
  });
  return NavigationStack(std::move(page));
}

}  // namespace orvale
