#pragma once
// What the run screen tests share: a home with its settings store, scripted providers, a fake
// recorder, and an orchestrator whose clock is the host's, so that the screen's waits and the
// run's steps move with the host's clock.

#include "app/powermodes/execution/PowerModeTestSupport.h"
#include "app/screens/powermodes/run/PowerModeExecutionView.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"
#include "tests/support/RecordingAudioOutput.h"

namespace orvale::testing {

struct RunScreenFixture {
  PowerModeHome home;
  std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>(home.dictation.home.home.path() / "recordings");
  std::shared_ptr<ScriptedProviders> providers = std::make_shared<ScriptedProviders>();
  std::shared_ptr<ScriptedKnowledge> knowledge = std::make_shared<ScriptedKnowledge>();
  PowerMode mode = [] {
    auto m = PowerMode::make("Writer", "Rewrite the request.");
    m.icon = "pencil";
    m.outputActions.clear();
    return m;
  }();
  std::shared_ptr<PowerModeOrchestrator> run;  // the one the screen made
  int made = 0;
  std::vector<std::string> dismissed, inserted;
  std::unique_ptr<ui::TestHost> host;
  std::shared_ptr<bool> shown = std::make_shared<bool>(true);
  ui::HapticRecorder haptics;

  std::shared_ptr<RecordingAudioOutput> speaker = std::make_shared<RecordingAudioOutput>(home.loop.get_executor(), home.clock);

  // As the orchestrator's own tests make it: no action reaches the desktop, the speakers or
  // the general pasteboard.
  std::shared_ptr<PowerModeOrchestrator> makeRun(const PowerMode& m, platform::Clock& clock) {
    PowerModeOrchestrator::Dependencies d;
    home.addExecutors(d, clock, speaker, [] { return std::optional<std::string>(); });
    d.settings = &home.settings;
    d.recorder = recorder;
    d.providers = providers;
    d.knowledge = knowledge;
    d.history = &home.dictation.home.history;
    d.pasteboard = home.dictation.pasteboard();
    d.clock = &clock;
    d.log = home.logger();
    d.jitter = [] { return 0.f; };
    ++made;
    run = PowerModeOrchestrator::make(m, std::move(d));
    return run;
  }

  // The screen on a host; `withInsert` gives it an accept-and-insert handler.
  ui::TestHost& show(bool isFromKeyboard = false, bool withInsert = false) {
    PowerModeExecutionView view;
    view.powerMode = mode;
    view.isFromKeyboard = isFromKeyboard;
    view.onDismiss = [this] { dismissed.push_back("dismiss"); };
    if (withInsert) view.onAcceptAndInsert = [this](const std::string& t) { inserted.push_back(t); };
    view.makeOrchestrator = [this](const PowerMode& m) { return makeRun(m, host->clock()); };
    host = std::make_unique<ui::TestHost>(ui::Builder([this, view](ui::Context& c) { return *shown ? c.view(view) : ui::EmptyView(); }));
    host->setEnvironmentObject(std::shared_ptr<SharedSettings>(&home.settings, [](SharedSettings*) {}));
    host->tree();
    return *host;
  }

  // The orchestrator's timers belong to the host's loop: it goes before the host does.
  ~RunScreenFixture() {
    run.reset();
    host.reset();
  }

  // The presenter takes the screen away (its cover closes).
  void hide() {
    *shown = false;
    host->runtime().invalidate();
    host->pump();
  }

  std::vector<std::string> hapticNames() const {
    std::vector<std::string> out;
    for (const auto& e : haptics.events()) out.push_back(e.kind + (e.style.empty() ? "" : ":" + e.style));
    return out;
  }
  std::vector<std::string> pasted() {
    platform::MutexLock lock(home.dictation.pasteMutex);
    return home.dictation.pasted;
  }

  static PowerModeResult result(std::string text, std::int64_t version = 1) {
    PowerModeResult r;
    r.id = platform::UUID::random();
    r.powerModeName = "Writer";
    r.markdownOutput = std::move(text);
    r.processingDuration = 3.0;
    r.versionNumber = version;
    return r;
  }
  // A complete run with these versions, the last one current.
  void complete(const std::vector<std::string>& versions) {
    auto s = PowerModeSession::make(platform::UUID::random());
    for (std::size_t i = 0; i < versions.size(); ++i) s.addResult(result(versions[i], static_cast<std::int64_t>(i + 1)));
    run->session = s;
    run->state = PowerModeExecutionState::complete(s);
    host->pump();
  }
};

}  // namespace orvale::testing
