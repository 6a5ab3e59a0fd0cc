/*
 * Opens URLs on a RouterHome fixture and compares the state they leave with the state they should
 * leave. The main test is a table: a row prepares the fixture, a Seen snapshot is taken, the row
 * edits it into the expected state, the URL is opened, and a second snapshot must equal the first.
 * A change to a field of Seen that the row does not name therefore fails it. The other two tests
 * open two URLs on one fixture, to check what the first leaves for the second: a text already
 * taken, or a start still held.
 */
#include "app/navigation/URLSchemeRouter.h"

#include "app/screens/root/RouterTestSupport.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using testing::info;
using testing::LoggedLine;
using testing::RouterHome;
using testing::warning;

// What a URL can change: the root's state and the settings it writes.
struct Seen {
  // The defaults matter only for a Seen built by hand, since seen() gives every field a value.
  int tab = 0;
  bool recording = false, translate = false, meeting = false, quickStart = false, overlay = false, shareImport = false;
  std::string message;
  std::optional<std::string> edit, shareId;
  std::optional<SharedContentType> shareType;
  std::optional<TethraApp> preselected;
  FormattingMode mode = FormattingMode::raw;
  Language target = Language::spanish;
  // The id stands for the whole template, so a change to its name alone would not be noticed.
  std::optional<platform::UUID> templateId;
  // Compares every field, so a new one takes part in all rows at once, provided seen() fills it
  // in. Left at its default it would be equal on both sides and prove nothing.
  bool operator==(const Seen&) const = default;
  // Lets gtest print both sides of a failed comparison as readable lines, with "-" for a value
  // that is not there.
  friend std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "tab " << s.tab << " rec " << s.recording << " tr " << s.translate << " meet " << s.meeting << " qs "
              << s.quickStart << " ov " << s.overlay << " '" << s.message << "' share " << s.shareImport << " "
              << s.shareId.value_or("-") << " edit " << s.edit.value_or("-") << " pre "
              << (s.preselected ? s.preselected->name + "/" + s.preselected->urlScheme.value_or("-") : "-") << " mode "
              << platform::rawValue(s.mode) << " to " << platform::rawValue(s.target) << " tpl " << (s.templateId ? s.templateId->uuidString() : "-");
  }
};

Seen seen(RouterHome& h) {
  const RootState& s = h.state;
  // Filled by position, so the order must follow the fields of Seen. The six flags share one type,
  // as do the two optional texts, so a swap among them would compile and merely mix up the
  // results.
  return Seen{s.selectedTab.get(), s.showRecording.get(), s.translateOnRecord.get(), s.showMeetingRecording.get(),
              s.showTethraQuickStart.get(), s.showTethraSetupOverlay.get(), s.showShareImport.get(),
              s.tethraSetupMessage.get(), s.editModeOriginalText.get(), s.pendingShareId.get(),
              s.pendingShareContentType.get(), s.tethraPreselectedApp.get(), h.settings->selectedMode.get(),
              h.settings->selectedTargetLanguage.get(),
              h.settings->selectedCustomTemplate.get() ? std::optional(h.settings->selectedCustomTemplate.get()->id)
                                                       : std::nullopt};
}

LoggedLine routerNav(std::string m) { return info("Navigation", std::move(m)); }
LoggedLine routerTethra(std::string m) { return info("Tethra", std::move(m)); }

// Dereferenced without a check at start-up, so the text must be a valid UUID. The row with a good
// template parameter spells out the same id.
const platform::UUID kTemplate = *platform::UUID::parse("6F9619FF-8B86-D011-B42D-00CF4FC964FF");
// Kept as text because it is pasted into URLs, both as the file of the share rows and as the id of
// a Power Mode row.
const std::string kShareId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// One URL and what should follow from it. `prepare` and `check` may stay empty, as they are tested
// before the call. `expect` is called as it is, so a row that changes nothing still needs a lambda
// that does nothing.
struct Row {
  std::string url;
  std::function<void(RouterHome&)> prepare;     // settings, session and app-group keys before
  std::function<void(Seen&)> expect;            // the state after, from the state before
  std::vector<LoggedLine> logs = {};
  // None means that the key must be gone, a text that it must still be there. Keys not named are
  // not checked.
  std::map<std::string, std::optional<std::string>> keysAfter = {};  // app-group keys and their values
  std::function<void(RouterHome&)> check = {};  // anything more
};

void seedKeys(RouterHome& h, std::initializer_list<std::pair<std::string_view, std::string>> keys) {
  // Writes through the keyboard's handle on the app group, where the router then takes the values
  // from.
  for (const auto& [k, v] : keys) h.keyboard->set(platform::PropertyListValue(v), std::string(k));
}

TEST(URLSchemeRouter, EveryHost) {
  namespace R = Constants::Record;
  // Expected after the auto-start path, which takes all three source-app keys even though the
  // return needs only the scheme.
  const std::map<std::string, std::optional<std::string>> noSource{
      {std::string(R::sourceAppURLScheme), std::nullopt}, {std::string(R::sourceAppName), std::nullopt},
      {std::string(R::sourceAppBundleId), std::nullopt}};
  auto autoStart = [](RouterHome& h) { h.settings->tethraAutoStart = true; };
  auto withTemplate = [](RouterHome& h) {
    CustomTemplate t;
    t.id = kTemplate;
    t.name = "Notes";
    // Stored so that an id in the URL can be found, and selected below so that a URL without a
    // valid id has something to clear.
    h.settings->customTemplates = std::vector<CustomTemplate>{t};
    h.settings->selectedCustomTemplate = t;
  };
  auto sourceApp = [](RouterHome& h) {
    seedKeys(h, {{R::sourceAppURLScheme, "notes"}, {R::sourceAppName, "Notes"}, {R::sourceAppBundleId, "com.notes"}});
  };
  // Of two equal keys the first counts, so "translate&translate=true" gives false. The complete
  // tethra row starts a session with auto-start off, because that path does not ask for the
  // setting. The edit text counts 7 characters: five letters, a space, and a waving hand whose
  // skin tone belongs to the same character. An aiprocess row with a session active changes no
  // state, yet its request is still handed on. The overlay rows keep the router's first message
  // unless auto-start lets the flow replace it.
  std::vector<Row> rows{
      {"other://record", {}, [](Seen&) {}, {}},
      {"Orvale://record", {}, [](Seen&) {}, {}},
      {"orvale://record?mode=email&translate=true&target=fr", {},
       [](Seen& s) { s.recording = true, s.translate = true, s.mode = FormattingMode::email, s.target = Language::french; },
       {routerNav("URL scheme received: record"), routerNav("Recording requested (mode: email, translate: true)")}},
      {"orvale://record?translate=TRUE&mode=shouting&target=klingon", {}, [](Seen& s) { s.recording = true; },
       {routerNav("URL scheme received: record"), routerNav("Recording requested (mode: raw, translate: false)")}},
      {"orvale://record?translate&translate=true", {}, [](Seen& s) { s.recording = true; },
       {routerNav("URL scheme received: record"), routerNav("Recording requested (mode: raw, translate: false)")}},
      {"orvale://record", withTemplate, [](Seen& s) { s.recording = true, s.templateId = std::nullopt; },
       {routerNav("URL scheme received: record"), routerNav("Recording requested (mode: raw, translate: false)")}},
      {"orvale://record?template=6F9619FF-8B86-D011-B42D-00CF4FC964FF", withTemplate,
       [](Seen& s) { s.recording = true, s.templateId = kTemplate; },
       {routerNav("URL scheme received: record"), routerNav("Recording requested (mode: raw, translate: false)")}},
      {"orvale://record?template=nope", withTemplate, [](Seen& s) { s.recording = true, s.templateId = std::nullopt; },
       {routerNav("URL scheme received: record"), routerNav("Recording requested (mode: raw, translate: false)")}},
      // Auto-start on, no session: the flow takes the source app, the screen stays closed.
      {"orvale://record", [&](RouterHome& h) { autoStart(h), sourceApp(h); }, [](Seen&) {},
       {routerNav("URL scheme received: record"), routerNav("Tethra auto-start: starting session and returning to Notes"),
        routerTethra("Tethra session started for Notes"), routerTethra("Returned to Notes - ready for Tethra dictation")},
       noSource, [](RouterHome& h) { EXPECT_EQ(h.opened, std::vector<std::string>{"notes://"}); }},
      {"orvale://record", [&](RouterHome& h) { autoStart(h), sourceApp(h), h.session->active = true; },
       [](Seen& s) { s.recording = true; },
       {routerNav("URL scheme received: record"), routerNav("Recording requested (mode: raw, translate: false)")},
       {{std::string(R::sourceAppName), "Notes"}}},
      // The hosts that are not recording requests.
      {"orvale://", {}, [](Seen&) {}, {routerNav("URL scheme received: unknown")}},
      {"orvale://nonsense?mode=email", {}, [](Seen&) {}, {routerNav("URL scheme received: nonsense")}},
      {"orvale://setup", [](RouterHome& h) { h.state.selectedTab.set(3), h.state.showRecording.set(true); },
       [](Seen& s) { s.tab = 0, s.recording = false; },
       {routerNav("URL scheme received: setup"), routerNav("Setup requested from keyboard")}},
      {"orvale://pending", {}, [](Seen& s) { s.tab = 3; }, {routerNav("URL scheme received: pending"), routerNav("Settings requested")}},
      {"orvale://settings", {}, [](Seen& s) { s.tab = 3; }, {routerNav("URL scheme received: settings"), routerNav("Settings requested")}},
      {"orvale://shortcut-result?id=42", {}, [](Seen&) {},
       {routerNav("URL scheme received: shortcut-result"), routerNav("Shortcut result received")}},
      {"orvale://action",
       [](RouterHome& h) {
         // Dirties the tab and the three presentations, so that the reset has something to undo.
         h.state.selectedTab.set(2), h.state.showRecording.set(true), h.state.showTethraQuickStart.set(true);
         h.state.showTethraSetupOverlay.set(true);
         // The action runs on the reset state.
         h.services.processPendingAction = [&h] {
           ++h.pendingActions;
           // Checked inside the callback, because the state after the URL would look the same if
           // the reset came after the action.
           EXPECT_EQ(h.state.selectedTab.get(), 0);
           EXPECT_FALSE(h.state.showRecording.get() || h.state.showTethraQuickStart.get() ||
                        h.state.showTethraSetupOverlay.get());
         };
       },
       [](Seen& s) { s.tab = 0, s.recording = false, s.quickStart = false, s.overlay = false; },
       {routerNav("URL scheme received: action"), routerNav("Unified action URL received - delegating to KeyboardActionHandler")},
       {}, [](RouterHome& h) { EXPECT_EQ(h.pendingActions, 1); }},
      // tethra: the three shapes.
      {"orvale://tethra?app=Notes&bundleId=com.notes", {},
       [](Seen& s) { s.quickStart = true, s.preselected = TethraApp{"com.notes", "Notes", std::nullopt, std::nullopt}; },
       {routerNav("URL scheme received: tethra"), routerNav("Tethra start requested")}},
      {"orvale://tethra?app=Notes&scheme=notes&bundleId=com.notes", {}, [](Seen&) {},
       {routerNav("URL scheme received: tethra"), routerNav("Tethra start requested"), routerTethra("Tethra auto-started, returning to: notes://"),
        routerTethra("Successfully returned to Notes")},
       {}, [](RouterHome& h) { EXPECT_EQ(h.opened, std::vector<std::string>{"notes://"}); }},
      {"orvale://tethra?app=Notes", [&](RouterHome& h) { autoStart(h), h.state.tethraPreselectedApp.set(TethraApp{"x", "X", {}, {}}); },
       [](Seen& s) { s.quickStart = true, s.preselected = std::nullopt; },
       {routerNav("URL scheme received: tethra"), routerTethra("Auto-starting Tethra for background processing"), routerNav("Tethra start requested")},
       {}, [](RouterHome& h) { EXPECT_EQ(h.session->backgroundStarts, 1); }},
      {"orvale://tethra-end", [](RouterHome& h) { h.session->active = true; }, [](Seen&) {},
       {routerNav("URL scheme received: tethra-end"), routerTethra("Tethra end requested from keyboard")},
       {}, [](RouterHome& h) { EXPECT_EQ(h.session->ends, 1); }},
      {"orvale://tethra-toggle", [](RouterHome& h) { h.session->active = true; }, [](Seen&) {},
       {routerNav("URL scheme received: tethra-toggle"), routerTethra("Tethra toggle: ending session")},
       {}, [](RouterHome& h) { EXPECT_EQ(h.session->ends, 1); }},
      {"orvale://tethra-toggle", {}, [](Seen& s) { s.quickStart = true; },
       {routerNav("URL scheme received: tethra-toggle"), routerTethra("Tethra toggle: showing quick start")}},
      // share: a UUID only.
      {"orvale://share?file=" + kShareId + "&type=video", {},
       [&](Seen& s) { s.shareImport = true, s.shareId = kShareId, s.shareType = SharedContentType::audio; },
       {routerNav("URL scheme received: share"), routerNav("Share Extension import requested (type: video, fileId: " + kShareId + ")")}},
      {"orvale://share?file=" + kShareId + "&type=pdf", {},
       [&](Seen& s) { s.shareImport = true, s.shareId = kShareId, s.shareType = SharedContentType::pdf; },
       {routerNav("URL scheme received: share"), routerNav("Share Extension import requested (type: pdf, fileId: " + kShareId + ")")}},
      {"orvale://share?file=..%2F..%2Fsecrets", {}, [](Seen&) {},
       {routerNav("URL scheme received: share"), warning("Navigation", "Share Extension import refused: the file id is not a UUID")}},
      {"orvale://share", {}, [](Seen&) {}, {routerNav("URL scheme received: share")}},
      {"orvale://edit", [](RouterHome& h) { seedKeys(h, {{Constants::EditMode::pendingEditText, "Grüße 👋🏽"}}); },
       [](Seen& s) { s.recording = true, s.edit = "Grüße 👋🏽"; },
       {routerNav("URL scheme received: edit"), routerNav("Edit mode requested (text: 7 chars)")},
       {{std::string(Constants::EditMode::pendingEditText), std::nullopt}}},
      {"orvale://aiprocess", {}, [](Seen& s) { s.overlay = true, s.message = "Setting up Tethra..."; },
       {routerNav("URL scheme received: aiprocess")}, {}, [](RouterHome& h) { EXPECT_EQ(h.aiProcessRequests, 1); }},
      {"orvale://aiprocess", [](RouterHome& h) { h.session->active = true; }, [](Seen&) {},
       {routerNav("URL scheme received: aiprocess")}, {}, [](RouterHome& h) { EXPECT_EQ(h.aiProcessRequests, 1); }},
      {"orvale://sentenceprediction", {}, [](Seen& s) { s.overlay = true, s.message = "Generating predictions..."; },
       {routerNav("URL scheme received: sentenceprediction"), routerNav("Sentence prediction URL received - processing in background")},
       {}, [](RouterHome& h) { EXPECT_EQ(h.session->backgroundStarts, 0); }},
      {"orvale://sentenceprediction", autoStart, [](Seen& s) { s.overlay = true, s.message = "Processing predictions..."; },
       {routerNav("URL scheme received: sentenceprediction"), routerTethra("Auto-starting Tethra for background processing"),
        routerNav("Sentence prediction URL received - processing in background")},
       {}, [](RouterHome& h) { EXPECT_EQ(h.session->predictions, 1); }},
      {"orvale://meeting", [](RouterHome& h) { h.state.selectedTab.set(2); }, [](Seen& s) { s.tab = 0, s.meeting = true; },
       {routerNav("URL scheme received: meeting"), routerNav("Meeting recording requested from widget")}},
      {"orvale://powermode-picker", {}, [](Seen& s) { s.tab = 2; },
       {routerNav("URL scheme received: powermode-picker"), routerNav("Power Mode picker requested from widget")}},
      {"orvale://powermode?id=" + kShareId + "&autostart=true", {}, [](Seen& s) { s.tab = 2; },
       {routerNav("URL scheme received: powermode"), routerNav("Power Mode launch requested (from keyboard)")}},
      {"orvale://powermode?id=7", {}, [](Seen&) {}, {routerNav("URL scheme received: powermode")}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    // A new fixture for each row, so no setting, key or session carries over to the next.
    RouterHome h;
    if (row.prepare) row.prepare(h);
    int shortcutCalls = 0;
    // Listens in every row, so a callback emitted for the wrong host is counted as well.
    auto connection = h.services.shortcutResult->connect([&](const URLComponents& u) {
      ++shortcutCalls;
      // The listener gets the parsed URL and can still read its query; 42 comes from the one row
      // that should emit.
      EXPECT_EQ(u.value("id"), std::optional<std::string>("42"));
    });
    // Taken after the preparation, so what that changed is not put down to the URL.
    Seen expected = seen(h);
    row.expect(expected);
    // The rows expect the flows to have done their work when this returns. With auto-start on,
    // sentenceprediction must already show "Processing predictions..." in place of the router's
    // "Generating predictions...".
    h.open(row.url);
    EXPECT_EQ(seen(h), expected);
    // Compares the whole log in order, so an added, missing or moved line fails the row. For a
    // foreign scheme it must be empty.
    EXPECT_EQ(h.logged(), row.logs);
    // With a session active the source app's name must still be stored, since only the auto-start
    // path takes it.
    for (const auto& [key, value] : row.keysAfter) EXPECT_EQ(h.keyboard->stringForKey(key), value) << key;
    EXPECT_EQ(shortcutCalls, row.url.starts_with("orvale://shortcut-result") ? 1 : 0);
    if (row.check) row.check(h);
  }
}

TEST(URLSchemeRouter, ASecondEditFindsTheTextTaken) {
  RouterHome h;
  seedKeys(h, {{Constants::EditMode::pendingEditText, "hello"}});
  h.open("orvale://edit");
  // Puts the screen back to closed, so the second URL starts from the same view as the first.
  h.state.showRecording.set(false);
  h.open("orvale://edit");
  // Neither none nor the old "hello": the first edit removed the key, and the router sets an empty
  // text for a missing one.
  EXPECT_EQ(h.state.editModeOriginalText.get(), std::optional<std::string>(""));
  auto logs = h.logged();
  // Each URL logs two lines, its receipt and the request. The size is asserted first because the
  // checks below index into the list.
  ASSERT_EQ(logs.size(), 4u);
  EXPECT_EQ(logs[1].message, "Edit mode requested (text: 5 chars)");
  EXPECT_EQ(logs[3].message, "Edit mode requested (text: 0 chars)");
}

// A complete request must not get a background session on top of its own, and a request that
// arrives while the start is under way must not end in a second session.
TEST(URLSchemeRouter, ACompleteTethraRequestWithAutoStartStartsOneSession) {
  RouterHome h;
  h.settings->tethraAutoStart = true;
  // Keeps the first start from finishing until release(), so the second URL arrives in the middle
  // of it.
  h.session->hold = true;
  h.open("orvale://tethra?app=Notes&scheme=notes%3A%2F%2F&bundleId=com.notes");
  h.open("orvale://sentenceprediction");  // a second start while the first is held
  // The request took the start meant for a named app and not the background one, although
  // auto-start is on.
  EXPECT_EQ(h.session->appStarts, 1);
  EXPECT_EQ(h.session->backgroundStarts, 0) << "the later start waits for the first";
  h.session->release();
  h.loop.poll();
  // The waiting start gets its turn and is counted, but a session already runs by then: two
  // requests, one session.
  EXPECT_EQ(h.session->backgroundStarts, 1);
  EXPECT_EQ(h.session->sessionsStarted, 1);
  // Only the tethra request names an app to return to; the prediction opens nothing.
  EXPECT_EQ(h.opened, std::vector<std::string>{"notes://"});
}

}  // namespace
}  // namespace orvale
