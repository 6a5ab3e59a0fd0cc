/*
 * Checks the meeting activity at three levels: the coding and formatting of its data, the views
 * built directly from a state, and the full path in which a child process requests, updates and
 * ends an activity that the bundle host shows. The helpers reduce view trees to colour names and
 * joined text, so expectations can be written as short strings. In the tests that use a child
 * process, changes reach the host some time after the child exits, so they are awaited with
 * waitFor before the details are checked.
 */
#include "widget/MeetingRecordingLiveActivity.h"

#include "platform/json/JSONCoding.h"
#include "widget/testing/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace orvale;
using namespace orvale::ui;
using namespace orvale::widget;
using orvale::widget::testing::BundleHost;
using orvale::widget::testing::within;
using MeetingState = MeetingRecordingAttributes::ContentState;
using platform::json::Json;

namespace {

template <class T>
std::string colorName(const Node& n, ui::PropertyKey<T> key) {
  auto c = n.color(key);
  return c ? c->name : "<none>";
}

// The colours of a view's filled circles, in tree order.
std::vector<std::string> discColors(const Node& root) {
  std::vector<std::string> out;
  for (const auto& n : within(root, byKind(NodeKind::Shape))) out.push_back(colorName(n, ui::prop::fill));
  return out;
}

Node only(const Node& root, const Query& q) {
  auto found = within(root, q);
  // EXPECT is used because an ASSERT cannot return from a function with a value. On no match an
  // empty node is returned, so the caller's own check goes on and fails visibly.
  EXPECT_EQ(found.size(), 1u) << q.description << "\n" << dumpTree(root);
  return found.empty() ? Node() : found.front();
}

std::string textOf(const Node& root) {
  std::string s;
  for (const auto& n : within(root, byKind(NodeKind::Text))) {
    // Empty texts are skipped so they add no stray space: an empty status gives "Standup 00:00 •"
    // with nothing after the dot.
    if (n.string(prop::text).empty()) continue;
    if (!s.empty()) s += ' ';
    s += n.string(prop::text);
  }
  return s;
}

// Runs the app's side of an activity in another process; its output line.
std::string child(const BundleHost& b, const std::string& args) {
  // Without the variable, the program is looked for below the current directory.
  const char* build = std::getenv("ORVALE_BUILD_DIR");
  std::string program = std::string(build ? build : ".") + "/widget/widget_activity_child";
  // The arguments pass through the shell as they are. Callers wrap their JSON in single quotes, so
  // the JSON must not contain one itself.
  std::string command = "'" + program + "' '" + b.home.path().string() + "' " + args;
  std::string out;
  // If the process cannot be started the result is empty, which the test that needs an id catches
  // with its own check.
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    // Waits for the child to exit, so by the time this function returns the app's side of the
    // command has finished.
    EXPECT_EQ(::pclose(p), 0) << command;
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string stateJSON(int seconds, bool paused, const std::string& status) {
  return MeetingState{seconds, paused, status}.toJSON().dump();
}

}  // namespace

TEST(MeetingRecordingAttributes, FormatsTheDurationWithHoursOnlyFromAnHourOn) {
  // The pairs sit on both sides of each change of form, 59 and 60 as well as 3599 and 3600; the
  // last shows that hours may take three digits.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "00:00"},      {59, "00:59"},      {60, "01:00"},        {65, "01:05"},          {3599, "59:59"},
      {3600, "1:00:00"}, {3725, "1:02:05"}, {36'000, "10:00:00"}, {360'000, "100:00:00"},
  };
  for (auto [seconds, text] : cases) EXPECT_EQ((MeetingState{seconds, false, ""}.formattedDuration()), text) << seconds;
}

TEST(MeetingRecordingAttributes, DecodesTheAppsCodingAndWritesItBackByteForByte) {
  const std::string attributes = R"({"meetingTitle":"Quarterly planning"})";
  // The keys stand in the order toJSON writes them, since the dump is compared as text further
  // down.
  const std::string state = R"({"elapsedSeconds":3725,"isPaused":true,"statusText":"Paused"})";
  auto a = MeetingRecordingAttributes::fromJSON(Json::parse(attributes));
  auto s = MeetingState::fromJSON(Json::parse(state));
  EXPECT_EQ(a.meetingTitle, "Quarterly planning");
  EXPECT_EQ(s, (MeetingState{3725, true, "Paused"}));
  EXPECT_EQ(a.toJSON().dump(), attributes);
  EXPECT_EQ(s.toJSON().dump(), state);
  EXPECT_EQ(std::hash<MeetingState>{}(s), std::hash<MeetingState>{}(MeetingState{3725, true, "Paused"}));
  // Another coding of the same meaning is refused, not guessed at.
  EXPECT_THROW(MeetingRecordingAttributes::fromJSON(Json::parse(R"({"title":"x"})")), platform::json::DecodingError);
  // The quoted "3" is not converted to a number; a wrong type is refused just like a missing key.
  EXPECT_THROW(MeetingState::fromJSON(Json::parse(R"({"elapsedSeconds":"3","isPaused":false,"statusText":""})")),
               platform::json::DecodingError);
}

TEST(MeetingRecordingLiveActivity, ThePausedStateIsOrangeWhereverTheStateColourIsUsed) {
  struct Case {
    bool paused;
    const char* color;
    const char* symbol;
    const char* label;
    // Kept apart from the state colour because the compact time is primary, not red, while
    // recording.
    const char* compactTime;
  };
  for (const Case c : {Case{false, "red", "mic.fill", "REC", "primary"}, Case{true, "orange", "pause.fill", "Paused", "orange"}}) {
    SCOPED_TRACE(c.paused ? "paused" : "recording");
    auto v = MeetingRecordingLiveActivity::views({"Standup"}, MeetingState{65, c.paused, c.paused ? "Paused" : "Recording"});
    // Lock screen: the disc, its symbol, the time and the status.
    EXPECT_EQ(discColors(v.lockScreen), std::vector<std::string>{c.color});
    EXPECT_EQ(colorName(only(v.lockScreen, bySymbol(c.symbol)), ui::prop::foreground), "white");
    EXPECT_EQ(textOf(v.lockScreen), std::string("Standup 01:05 • ") + (c.paused ? "Paused" : "Recording"));
    // The time is searched for by its text: 65 seconds format as "01:05".
    EXPECT_EQ(colorName(only(v.lockScreen, byText("01:05")), ui::prop::foreground), "primary");
    EXPECT_EQ(only(v.lockScreen, byText("01:05")).string(prop::contentTransition), "numericText");
    EXPECT_EQ(only(v.lockScreen, byText("Standup")).number(prop::lineLimit), 1);
    // The row itself carries no colour, which shows that the styling was applied to its parts.
    EXPECT_EQ(colorName(v.lockScreen, ui::prop::foreground), "<none>");
    EXPECT_EQ(v.backgroundTint, Color::named("black", 0.8));
    EXPECT_EQ(v.systemActionForegroundColor, Color::named("white"));
    EXPECT_FALSE(v.lockScreenURL);
    // The island: the state colour everywhere but the microphone, which stays red.
    const auto& i = v.island;
    EXPECT_EQ(discColors(*i.expandedLeading), std::vector<std::string>{c.color});
    EXPECT_EQ(colorName(only(*i.expandedLeading, byText(c.label)), ui::prop::foreground), c.color);
    // Expected red in both cases, so a change that gave this microphone the state colour would
    // fail in the paused one.
    EXPECT_EQ(colorName(only(*i.expandedBottom, bySymbol("mic.fill")), ui::prop::foreground), "red");
    EXPECT_EQ(colorName(*i.expandedTrailing, ui::prop::foreground), "primary");
    EXPECT_EQ(i.expandedCenter->number(prop::lineLimit), 1);
    EXPECT_EQ(discColors(i.compactLeading), std::vector<std::string>{c.color});
    EXPECT_EQ(discColors(i.minimal), std::vector<std::string>{c.color});
    EXPECT_EQ(colorName(i.compactTrailing, ui::prop::foreground), c.compactTime);
    EXPECT_EQ(i.compactTrailing.string(prop::text), "01:05");
    EXPECT_EQ(i.keylineTint, Color::named(c.color));
    EXPECT_EQ(i.widgetURL, "orvale://meeting");
  }
  // An empty status leaves the time and the dot alone, and the microphone alone below.
  auto v = MeetingRecordingLiveActivity::views({"Standup"}, MeetingState{0, false, ""});
  // The separating dot is a text of its own and remains when the status is empty.
  EXPECT_EQ(textOf(v.lockScreen), "Standup 00:00 •");
  EXPECT_EQ(textOf(*v.island.expandedBottom), "");
  EXPECT_EQ(within(*v.island.expandedBottom, bySymbol("mic.fill")).size(), 1u);
}

// Each command runs in a new process that has ended before the next one starts. What ties them
// together is the activity id and the home folder shared with the host.
TEST(MeetingRecordingLiveActivity, FollowsAnActivityThatAnotherProcessRequestsUpdatesAndEnds) {
  BundleHost b;
  EXPECT_TRUE(b.t.exists(byText("No Live Activity is running.")));
  // The child prints the new activity's id, from which the identifiers of its four forms are built
  // below.
  const std::string id =
      child(b, R"(request MeetingRecordingAttributes '{"meetingTitle":"Weekly sync"}' ')" + stateJSON(0, false, "Recording") + "'");
  ASSERT_FALSE(id.empty());
  const std::string lock = "activity." + id + ".lockScreen", compact = "activity." + id + ".compact",
                    minimal = "activity." + id + ".minimal", expanded = "activity." + id + ".expanded";
  ASSERT_TRUE(b.waitFor([&] { return b.t.exists(byId(lock)); })) << b.t.dump();
  EXPECT_EQ(b.textOf(lock), "Weekly sync 00:00 • Recording");
  // The expanded form reads in the order leading, trailing, centre, bottom: "REC", the time, the
  // title, the status.
  EXPECT_EQ(b.textOf(expanded), "REC 00:00 Weekly sync Recording");

  // One state a second, as the app sends them while recording.
  for (int second = 1; second <= 3; ++second) {
    child(b, "update " + id + " '" + stateJSON(second, false, "Recording") + "'");
    const std::string time = "00:0" + std::to_string(second);
    // Waiting for each time before sending the next state makes sure that every one of the three
    // updates is shown, not just the last.
    EXPECT_TRUE(b.waitFor([&] { return b.textOf(compact) == time; })) << b.textOf(compact);
  }
  // The seconds stay at 3, so the change seen here comes from the pause and the status alone.
  child(b, "update " + id + " '" + stateJSON(3, true, "Paused") + "'");
  ASSERT_TRUE(b.waitFor([&] { return b.textOf(expanded) == "Paused 00:03 Weekly sync Paused"; })) << b.textOf(expanded);
  EXPECT_EQ(b.t.get(byId(compact)).color(prop::keylineTint), Color::named("orange"));

  // Only the island opens the meeting screen; the lock-screen banner opens nothing.
  for (const auto& form : {compact, minimal, expanded}) EXPECT_TRUE(b.t.send(b.t.get(byId(form)), Event{}));
  // False means that nothing handled the tap. The three island forms above return true, and
  // together they account for the three opened addresses checked next.
  EXPECT_FALSE(b.t.send(b.t.get(byId(lock)), Event{}));
  EXPECT_EQ(b.opened, std::vector<std::string>(3, "orvale://meeting"));

  child(b, "end " + id + " '" + stateJSON(3, false, "Complete") + "'");
  // Ending removes the activity's views, so its final state is not looked for; the placeholder
  // text returns instead.
  ASSERT_TRUE(b.waitFor([&] { return !b.t.exists(byId(lock)); }));
  EXPECT_FALSE(b.t.exists(byId(compact)));
  EXPECT_TRUE(b.t.exists(byText("No Live Activity is running.")));
}

TEST(MeetingRecordingLiveActivity, AnActivityCodedDifferentlyShowsAsADecodingFailure) {
  BundleHost b;
  // The key is "title" where "meetingTitle" is required. The request still yields an id, and the
  // mismatch comes to light when the host decodes the attributes.
  const std::string id =
      child(b, R"(request MeetingRecordingAttributes '{"title":"Weekly sync"}' ')" + stateJSON(0, false, "Recording") + "'");
  ASSERT_TRUE(b.waitFor([&] { return b.t.exists(byId("activity." + id + ".lockScreen")); }));
  EXPECT_NE(b.textOf("activity." + id + ".lockScreen").find("The activity cannot be shown"), std::string::npos);
  // The message has to name the missing key, so that the cause can be read from the view itself.
  EXPECT_NE(b.textOf("activity." + id + ".lockScreen").find("meetingTitle"), std::string::npos);
  EXPECT_FALSE(b.t.exists(byText("Weekly sync")));
}
