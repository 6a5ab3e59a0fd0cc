// The webhook editor sheet and the webhook list, driven headlessly over a settings store.

#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/screens/root/RootScreens.h"
#include "app/screens/webhooks/WebhookEditorSheet.h"
#include "app/screens/webhooks/WebhooksView.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"
#include "platform/ui/TreeDiff.h"
#include "platform/RawEnum.h"
#include "tests/support/FakePeer.h"
#include "tests/support/PageSymbols.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using testing::FakePeer;
using testing::Reply;
using EditorForm = WebhookEditorSheet::Form;

// Starts from the list's own draft, so the tests get a record with the app's defaults, and a fixed
// creation time keeps them independent of the real date.
Webhook storedHook(std::string name, WebhookType type, std::string url = "https://hooks.example.com/x") {
  Webhook w = WebhooksView::draft(type, platform::Date{std::chrono::seconds{1'700'000'000}});
  w.name = std::move(name);
  w.url = std::move(url);
  return w;
}

// Keeps pumping the host's loop until `pred` holds: a test send's answer comes from another thread.
bool pumpUntil(TestHost& host, const std::function<bool()>& pred) {
  // The host is pumped before each look, because an answer posted from another thread reaches the
  // tree only when the host's loop runs. Checking without pumping would keep reading the old tree.
  return testing::eventually([&] {
    host.pump();
    return pred();
  });
}

// A page titled `title`.
Query titled(std::string title) {
  // The first member is only the label of the query; the lambda decides the match. The title is
  // captured by value because the query outlives this call.
  return Query{"title " + title, [title](const Node& n) { return n.string(prop::navigationTitle) == title; }};
}

// The first node of a subtree that matches.
std::optional<Node> firstIn(const Node& root, const std::function<bool(const Node&)>& match) {
  // Tests the node itself before its children, depth first, so the result is the first match in
  // drawing order. An empty result means that nothing in the subtree matched.
  if (match(root)) return root;
  for (const auto& c : root.children())
    if (auto found = firstIn(c, match)) return found;
  return std::nullopt;
}

// Taps the button of the presented dialog that reads `text`.
bool tapDialogButton(TestHost& host, const std::string& text) {
  // Returns false when no dialog is open or no button has that exact text, so callers wrap it in
  // an expectation. Without that, a missing dialog would look like a tap that had no effect.
  auto dialog = host.presentedAlert();
  if (!dialog) return false;
  // The text must be equal, not merely contained: "Delete" must not match the dialog's title
  // "Delete Webhook". The kind check keeps plain text nodes out.
  auto button = firstIn(*dialog, [&](const Node& n) { return n.kind() == NodeKind::Button && n.string(prop::text) == text; });
  return button && host.send(*button, Event{});
}

// ---- the form's rules ----

TEST(WebhookEditorForm, TemplatesFillInNamesURLsAndChoicesAsTheUserWouldExpect) {
  // One form goes through all the steps, so each row's expectation depends on the rows before it.
  // Reordering or inserting a step changes what the later ones should show.
  EditorForm f = EditorForm::of(WebhooksView::draft(WebhookType::outputDestination, {}));
  struct Step {
    WebhookTemplate chosen;
    std::string name, url;
    WebhookType type;
    WebhookAuthType auth;
  };
  // An empty name takes each template's name; the next template replaces a default name.
  const std::vector<Step> steps = {
      {WebhookTemplate::slack, "Slack Channel", "https://hooks.slack.com/services/", WebhookType::outputDestination,
       WebhookAuthType::none},
      {WebhookTemplate::notion, "Notion Database", "https://api.notion.com/v1/pages", WebhookType::outputDestination,
       WebhookAuthType::bearerToken},
      {WebhookTemplate::custom, "Notion Database", "https://api.notion.com/v1/pages", WebhookType::outputDestination,
       WebhookAuthType::bearerToken},
      {WebhookTemplate::make, "Make Scenario", "https://hook.eu1.make.com/", WebhookType::automationTrigger,
       WebhookAuthType::bearerToken},
      {WebhookTemplate::slack, "Slack Channel", "https://hooks.slack.com/services/", WebhookType::automationTrigger,
       WebhookAuthType::bearerToken},
      {WebhookTemplate::todoist, "Todoist Tasks", "https://api.todoist.com/api/v1/tasks", WebhookType::automationTrigger,
       WebhookAuthType::bearerToken},
      {WebhookTemplate::zapier, "Zapier Webhook", "https://hooks.zapier.com/hooks/catch/", WebhookType::automationTrigger,
       WebhookAuthType::bearerToken},
  };
  // Neither value belongs to a template, so they act as markers: they must come through all seven
  // steps unchanged.
  f.authToken = "kept";
  f.includeContext = false;
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(displayName(s.chosen)));
    // Follow the type through the sequence: it is outputDestination until Make sets
    // automationTrigger, and it stays so at the next Slack step because Slack names no type. The
    // bearer token that Notion chose stays in the same way.
    f.applyTemplate(s.chosen);
    EXPECT_EQ(f.template_, s.chosen);
    EXPECT_EQ(f.name, s.name);
    EXPECT_EQ(f.urlString, s.url);
    EXPECT_EQ(f.type, s.type);
    EXPECT_EQ(f.authType, s.auth);
    EXPECT_EQ(f.authToken, "kept");
    EXPECT_FALSE(f.includeContext);
  }
  // A typed name survives every template, a typed URL none but Custom; the match is exact.
  for (std::string typed : {"Team alerts", "slack channel", " Slack Channel"}) {
    // The last two names are near misses of "Slack Channel", one by case and one by a leading
    // space. Both must count as typed by the user and survive the change to Notion.
    f.name = typed;
    // Set again in each round, since the Notion step at the end of the round before replaced it.
    f.urlString = "https://typed.example.com/";
    f.applyTemplate(WebhookTemplate::custom);
    EXPECT_EQ(f.urlString, "https://typed.example.com/");
    f.applyTemplate(WebhookTemplate::notion);
    EXPECT_EQ(f.name, typed);
    EXPECT_EQ(f.urlString, "https://api.notion.com/v1/pages");
  }
  // One name for each row of the table; custom has none. Adding a template with defaults means
  // changing this number as well.
  EXPECT_EQ(WebhookEditorSheet::templateDefaultNames().size(), 5u);
}

TEST(WebhookEditorForm, ValidityAndTheClearTextWarning) {
  struct Case {
    std::string name, url;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", "https://", false},          {" \t ", "https://a.example", false}, {"A", "https://", true},
      {"A", "", false},                 {"A", "not a url", false},             {"\nA", "https://x.example/", true},
      {" A ", "http://x.example", true}, {"A", " https://x.example", false},  {"A", "https://x.example/a b", false},
  };
  for (const auto& c : cases) {
    // A fresh form for each case leaves the other fields at their defaults, so only the name and
    // the URL can decide the result.
    EditorForm f;
    f.name = c.name;
    f.urlString = c.url;
    EXPECT_EQ(f.isValid(), c.valid) << "'" << c.name << "' '" << c.url << "'";
  }
  // The rows exercise the conditions one at a time: scheme in either case, no authentication,
  // https, and three ways to name this machine. The ones with a port show that the port does not
  // disturb the host comparison.
  struct Warn {
    std::string url;
    WebhookAuthType auth;
    bool warns;
  };
  const std::vector<Warn> warnings = {
      {"http://hooks.example.com/x", WebhookAuthType::bearerToken, true},
      {"HTTP://hooks.example.com/x", WebhookAuthType::basicAuth, true},
      {"http://hooks.example.com/x", WebhookAuthType::none, false},
      {"https://hooks.example.com/x", WebhookAuthType::apiKeyHeader, false},
      {"http://127.0.0.1:8080/x", WebhookAuthType::bearerToken, false},
      {"http://localhost/x", WebhookAuthType::bearerToken, false},
      {"http://[::1]:80/x", WebhookAuthType::bearerToken, false},
  };
  for (const auto& w : warnings) {
    // The name stays empty, so these forms are not valid as a whole. The warning has to work all
    // the same, as it depends only on the URL and the authentication.
    EditorForm f;
    f.urlString = w.url;
    f.authType = w.auth;
    EXPECT_EQ(f.sendsCredentialInClear(), w.warns) << w.url;
  }
}

TEST(WebhookEditorForm, SavingAndTestingBuildTheirRecords) {
  Webhook original = storedHook("Old", WebhookType::outputDestination);
  // The original gets values that differ from what a test record needs: switched off, and with a
  // history. The checks below can then tell a field that was carried over from one that was reset.
  original.isEnabled = false;
  original.authType = WebhookAuthType::apiKeyHeader;
  original.authHeader = "X-Hook-Secret";
  original.lastTriggered = platform::Date{std::chrono::seconds{1'700'000'100}};
  original.lastStatus = "Success";
  // Later than both the creation and the last trigger time, so a field wrongly set to now, or
  // wrongly left old, shows up as a difference.
  const platform::Date now{std::chrono::seconds{1'750'000'000}};

  // Empty text is saved as no token, " k " keeps its spaces although the name is trimmed, and
  // "kept" is stored even though no authentication is chosen.
  struct Case {
    std::string token;
    WebhookAuthType auth;
    std::optional<std::string> saved;
  };
  for (const auto& c : std::vector<Case>{{"", WebhookAuthType::bearerToken, std::nullopt},
                                         {" k ", WebhookAuthType::apiKeyHeader, " k "},
                                         {"kept", WebhookAuthType::none, "kept"}}) {
    EditorForm f = EditorForm::of(original);
    // Spaces and tabs on both sides: the saved record must read "New name", while the test record
    // below keeps the text exactly as typed.
    f.name = " \tNew name\t ";
    f.type = WebhookType::contextSource;
    f.urlString = "https://new.example.com/x";
    f.authType = c.auth;
    f.authToken = c.token;
    f.includeOutput = false;
    auto saved = WebhookEditorSheet::savedWebhook(original, f, now);
    EXPECT_EQ(saved.id, original.id);
    EXPECT_EQ(saved.name, "New name");
    EXPECT_EQ(saved.type, WebhookType::contextSource);
    EXPECT_EQ(saved.url, "https://new.example.com/x");
    EXPECT_EQ(saved.authType, c.auth);
    EXPECT_EQ(saved.authToken, c.saved);
    EXPECT_EQ(saved.authHeader, "X-Hook-Secret");  // an API key keeps the header name its endpoint wants
    EXPECT_FALSE(saved.isEnabled);
    EXPECT_FALSE(saved.includeOutput);
    EXPECT_EQ(saved.lastTriggered, original.lastTriggered);
    EXPECT_EQ(saved.lastStatus, "Success");
    EXPECT_EQ(saved.createdAt, original.createdAt);
    EXPECT_EQ(saved.updatedAt, now);

    // Built from the same form and time as the saved record, so the differences checked here come
    // from testRecord alone.
    auto test = WebhookEditorSheet::testRecord(original, f, now);
    EXPECT_EQ(test.name, " \tNew name\t ");
    EXPECT_TRUE(test.isEnabled);
    EXPECT_FALSE(test.lastTriggered);
    EXPECT_FALSE(test.lastStatus);
    // The saved record keeps the original's creation time; the test record takes the current one.
    EXPECT_EQ(test.createdAt, now);
    EXPECT_EQ(test.authHeader, "X-Hook-Secret");
  }
}

// ---- the sheet ----

// The sheet presented over a root, with what it handed back.
struct WebhookEditorFixture {
  // The members' order matters. The home must exist before it can open the settings, and since
  // members are destroyed in reverse, the host goes away before the settings it refers to.
  testing::SettingsHome home;
  std::unique_ptr<SharedSettings> settings = home.open();
  std::vector<Webhook> saved;
  int deletes = 0;
  std::unique_ptr<TestHost> host;
  HapticRecorder haptics;

  void show(Webhook w, bool isNew) {
    // The builder runs again on later builds, so it holds its own copies of the record and the
    // flag. The callbacks reach the fixture through this, which therefore must not move after
    // show.
    host = std::make_unique<TestHost>([this, w, isNew](Context& c) {
      // Starts as true, so the sheet is already presented after the pump at the end of show.
      // Dismissing it clears this state, which is what isOpen observes.
      auto shown = c.state<bool>("shown", true);
      return Text("Presenter").sheet(shown.binding(), [this, w, isNew](Context& inner) {
        return inner.view(WebhookEditorSheet{w, isNew, [this](Webhook s) { saved.push_back(std::move(s)); }, [this] { ++deletes; }});
      });
    });
    // The environment wants a shared pointer, but the fixture keeps ownership. The empty deleter
    // prevents a second delete when the host lets go of it.
    host->setEnvironmentObject(std::shared_ptr<SharedSettings>(settings.get(), [](SharedSettings*) {}));
    host->pump();
  }
  // Pumps first so that a dismissal just requested is applied before the sheet is looked up.
  bool isOpen() {
    host->pump();
    return host->presentedSheet().has_value();
  }
  bool selected(const std::string& id) { return host->get(byId(id)).flag(prop::selected); }
  bool enabled(const std::string& id) { return host->isEnabled(host->get(byId(id))); }
  std::string testLabel() { return host->textOf(host->get(byId("webhookEditor.test"))); }
};

TEST(WebhookEditorSheetView, ANewDraftOpensEmptyAndValidatesTheName) {
  WebhookEditorFixture f;
  f.show(WebhooksView::draft(WebhookType::outputDestination, {}), true);
  EXPECT_TRUE(f.host->exists(titled("Add Webhook")));
  EXPECT_FALSE(f.host->exists(byId("webhookEditor.delete")));
  EXPECT_TRUE(f.selected("webhookEditor.template.custom"));
  EXPECT_TRUE(f.selected("webhookEditor.type.output"));
  EXPECT_TRUE(f.selected("webhookEditor.auth.none"));
  EXPECT_FALSE(f.host->exists(byId("webhookEditor.token")));
  for (auto id : {"input", "output", "modeName", "context", "timestamp"})
    EXPECT_TRUE(f.host->get(byId(std::string("webhookEditor.include.") + id)).flag(prop::isOn)) << id;
  EXPECT_FALSE(f.enabled("webhookEditor.save"));
  EXPECT_FALSE(f.enabled("webhookEditor.test"));
  // Three spaces are trimmed away to nothing, so the form stays invalid although the field is not
  // empty.
  f.host->type(byId("webhookEditor.name"), "   ");
  EXPECT_FALSE(f.enabled("webhookEditor.save"));
  f.host->type(byId("webhookEditor.name"), "Mine");
  EXPECT_TRUE(f.enabled("webhookEditor.save"));
  EXPECT_TRUE(f.enabled("webhookEditor.test"));

  // A context source hides the payload box; its flags stay and are saved.
  f.host->toggle(byId("webhookEditor.include.timestamp"), false);
  f.host->tap(byId("webhookEditor.type.context"));
  EXPECT_FALSE(f.host->exists(byId("webhookEditor.payload")));
  // Back to None after typing a token: the field goes, the token is still saved.
  f.host->tap(byId("webhookEditor.auth.basic"));
  EXPECT_EQ(f.host->get(byId("webhookEditor.token")).string(prop::placeholder), "API Key / Token");
  f.host->type(byId("webhookEditor.token"), "s3cret-token");
  f.host->tap(byId("webhookEditor.auth.none"));
  EXPECT_FALSE(f.host->exists(byId("webhookEditor.token")));
  f.host->tap(byId("webhookEditor.save"));
  ASSERT_EQ(f.saved.size(), 1u);
  EXPECT_EQ(f.saved[0].type, WebhookType::contextSource);
  EXPECT_FALSE(f.saved[0].includeTimestamp);
  EXPECT_EQ(f.saved[0].authToken, "s3cret-token");
  // Save has to dismiss the sheet as well as call back.
  EXPECT_FALSE(f.isOpen());
}

// The token is distinctive text, so searching for its first part in each serialised form is enough
// to show a leak, even a shortened one.
TEST(WebhookEditorSheetView, TheTokenIsMaskedAndReachesNoTreePatchOrDump) {
  WebhookEditorFixture f;
  auto w = storedHook("Notion", WebhookType::outputDestination);
  w.authType = WebhookAuthType::bearerToken;
  w.authToken = "ntn_SECRET_4242";
  f.show(w, false);
  EXPECT_TRUE(f.host->exists(titled("Edit Webhook")));
  EXPECT_TRUE(f.host->exists(byId("webhookEditor.delete")));
  // Proves first that the field really holds the token. Without this, the searches below would
  // also pass if the token had simply been lost.
  EXPECT_EQ(f.host->secureText(byId("webhookEditor.token")), "ntn_SECRET_4242");
  EXPECT_EQ(f.host->dump().find("ntn_SECRET"), std::string::npos);
  // Taken before the tap. Changing the kind changes the field's placeholder, so the patch between
  // the two trees covers a change to the secret field itself.
  const Node before = f.host->tree();
  f.host->tap(byId("webhookEditor.auth.api_key"));
  EXPECT_EQ(f.host->dump().find("ntn_SECRET"), std::string::npos);
  auto patch = diffTrees(before, f.host->tree());
  EXPECT_EQ(patch.find("ntn_SECRET"), std::string::npos);
  EXPECT_EQ(encodeTree(f.host->tree()).find("ntn_SECRET"), std::string::npos);
}

// The stored hook has no authentication, so its http URL alone gives no warning. It appears with
// the bearer choice and goes as soon as the URL is https, without a save in between.
TEST(WebhookEditorSheetView, PlainHTTPWithACredentialShowsTheWarning) {
  WebhookEditorFixture f;
  f.show(storedHook("Hook", WebhookType::outputDestination, "http://hooks.example.com/x"), false);
  EXPECT_FALSE(f.host->exists(byId("webhookEditor.clearTextWarning")));
  f.host->tap(byId("webhookEditor.auth.bearer"));
  EXPECT_EQ(f.host->textOf(f.host->get(byId("webhookEditor.clearTextWarning"))),
            "Not encrypted: the credential is sent as clear text.");
  f.host->type(byId("webhookEditor.url"), "https://hooks.example.com/x");
  EXPECT_FALSE(f.host->exists(byId("webhookEditor.clearTextWarning")));
}

TEST(WebhookEditorSheetView, TheTestShowsItsOutcomeForThreeSeconds) {
  FakePeer peer;
  // The answer waits a little, so the running test is seen before its outcome: a peer on this
  // machine can answer within the tap's own redraw.
  peer.on("POST", "/ok", Reply::text(200, "fine").afterDelay(std::chrono::milliseconds(500)));
  peer.on("POST", "/fail", Reply::text(500, "broken"));
  WebhookEditorFixture f;
  auto w = storedHook("Hook", WebhookType::outputDestination, peer.url("/ok"));
  // Switched off on purpose: the test must still send, because testRecord enables its own copy.
  w.isEnabled = false;
  f.show(w, false);
  EXPECT_EQ(f.testLabel(), "Test Webhook");

  f.host->tap(byId("webhookEditor.test"));
  // Relies on the delayed answer: the state is set to testing within the tap, before any response
  // can replace it.
  EXPECT_EQ(f.testLabel(), "Testing...");
  EXPECT_FALSE(f.enabled("webhookEditor.test"));
  EXPECT_TRUE(f.enabled("webhookEditor.save"));
  // Waits in real time, since the answer comes over a socket. The three seconds of display that
  // follow run on the host's clock and are stepped by hand.
  ASSERT_TRUE(pumpUntil(*f.host, [&] { return f.testLabel() == "Success!"; }));
  EXPECT_TRUE(f.host->exists(bySymbol("checkmark.circle.fill")));
  EXPECT_EQ(peer.requests().back().header("Content-Type"), "application/json");
  // 2.9 seconds is just inside the three-second display and the further 0.2 brings it to 3.1, so
  // the two checks bracket the moment at which the label goes back.
  f.host->advance(2.9);
  EXPECT_EQ(f.testLabel(), "Success!");
  f.host->advance(0.2);
  EXPECT_EQ(f.testLabel(), "Test Webhook");
  auto events = f.haptics.events();
  EXPECT_NE(std::find(events.begin(), events.end(), HapticEvent{"impact", "light", 1}), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), HapticEvent{"notification", "success", 1}), events.end());

  // The new URL is only typed, not saved, so a request to this path shows that the test reads the
  // form as it is now.
  f.host->type(byId("webhookEditor.url"), peer.url("/fail"));
  f.host->tap(byId("webhookEditor.test"));
  ASSERT_TRUE(pumpUntil(*f.host, [&] { return f.testLabel() == "HTTP 500"; }));
  EXPECT_TRUE(f.host->exists(bySymbol("xmark.circle.fill")));
  f.host->advance(3.1);
  EXPECT_EQ(f.testLabel(), "Test Webhook");
  EXPECT_TRUE(f.saved.empty());
  EXPECT_FALSE(f.settings->webhooks->size());  // nothing stored, nothing recorded
}

// The static checks come first because a failure without a text cannot easily be provoked through
// a real request.
TEST(WebhookEditorSheetView, AnInvalidURLFailsWithoutARequestAndAFailureWithoutTextIsUnknown) {
  using Outcome = WebhookEditorSheet::TestStatus;
  EXPECT_EQ(WebhookEditorSheet::testOutcome(false, std::nullopt), Outcome::failed("Unknown error"));
  EXPECT_EQ(WebhookEditorSheet::testOutcome(false, "HTTP 404"), Outcome::failed("HTTP 404"));
  EXPECT_EQ(WebhookEditorSheet::testOutcome(true, std::nullopt), Outcome::success());

  WebhookEditorFixture f;
  f.show(storedHook("Hook", WebhookType::outputDestination, "not a url"), false);
  // The button is disabled then; a tap that comes anyway still sends nothing.
  auto button = f.host->get(byId("webhookEditor.test"));
  // The handler is taken from the node and called directly, which goes past the disabled state
  // that a normal tap would respect.
  ASSERT_TRUE(button.handler(EventKind::Tap));
  (*button.handler(EventKind::Tap))(Event{});
  f.host->pump();
  EXPECT_EQ(f.testLabel(), "Invalid URL");
  // The light tap comes after the URL check in the handler, so no haptic event shows that it
  // returned early, before starting the coroutine.
  EXPECT_TRUE(f.haptics.events().empty());
  // Longer than the three seconds that a finished test is shown. This path starts no timer, so the
  // message must still be there.
  f.host->advance(5);
  EXPECT_EQ(f.testLabel(), "Invalid URL");  // stays until the next test
}

TEST(WebhookEditorSheetView, ATestThatOutlivesItsSheetTouchesNothing) {
  FakePeer peer;
  peer.on("POST", "/slow", Reply::text(200, "ok").afterDelay(std::chrono::milliseconds(200)));
  WebhookEditorFixture f;
  f.show(storedHook("Hook", WebhookType::outputDestination, peer.url("/slow")), false);
  // The two taps follow each other directly, and the answer is held back for 200 ms, so the sheet
  // closes while the request is still under way.
  f.host->tap(byId("webhookEditor.test"));
  f.host->tap(byId("webhookEditor.cancel"));
  EXPECT_FALSE(f.isOpen());
  ASSERT_TRUE(peer.waitForRequests(1));
  // With the sheet gone there is no label to watch. The haptic event is the remaining sign of a
  // finished test, and because it follows the write of the outcome, seeing it means that the write
  // to the closed sheet has already happened.
  ASSERT_TRUE(pumpUntil(*f.host, [&] {
    auto events = f.haptics.events();
    return std::find(events.begin(), events.end(), HapticEvent{"notification", "success", 1}) != events.end();
  }));
  // Lets the wait run out too, so the second write, back to idle, also takes place with no sheet
  // open.
  f.host->advance(3.1);
  EXPECT_FALSE(f.isOpen());
  EXPECT_TRUE(f.saved.empty());
}

TEST(WebhookEditorSheetView, DeletingAsksFirstAndCallsTheHostOnce) {
  WebhookEditorFixture f;
  f.show(storedHook("Hook", WebhookType::outputDestination), false);
  f.host->tap(byId("webhookEditor.delete"));
  ASSERT_TRUE(f.host->presentedAlert());
  EXPECT_EQ(f.host->presentedAlert()->string(prop::title), "Delete Webhook");
  EXPECT_EQ(f.host->presentedAlert()->string(prop::message), "This will permanently delete the webhook configuration.");
  // Cancel closes only the dialog. The sheet must stay open and the counter at zero, so that the
  // second round starts from the same state.
  EXPECT_TRUE(tapDialogButton(*f.host, "Cancel"));
  EXPECT_FALSE(f.host->presentedAlert());
  EXPECT_TRUE(f.isOpen());
  EXPECT_EQ(f.deletes, 0);
  f.host->tap(byId("webhookEditor.delete"));
  EXPECT_TRUE(tapDialogButton(*f.host, "Delete"));
  EXPECT_FALSE(f.host->presentedAlert());
  EXPECT_EQ(f.deletes, 1);
  // Deleting must not hand back a record as well, which would make the host store what it is
  // removing.
  EXPECT_TRUE(f.saved.empty());
}

// ---- the list ----

struct WebhookListFixture {
  testing::SettingsHome home;
  std::unique_ptr<SharedSettings> settings = home.open();
  // Pins the language and the time zone, since the rows show relative times as words, such as "2
  // hr. ago". It is declared before the host so that it is in force when the first tree is built.
  testing::ScopedEnvironment locale{{{"LC_ALL", "en_US.UTF-8"}, {"TZ", "Europe/Berlin"}}};
  std::unique_ptr<TestHost> host;

  WebhookListFixture() {
    host = std::make_unique<TestHost>([](Context& c) { return NavigationStack(c.view(WebhooksView{})); });
    host->setEnvironmentObject(std::shared_ptr<SharedSettings>(settings.get(), [](SharedSettings*) {}));
    host->pump();
  }
  std::string count() { return host->textOf(host->get(byId("webhooks.count"))); }
  // Collects the names in drawing order, so the tests can compare a section's order and not just
  // its contents.
  std::vector<std::string> rowNames(const std::string& section) {
    std::vector<std::string> names;
    auto s = host->get(byId("webhooks.section." + section));
    std::function<void(const Node&)> walk = [&](const Node& n) {
      if (n.string(prop::accessibilityIdentifier) == "webhookRow") {
        // The name is the first text in a row, and the walk stops at the row so that its other
        // texts are not collected. A row without text would make this dereference an empty
        // optional.
        names.push_back(firstIn(n, [](const Node& t) { return t.kind() == NodeKind::Text; })->string(prop::text));
        return;
      }
      for (const auto& c : n.children()) walk(c);
    };
    walk(s);
    return names;
  }
};

TEST(WebhooksViewList, CountLinesSectionsAndAddCards) {
  WebhookListFixture f;
  EXPECT_EQ(f.count(), "No webhooks configured yet.");
  for (auto raw : {"context", "output", "trigger"}) EXPECT_TRUE(f.host->exists(byId(std::string("webhooks.add.") + raw)));
  EXPECT_TRUE(f.host->exists(byText("Add Context Source")));
  f.settings->addWebhook(storedHook("Out", WebhookType::outputDestination));
  // Changes to the store show up in the tree only after the host has been pumped.
  f.host->pump();
  EXPECT_EQ(f.count(), "1 webhook configured");
  // An add card stands in for an empty section: with one output webhook its card goes, while the
  // other two stay.
  EXPECT_FALSE(f.host->exists(byId("webhooks.add.output")));
  EXPECT_TRUE(f.host->exists(byId("webhooks.add.context")));
  EXPECT_TRUE(f.host->exists(byId("webhooks.add.trigger")));
  f.settings->addWebhook(storedHook("Src", WebhookType::contextSource));
  f.settings->addWebhook(storedHook("Out 2", WebhookType::outputDestination));
  f.host->pump();
  EXPECT_EQ(f.count(), "3 webhooks configured");
  // Called directly, without a list, to cover a count that the steps above skip: they go from one
  // webhook to three.
  EXPECT_EQ(WebhooksView::countLine(2), "2 webhooks configured");
}

TEST(WebhooksViewList, RowsShowTheirTemplateRequestLineAndStatus) {
  WebhookListFixture f;
  // Three records for three row states: without a name or a trigger time, with the status
  // "Success", and with the same word in lower case. Two of the URLs carry SECRETPATH, which the
  // list must not show.
  auto never = storedHook("", WebhookType::contextSource, "https://api.example.com/hooks/catch/SECRETPATH");
  never.template_ = WebhookTemplate::zapier;
  auto ok = storedHook("Slack", WebhookType::outputDestination, "https://hooks.slack.com/services/T0/B0/SECRETPATH");
  ok.template_ = WebhookTemplate::slack;
  ok.lastTriggered = f.home.clock.now();
  ok.lastStatus = "Success";
  auto lower = storedHook("Lower", WebhookType::automationTrigger, "https://");
  lower.lastTriggered = f.home.clock.now();
  lower.lastStatus = "success";
  for (const auto& w : {never, ok, lower}) f.settings->addWebhook(w);
  // The trigger times came from the home's clock, so setting the host's clock two hours past it
  // gives "2 hr. ago" on both triggered rows.
  f.host->clock().setNow(f.home.clock.now() + std::chrono::hours(2));
  f.host->runtime().invalidate();
  f.host->pump();

  EXPECT_TRUE(f.host->exists(byText("Untitled Webhook")));
  EXPECT_TRUE(f.host->exists(byText("GET api.example.com")));
  EXPECT_TRUE(f.host->exists(byText("POST hooks.slack.com")));
  EXPECT_TRUE(f.host->exists(byText("POST ")));
  EXPECT_TRUE(f.host->exists(byText("Never triggered")));
  EXPECT_EQ(f.host->findAll(byText("Last: 2 hr. ago")).size(), 2u);
  EXPECT_EQ(f.host->dump().find("SECRETPATH"), std::string::npos);
  auto statuses = f.host->findAll(byId("webhookRow.status"));
  // Two and not three: the row without a trigger has no status mark. The order below follows the
  // sections, with the output row before the automation trigger.
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].color(prop::foreground)->name, "green");
  EXPECT_EQ(statuses[1].color(prop::foreground)->name, "orange");  // only "Success" as written counts
  EXPECT_EQ(f.host->findAll(byText("•")).size(), 2u);
  EXPECT_TRUE(f.host->exists(bySymbol("bubble.left.fill")));
  EXPECT_TRUE(f.host->exists(bySymbol("link")));
  EXPECT_EQ(WebhookRowView::templateColor(WebhookTemplate::notion), Color::named("gray"));
  EXPECT_EQ(WebhookRowView::templateColor(WebhookTemplate::todoist), Color::named("red"));
  EXPECT_EQ(WebhookRowView::templateColor(WebhookTemplate::custom), Color::named("blue"));
}

TEST(WebhooksViewList, DraftsOpenTheEditorAndASavedOneComesLastInItsSection) {
  WebhookListFixture f;
  f.settings->addWebhook(storedHook("First", WebhookType::contextSource));
  f.host->pump();
  // Created after the setup, so its first event is the one from the toolbar tap.
  HapticRecorder haptics;
  f.host->tap(byId("webhooks.addToolbar"));
  ASSERT_TRUE(f.host->presentedSheet());
  EXPECT_TRUE(f.host->exists(titled("Add Webhook")));
  EXPECT_TRUE(f.host->get(byId("webhookEditor.type.output")).flag(prop::selected));
  EXPECT_EQ(f.host->get(byId("webhookEditor.url")).string(prop::value), "https://");
  EXPECT_EQ(haptics.events().front(), (HapticEvent{"impact", "light", 1}));
  // Closing the sheet without Save must drop the draft; the store still holds only the first
  // webhook.
  f.host->dismissPresented();  // nothing stored
  EXPECT_EQ(f.settings->webhooks->size(), 1u);

  // The add card of a section opens a draft of that section's type, whereas the toolbar's draft
  // starts as an output.
  f.host->tap(byId("webhooks.add.trigger"));
  EXPECT_TRUE(f.host->get(byId("webhookEditor.type.trigger")).flag(prop::selected));
  f.host->dismissPresented();

  // The context section has a row, so the toolbar's draft is typed into place.
  f.host->tap(byId("webhooks.addToolbar"));
  f.host->type(byId("webhookEditor.name"), "Second");
  f.host->tap(byId("webhookEditor.type.context"));
  f.host->tap(byId("webhookEditor.save"));
  EXPECT_FALSE(f.host->presentedSheet());
  // The new record follows the existing one, so it was appended to the store and was not placed by
  // name or type.
  EXPECT_EQ(f.rowNames("context"), (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(f.count(), "2 webhooks configured");
}

TEST(WebhooksViewList, TheSwitchRetypingAndDeletingGoThroughTheStore) {
  WebhookListFixture f;
  auto a = storedHook("A", WebhookType::outputDestination);
  auto b = storedHook("B", WebhookType::contextSource);
  auto c = storedHook("C", WebhookType::outputDestination);
  c.authType = WebhookAuthType::apiKeyHeader;
  c.authToken = "key";
  c.authHeader = "X-Hook-Secret";
  for (const auto& w : {a, b, c}) f.settings->addWebhook(w);
  // A mode that uses A and C but not B, so the deletion at the end can show that exactly one id is
  // taken out.
  PowerMode mode;
  mode.id = platform::UUID::random();
  mode.name = "Mail";
  mode.enabledWebhookIds = {a.id, c.id};
  f.settings->addPowerMode(mode);
  f.host->pump();

  // The switch: only isEnabled and updatedAt change, the row keeps its place.
  HapticRecorder haptics;
  // The context sources come first: B's is the first switch.
  const Webhook before = f.settings->webhooks->at(1);
  // Moves the store's clock on, so that a refreshed updatedAt differs from the old one.
  f.home.clock.advance(std::chrono::seconds(30));
  f.host->toggle(byId("webhookRow.switch"), false);
  Webhook after = f.settings->webhooks->at(1);
  EXPECT_FALSE(after.isEnabled);
  EXPECT_EQ(after.updatedAt, f.home.clock.now());
  // Puts back the two fields that may change and then compares the whole records. Any other field
  // touched by the switch makes the comparison fail, without listing them all.
  after.isEnabled = before.isEnabled;
  after.updatedAt = before.updatedAt;
  EXPECT_EQ(after, before);
  EXPECT_EQ(haptics.events().back(), (HapticEvent{"selection", "", 1}));
  EXPECT_FALSE(f.host->presentedSheet());  // the switch is not a tap on the row
  EXPECT_EQ(f.rowNames("output"), (std::vector<std::string>{"A", "C"}));

  // Retyping C moves it to the context sources, after B as the whole list orders them; its API
  // key keeps its header name.
  f.host->tap(byText("C"));
  EXPECT_TRUE(f.host->exists(titled("Edit Webhook")));
  f.host->tap(byId("webhookEditor.type.context"));
  f.host->tap(byId("webhookEditor.save"));
  EXPECT_EQ(f.rowNames("output"), (std::vector<std::string>{"A"}));
  EXPECT_EQ(f.rowNames("context"), (std::vector<std::string>{"B", "C"}));
  // C is still at index 2: retyping replaces the record in its place, and the sections are only a
  // view of the same list.
  EXPECT_EQ(f.settings->webhooks->at(2).authHeader, "X-Hook-Secret");
  EXPECT_EQ(f.settings->webhooks->at(2).authToken, "key");
  EXPECT_EQ(f.host->dump().find("key\""), std::string::npos);

  // Deleting from the editor drops the row, the count and the id in every Power Mode.
  f.host->tap(byText("A"));
  f.host->tap(byId("webhookEditor.delete"));
  EXPECT_TRUE(tapDialogButton(*f.host, "Delete"));
  EXPECT_FALSE(f.host->presentedSheet());
  EXPECT_EQ(f.count(), "2 webhooks configured");
  // C has moved to the context sources, so deleting A leaves the output section empty and its add
  // card comes back.
  EXPECT_TRUE(f.host->exists(byId("webhooks.add.output")));
  // The mode must lose A's id and keep C's, since retyping a webhook does not change its id.
  for (const auto& m : f.settings->powerModes.get())
    if (m.id == mode.id) EXPECT_EQ(m.enabledWebhookIds, (std::vector<platform::UUID>{c.id}));
}

TEST(WebhooksViewList, TheRootScreensSlotPushesTheList) {
  // Set up by hand instead of with the list fixture, because the list must be reached by a link
  // from another page. The host is declared last, so it is destroyed before the settings it
  // borrows.
  testing::SettingsHome home;
  auto settings = home.open();
  TestHost host([](Context&) {
    return NavigationStack(NavigationLink(Text("Open"), [](Context& ctx) { return RootScreens::of(ctx).showWebhooks(ctx); }));
  });
  host.setEnvironmentObject(std::shared_ptr<SharedSettings>(settings.get(), [](SharedSettings*) {}));
  host.tap(byText("Open"));
  // The dump is printed on failure, to show which page was opened instead.
  EXPECT_TRUE(host.exists(titled("Webhooks"))) << host.dump();
  EXPECT_TRUE(host.exists(byText("No webhooks configured yet.")));
}

TEST(WebhooksViewList, ThePageDrawsEverySymbolOfTheScreens) {
  const auto symbols = testing::pageSymbols();
  // Guards the checks below: with an empty set they would all fail, and this says at once that the
  // symbols could not be read.
  ASSERT_FALSE(symbols.empty());
  // Going through all enumerators means that a newly added template is checked without a change
  // here.
  for (auto t : platform::allCases<WebhookTemplate>()) EXPECT_TRUE(symbols.contains(std::string(icon(t)))) << icon(t);
  for (std::string s : {"plus", "plus.circle.fill", "checkmark.circle.fill", "xmark.circle.fill"})
    EXPECT_TRUE(symbols.contains(s)) << s;
}

}  // namespace
}  // namespace orvale
