// The import screen in the headless host: the ready form, the progress views, the output
// choice, and leaving it while work runs (Cancel, and the sheet swiped away).
#include "app/screens/share/ShareImportView.h"

#include "app/share/ShareImportTestSupport.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvale {
namespace {

namespace fs = std::filesystem;
namespace SC = ShareContentConstants;
using namespace ui;
using ImportStateKind = ShareImportState::Kind;

// Fixture shared by the tests: h supplies the settings, the hand-off and the scripted providers,
// host renders the screen without a window, and model is the one the screen's own factory made, so
// a test can publish state into it or watch it. Members are destroyed in reverse order, so the
// host, whose closures capture this fixture, goes before h.
struct ShareImportScreen : ::testing::Test {
  testing::ShareImportHome h;
  std::unique_ptr<TestHost> host;
  std::shared_ptr<ShareImportViewModel> model;
  // Written by the sheet's binding when the screen closes itself or is swiped away, so false means
  // the sheet was dismissed. A test that shows the screen again must set it back to true.
  bool presented = true;

  // The screen as the root view presents it: in a sheet, so a swipe can close it.
  void show(SharedContentType type, const std::function<void(TestHost&)>& beforeRender = {}) {
    host = std::make_unique<TestHost>([this, type](Context& ctx) {
      auto shown = ctx.state<bool>("shown", true);
      // The sheet's flag lives in host state so that writing it re-renders; the setter also copies
      // it to the fixture, where the test can read it.
      return Text("Home").sheet(Binding<bool>([shown] { return shown.get(); },
                                              [this, shown](bool v) {
                                                presented = v;
                                                shown.set(v);
                                              }),
                                [this, type](Context& c) {
                                  auto executor = c.runtime().executor();
                                  platform::Clock* clock = &c.clock();
                                  // The factory swaps in the host's executor and clock, so the
                                  // model's work resumes inside pump() and elapsed time moves only
                                  // with the host's clock. It also keeps the model for the test.
                                  return c.view(ShareImportView{h.id, type, [this, executor, clock] {
                                                                  auto deps = h.dependencies();
                                                                  deps.executor = executor;
                                                                  deps.clock = clock;
                                                                  model = ShareImportViewModel::make(h.id, std::nullopt, deps);
                                                                  return model;
                                                                }});
                                });
    });
    // Must come before until(), whose first tree() call builds the screen; changes to the
    // environment made here are in place by then.
    if (beforeRender) beforeRender(*host);
    // The model is null until the first render calls the factory, hence the null check before its
    // state is read.
    until([this] { return model && model->state.get().kind != ImportStateKind::loading; });
    ASSERT_TRUE(model) << host->dump();
  }
  // Pumps the host's loop until `done` holds (the pool's work resumes on it).
  void until(const std::function<bool()>& done) {
    // Running out of time is not a failure here: the loop just ends after 30 seconds, and the
    // caller's next assertion has to notice that the condition does not hold.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    host->tree();  // rendered (the screen's model is made there), pending work pumped
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      host->pump();
      host->tree();
    }
  }
  PowerMode mode(std::string name, std::string instruction = "Tidy it up") {
    PowerMode m = PowerMode::make(std::move(name), std::move(instruction));
    m.outputActions = {OutputAction::clipboard(1, false)};
    return m;
  }
  // Reads the bar's raw fraction rather than any text; std::get throws if the property holds
  // something other than a double.
  double progressValue() {
    auto bar = host->get(byId("shareImport.progressBar"));
    return std::get<double>(*bar.prop(prop::value));
  }
};

TEST_F(ShareImportScreen, TheReadyFormOffersTheActionOnlyOnceAPowerModeIsChosen) {
  // 61 characters is one past the 60 that an instruction line shows, so the expected text is 60
  // letters and "...".
  PowerMode takesText = mode("Takes text", std::string(61, 'i'));
  // Only this mode takes the text import as input, which is why the caption counts 1 although two
  // modes are configured.
  takesText.inputActions = {InputAction::make(platform::UUID::random(), shareImportAction(SharedContentType::text), true, false)};
  PowerMode other = mode("Other", std::string(60, 'j'));
  h.settings->powerModes = std::vector<PowerMode>{takesText, other};
  h.settings->contexts = std::vector<ConversationContext>{};
  // Splitting on spaces gives "one", "two\nthree" and "four": the newline parts nothing, and the
  // empty pieces from the double and the trailing space are dropped, so the count is 3.
  h.handOff("text", std::string(SC::textContentKey), "one two\nthree  four ");
  show(SharedContentType::text);
  ASSERT_TRUE(host->exists(byId("shareImport.ready"))) << host->dump();
  EXPECT_TRUE(host->exists(bySymbol("doc.text.fill")));
  EXPECT_EQ(host->textOf(host->get(byId("shareImport.showingCaption"))), "Showing 1 with Text import");
  EXPECT_EQ(host->textOf(host->get(byId("shareImport.powerMode.instruction"))), std::string(60, 'i') + "...");
  EXPECT_TRUE(host->exists(byText("No contexts configured")));
  EXPECT_FALSE(host->exists(byId("shareImport.action")));

  ASSERT_TRUE(host->tap(byId("shareImport.powerMode." + takesText.id.uuidString())));
  ASSERT_TRUE(host->tap(byId("shareImport.powerMode." + takesText.id.uuidString())));  // stays chosen
  EXPECT_EQ(model->selectedPowerMode.get()->id, takesText.id);
  ASSERT_TRUE(host->exists(byText("Process Text")));
  ASSERT_TRUE(host->tap(byId("shareImport.action")));
  until([this] { return model->state.get().kind == ImportStateKind::selectOutput; });
  EXPECT_EQ(host->textOf(host->get(byId("shareImport.wordCount"))), "3 words");  // only spaces part words
  EXPECT_TRUE(host->exists(byId("shareImport.output." + takesText.outputActions[0].id.uuidString())));
}

TEST_F(ShareImportScreen, TheTranscribingViewShowsTheChunkBarAndTheElapsedTime) {
  h.handOff("audio");
  h.sharedWAV(16000);
  show(SharedContentType::audio);
  // The published fields are set by hand and no run is started, so nothing but the test moves the
  // progress.
  model->selectedPowerMode = mode("Notes");
  model->state = ShareImportState::of(ImportStateKind::transcribing);
  model->transcriptionStartTime = host->clock().now();
  model->totalChunks = 3;
  model->currentChunk = 1;
  model->transcriptionPhase = TranscriptionPhase::transcribing(1, 3);
  host->pump();
  // The bar counts finished chunks, not the one in hand: chunk 1 of 3 gives (1 - 1) / 3 = 0, and
  // chunk 3 of 3 below gives 2/3.
  EXPECT_EQ(progressValue(), 0);
  EXPECT_EQ(host->textOf(host->get(byId("shareImport.chunkLine"))), "Chunk 1 of 3");
  EXPECT_TRUE(host->exists(byText("Transcribing chunk 1/3...")));
  model->currentChunk = 3;
  model->transcriptionPhase = TranscriptionPhase::transcribing(3, 3);
  host->pump();
  EXPECT_NEAR(progressValue(), 2.0 / 3, 1e-9);
  model->transcriptionPhase = TranscriptionPhase::of(TranscriptionPhase::Kind::combining);
  host->pump();
  // Combining has a fixed value of its own; the chunk fields still say 3 of 3, which would give
  // 2/3.
  EXPECT_EQ(progressValue(), 0.95);
  // The start time was taken from this same clock, so 61 seconds reads as one minute and one
  // second.
  host->advance(61.0);
  EXPECT_EQ(host->textOf(host->get(byId("shareImport.elapsed"))), "Elapsed: 1:01");
  model->totalChunks = 1;
  model->transcriptionPhase = TranscriptionPhase::of(TranscriptionPhase::Kind::splitting);
  host->pump();
  EXPECT_FALSE(host->exists(byId("shareImport.chunkLine")));
  EXPECT_TRUE(host->exists(byId("shareImport.indeterminate")));
  EXPECT_EQ(ShareImportView::elapsedText(3600), "Elapsed: 60:00");
}

// Leaving while the upload stalls: the request is closed, nothing is recorded, and once the
// task stopped the file and the keys are gone. Cancel and a swipe-down alike.
// Left while the upload stalls or while the Power Mode run stalls (with a result it would
// deliver): the task is cancelled, nothing is saved or executed, and the hand-off goes once the
// task has stopped.
TEST_F(ShareImportScreen, LeavingDuringAStalledUploadClosesItAndRemovesTheHandOff) {
  for (const bool inRun : {false, true})
    for (const bool swipe : {false, true}) {
      SCOPED_TRACE(std::string(inRun ? "the Power Mode run, " : "the upload, ") + (swipe ? "swiped away" : "Cancel"));
      testing::ShareImportHome fresh;
      // Each of the four passes takes a new share id, so no pass can find keys or files left under
      // the previous one.
      std::swap(h.id, fresh.id);
      auto transcriber = std::make_shared<testing::ScriptedTranscriber>(AIProvider::openAI);
      // Exactly one of the two stalls: the upload, or the run after an upload that completes.
      transcriber->stall = !inRun;
      h.providers->selected = transcriber;
      h.run = std::make_shared<testing::ScriptedPowerModeRun>();
      h.run->stall = inRun;
      h.run->result = PowerModeResult::sample();
      h.records.clearHistory();
      h.handOff("audio");
      const auto shared = h.sharedWAV(16000 * 2);
      presented = true;
      show(SharedContentType::audio);
      ASSERT_EQ(model->state.get(), ShareImportState::of(ImportStateKind::ready)) << model->state.get().message;
      model->selectedPowerMode = mode("Notes");
      host->pump();
      ASSERT_TRUE(host->tap(byId("shareImport.action")));
      ImportStateKind stalledIn = ImportStateKind::transcribing;
      if (inRun) {
        until([this] { return model->state.get().kind == ImportStateKind::selectOutput; });
        ASSERT_TRUE(host->tap(byId("shareImport.process")));
        // Input arriving shows that the run has really begun; leaving earlier would not test
        // cancelling it.
        until([this] { return !h.run->input.empty(); });
        stalledIn = ImportStateKind::processing;
      } else {
        until([&] { return !transcriber->calls.empty(); });
      }
      ASSERT_EQ(model->state.get().kind, stalledIn);
      const auto recordsBefore = h.records.transcriptionHistory();
      // Stays empty if the cancellation hook is never called, which the check below tells apart
      // from a hook that found the file already gone.
      std::optional<bool> heldWhenStopped;
      (inRun ? h.run->onCancelled : transcriber->onCancelled) = [&] { heldWhenStopped = fs::exists(shared); };
      if (swipe)
        ASSERT_TRUE(host->dismissPresented());
      else
        ASSERT_TRUE(host->tap(byId("shareImport.cancel")));
      // The hook writes to locals of this pass, and the file checks below hold only after the work
      // has ended, so wait for that first.
      until([&] { return !model->isWorking(); });
      EXPECT_EQ(heldWhenStopped, std::optional<bool>(true)) << "the hand-off is removed only once the task has stopped";
      EXPECT_EQ(transcriber->sawCancellation, !inRun);
      EXPECT_EQ(h.run->cancelled, inRun) << "the run is told to execute nothing more";
      EXPECT_FALSE(presented);
      EXPECT_EQ(model->state.get().kind, stalledIn) << "the ended task changes nothing";
      EXPECT_FALSE(model->result.get()) << "the run's result is not delivered";
      // The transcript record stays as it was; no record of the run is added.
      const auto history = h.records.transcriptionHistory();
      // In the run passes the finished upload has already recorded its transcript; in the upload
      // passes nothing was recorded.
      ASSERT_EQ(history.size(), inRun ? 1u : 0u);
      ASSERT_EQ(history.size(), recordsBefore.size());
      if (inRun) EXPECT_EQ(history[0].powerModeName, std::optional<std::string>("Notes (Transcription Only)"));
      EXPECT_FALSE(fs::exists(shared));
      EXPECT_FALSE(h.suite().contains(std::string(SC::pendingShareKey)));
      EXPECT_TRUE(h.temporaryIsEmpty());
      // The model must be null again before the next pass, or show() would take the old one, long
      // past loading, for the new screen's.
      host.reset();
      model.reset();
    }
}

TEST_F(ShareImportScreen, DoneAfterTheRunRemovesTheItemAndCopyTakesTheResult) {
  h.handOff("text", std::string(SC::textContentKey), "hello there");
  PowerModeResult result = PowerModeResult::sample();
  result.markdownOutput = "Hello there.";
  h.run->result = result;
  std::string copied;
  // Copying is replaced before the first render, so the tap below writes to the local string and
  // not to a real clipboard.
  show(SharedContentType::text, [&copied](TestHost& host) {
    host.runtime().environment().copyText = [&copied](const std::string& t) {
      copied = t;
      return true;
    };
  });
  model->selectedPowerMode = mode("Polish");
  model->startProcessing();
  until([this] { return model->state.get().kind == ImportStateKind::selectOutput; });
  ASSERT_TRUE(host->tap(byId("shareImport.process")));
  until([this] { return model->state.get().kind == ImportStateKind::complete; });
  EXPECT_EQ(host->textOf(host->get(byId("shareImport.result"))), "Hello there.");
  ASSERT_TRUE(host->tap(byId("shareImport.copy")));
  EXPECT_EQ(copied, "Hello there.");
  // Copying leaves the sheet open; only Done closes it and removes the shared text.
  EXPECT_TRUE(presented);
  ASSERT_TRUE(host->tap(byId("shareImport.done")));
  EXPECT_FALSE(presented);
  EXPECT_FALSE(h.suite().contains(std::string(SC::textContentKey)));
  EXPECT_EQ(h.records.transcriptionHistory().size(), 1u);
}

}  // namespace
}  // namespace orvale
