/*
 * Runs the result view inside the whole run screen, with finished versions supplied by the fixture
 * and the orchestrator's values then changed directly. The tests cover the header's wording,
 * stepping together with the diff switch, the note sheet's opening and closing, a real save to
 * disk and the outcome message. After a direct write to the orchestrator, a pump is needed before
 * the host reflects it. Only the save test involves work on another thread, so it alone has to
 * wait in real time.
 */
#include "app/screens/powermodes/run/RunScreenTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace orvale;
using namespace orvale::testing;
using ui::byId;
using ui::byText;

TEST(PowerModeResultView, HeaderTexts) {
  RunScreenFixture f;
  auto& host = f.show();
  // With one version the header holds just the timing, so there is no version label, no version
  // bar and no dot between details.
  f.complete({"only"});
  EXPECT_TRUE(host.exists(byText("Completed in 3.0s")));
  EXPECT_FALSE(host.exists(ui::byTextContaining("Version")));
  EXPECT_FALSE(host.exists(byId("previousVersion")));
  EXPECT_FALSE(host.exists(byText("•")));
  struct Case {
    double duration;
    bool usedRAG;
    std::size_t documents;
    std::string timing, documentsText;
  };
  // The rows cover a duration that rounds down to zero, a run with documents switched on but none
  // used, and one with four ids whose flag is off. The last must show no document text, which the
  // empty string stands for.
  for (const auto& c : std::vector<Case>{{0.04, true, 1, "Completed in 0.0s", "1 document used"},
                                         {3.0, true, 0, "Completed in 3.0s", "0 documents used"},
                                         {2.5, false, 4, "Completed in 2.5s", ""}}) {
    // Each case edits a copy of the session and assigns the whole back, since it is the assignment
    // to the observed value that the view reacts to.
    auto s = f.run->session.get();
    s.results[0].processingDuration = c.duration;
    s.results[0].usedRAG = c.usedRAG;
    // The same random id is repeated, which is enough because the header uses only the number of
    // ids.
    s.results[0].ragDocumentIds.assign(c.documents, platform::UUID::random());
    f.run->session = s;
    host.pump();
    EXPECT_TRUE(host.exists(byText(c.timing))) << c.timing;
    EXPECT_EQ(host.exists(ui::byTextContaining(" used")), !c.documentsText.empty());
    if (!c.documentsText.empty()) EXPECT_TRUE(host.exists(byText(c.documentsText)));
  }
  // No current result: "Power Mode", no timing.
  auto s = f.run->session.get();
  // Only one result exists, so index 5 leaves the session without a current one while the view
  // must still render.
  s.currentVersionIndex = 5;
  f.run->session = s;
  host.pump();
  EXPECT_TRUE(host.exists(byText("Power Mode")));
  EXPECT_FALSE(host.exists(ui::byTextContaining("Completed in")));
}

TEST(PowerModeResultView, VersionSteppingAndTheDiffSwitch) {
  RunScreenFixture f;
  auto& host = f.show();
  // The newest version is the one on display, so the test starts at the last of three, with
  // Previous available and Next not.
  f.complete({"a\nb", "a\nx\nb", "a\ny"});
  EXPECT_TRUE(host.exists(byText("Version 3 of 3")));
  auto previous = host.get(byId("previousVersion")), next = host.get(byId("nextVersion"));
  EXPECT_TRUE(host.isEnabled(previous));
  EXPECT_FALSE(host.isEnabled(next));
  EXPECT_EQ(host.textOf(host.get(byId("diffSwitch"))), "Show Diff");
  f.haptics.clear();
  host.tap(byId("previousVersion"));
  EXPECT_TRUE(host.exists(byText("Version 2 of 3")));
  EXPECT_EQ(f.run->session.get().currentVersionIndex, 1);  // the orchestrator's version moves
  host.tap(byId("diffSwitch"));
  // Version 2 adds the line "x" between "a" and "b" of version 1, so the diff has to show a plus
  // sign.
  EXPECT_TRUE(host.exists(byText("+")));
  EXPECT_EQ(host.textOf(host.get(byId("diffSwitch"))), "Hide Diff");
  host.tap(byId("previousVersion"));
  // At version 1: formatted text, the switch dimmed and disabled but still "Hide Diff".
  EXPECT_FALSE(host.exists(byText("+")));
  auto diffSwitch = host.get(byId("diffSwitch"));
  EXPECT_FALSE(host.isEnabled(diffSwitch));
  EXPECT_EQ(host.textOf(diffSwitch), "Hide Diff");
  EXPECT_FALSE(host.isEnabled(host.get(byId("previousVersion"))));
  host.tap(byId("nextVersion"));
  EXPECT_TRUE(host.exists(byText("+")));  // the diff again, without another tap
  EXPECT_TRUE(host.exists(byText("x")));
  // Four taps since the clear, four events: Previous, the diff switch, Previous and Next. The
  // switch gives the same haptic as stepping.
  EXPECT_EQ(f.hapticNames(), (std::vector<std::string>{"selection", "selection", "selection", "selection"}));
  // Refine, while stepped back, refines the version on display.
  host.tap(byId("previousVersion"));
  host.tap(byId("refine"));
  EXPECT_TRUE(host.exists(byText("Add refinement...")));
  // This is the text of version 1, where the last step ended. Refining the newest version would
  // show "a\ny" here.
  EXPECT_TRUE(host.exists(byText("a\nb")));
}

TEST(PowerModeResultView, TheNoteSheetFollowsThePendingAction) {
  RunScreenFixture f;
  ObsidianVault vault;
  vault.id = platform::UUID::random();
  vault.name = "Notes";
  // The sheet looks its vault up in the settings by id, so the vault has to be there before the
  // action is set. It needs no folder, as nothing is saved in this test.
  f.home.settings.obsidianVaults = std::vector{vault};
  ObsidianActionConfig action;
  action.action = ObsidianAction::createNote;
  action.targetVaultId = vault.id;
  auto& host = f.show();
  // Set before the run completes, so that the sheet has to open through the view's appearance and
  // not through a change.
  f.run->pendingObsidianAction = PowerModeOrchestrator::PendingObsidianAction{action, "note text"};
  f.complete({"note text"});  // the view appears with the action pending
  ASSERT_TRUE(host.presentedSheet());
  // Accepts the title either as a text node or as a navigation title, so the check does not depend
  // on how the sheet presents it.
  EXPECT_TRUE(host.exists(byText("Save to Obsidian")) || host.exists(ui::Query{"title", [](const ui::Node& n) {
                return n.string(ui::prop::navigationTitle) == "Save to Obsidian";
              }}));
  host.dismissPresented();  // a swipe leaves it pending
  EXPECT_FALSE(host.presentedSheet());
  EXPECT_TRUE(f.run->pendingObsidianAction.get());
  f.run->pendingObsidianAction = std::nullopt;
  // This pump lets the view see the action's absence. Without it the presence would go from set to
  // set between two builds, no change would be noticed and the sheet would stay closed after the
  // swipe.
  host.pump();
  f.run->pendingObsidianAction = PowerModeOrchestrator::PendingObsidianAction{action, "again"};
  host.pump();
  ASSERT_TRUE(host.presentedSheet());  // a new pending action opens it
  host.tap(byText("Cancel"));
  EXPECT_FALSE(host.presentedSheet());
  EXPECT_FALSE(f.run->pendingObsidianAction.get());  // Cancel clears it, no confirmation
  // A vault that is not configured: the sheet opens with no content.
  ObsidianActionConfig elsewhere = action;
  // A fresh random id matches no vault in the settings. The presence of the action alone still
  // opens the sheet, but without a vault it has no Save button.
  elsewhere.targetVaultId = platform::UUID::random();
  f.run->pendingObsidianAction = PowerModeOrchestrator::PendingObsidianAction{elsewhere, "lost"};
  host.pump();
  ASSERT_TRUE(host.presentedSheet());
  EXPECT_FALSE(host.exists(byText("Save")));
}

TEST(PowerModeResultView, SaveInTheNoteSheetConfirmsOnce) {
  RunScreenFixture f;
  ObsidianVault vault;
  vault.id = platform::UUID::random();
  vault.name = "Notes";
  // The vault lies inside the fixture's own home directory, and the folder is created before the
  // save is confirmed.
  const auto folder = f.home.dictation.home.home.path() / "vault";
  vault.localPath = folder.string();
  std::filesystem::create_directories(folder);
  f.home.settings.obsidianVaults = std::vector{vault};
  auto& host = f.show();
  f.run->pendingObsidianAction = PowerModeOrchestrator::PendingObsidianAction{
      ObsidianActionConfig{ObsidianAction::createNote, vault.id, std::string("Saved"), false}, "note text"};
  f.complete({"note text"});
  ASSERT_TRUE(host.presentedSheet());
  EXPECT_EQ(host.textOf(host.get(byId("obsidianSheet.vault"))), "Notes");
  host.tap(byId("obsidianSheet.save"));
  EXPECT_FALSE(host.presentedSheet());  // closed at once, without waiting for the write
  // The note is written on the pool: wait for it (a loaded machine may take seconds), so that
  // the fixture never ends under a write still running.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The action stays pending until the confirmation clears it, which makes it the signal to wait
  // for. Each round advances the host and also sleeps for a real millisecond, giving the pool
  // thread time to work. The deadline ends the loop if that never happens, and the assertion after
  // it then fails.
  while (f.run->pendingObsidianAction.get() && std::chrono::steady_clock::now() < end) {
    host.advance(0.01);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(f.run->pendingObsidianAction.get());
  std::size_t notes = 0;
  // Searches subfolders as well, so the count holds wherever in the vault the note is placed.
  // Exactly one file means that a single tap on Save wrote a single note.
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) notes += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(notes, 1u);
  EXPECT_FALSE(host.presentedSheet());
}

// The note's outcome shows on the result: saved where, or why no note was written.
TEST(PowerModeResultView, TheNoteOutcomeShowsUnderTheHeader) {
  RunScreenFixture f;
  auto& host = f.show();
  f.complete({"only"});
  EXPECT_FALSE(host.exists(byId("noteActionMessage")));
  // One message has the failure prefix and the other does not, so both branches of the row are
  // rendered. The text must appear unchanged in each.
  for (const std::string message : {"Note not saved: its vault is not downloaded on this device", "Created Idea.md in Notes"}) {
    f.run->noteActionMessage = message;
    host.pump();
    ASSERT_TRUE(host.exists(byId("noteActionMessage"))) << message;
    EXPECT_TRUE(host.exists(byText(message)));
  }
  // Clearing the message has to take the row away again, not merely leave it blank.
  f.run->noteActionMessage = std::nullopt;
  host.pump();
  EXPECT_FALSE(host.exists(byId("noteActionMessage")));
}
