// A meeting recorded in the app as a user records one: a real `orvale` whose microphone is a
// two-voice espeak-ng meeting, AssemblyAI a local fake, the desktop's notifications a private
// session bus and notification server. Record → Meeting → start → stop → "Background", the
// page closed; the notice arrives; the page again, Power → Meetings, the card, the detail, Copy.
// Then a meeting whose transcription fails, and its retry from the card.

#include "app/dictation/ProviderEndpoints.h"
#include "core/Constants.h"
#include "platform/store/Containers.h"
#include "platform/desktop/Pasteboard.h"
#include "tests/e2e/HomeSetup.h"
#include "tests/support/FakePeer.h"
#include "tests/support/NotificationServer.h"
#include "tests/support/OrvaleProcess.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/SessionBus.h"
#include "tests/support/SpokenMeeting.h"
#include "tests/support/TempHome.h"
#include "tests/support/UIClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>

namespace orvale::testing::e2e {
namespace {

using namespace std::chrono_literals;

// The app on its home with the meeting as its microphone, and its page.
struct MeetingAppRun {
  // The order of these members matters: the notification server is built from the bus's address,
  // and members are destroyed in reverse, so it goes before its bus.
  TempHome home = TempHome::forSockets();
  SessionBus bus;
  NotificationServer notifications{bus.address()};
  FakePeer peer;
  // Set by the test and read by the job callback each time a job finishes; atomic, so the two may
  // be on different threads.
  std::atomic<bool> failJobs{false};
  std::unique_ptr<OrvaleProcess> app;
  std::unique_ptr<UIClient> page;
  std::string address;
  SpokenMeeting meeting;

  MeetingAppRun() {
    seedHome(home.paths(), {.transcription = AIProvider::openAI, .streaming = false, .assemblyAI = true});
    meeting = renderSpokenMeeting({{0, "good morning everyone and welcome", 1},
                                   {1, "thanks for having me on the call", 8},
                                   {0, "the budget is ready for review", 15},
                                   {1, "then we ship it on friday", 22}},
                                  30, home.path());
    providers::AssemblyAIJobs jobs;
    // The same key that seedHome stores for AssemblyAI; the two have to change together.
    jobs.key = "sk-test";
    // Holds this, so the run must stay where it was built. The flag is looked up at each call,
    // which lets one server fail a first job and complete the next.
    jobs.finish = [this](int, const std::string&, const std::string&) {
      if (failJobs) return std::string(R"({"status":"error","error":"Audio file could not be decoded"})");
      std::string utterances, text;
      for (const auto& t : meeting.turns) {
        if (!utterances.empty()) utterances += ",";
        // Times go from seconds to whole milliseconds: a turn from 1.5 to 3.25 becomes 1500 and
        // 3250. Speaker 0 is labelled A and any other B, and the words are put in unescaped, so a
        // turn must hold no quotes.
        utterances += R"({"speaker":")" + std::string(t.speaker == 0 ? "A" : "B") + R"(","text":")" + t.text +
                      R"(","start":)" + std::to_string(static_cast<int>(t.start * 1000)) + R"(,"end":)" +
                      std::to_string(static_cast<int>(t.end * 1000)) + R"(,"confidence":0.9})";
        text += (text.empty() ? "" : " ") + t.text;
      }
      return R"({"text":")" + text + R"(","utterances":[)" + utterances + "]}";
    };
    providers::serveAssemblyAIJobs(peer, jobs);
  }

  ::testing::AssertionResult start() {
    // Written before the process starts, because its environment names this file.
    const auto microphone = writeMicrophone(home.path(), 0, meeting.samples);
    try {
      // Port 0 lets the system choose a free port, so the address has to be read from what the app
      // prints.
      app = std::make_unique<OrvaleProcess>(
          home.path(), std::vector<std::string>{"--port", "0"},
          std::vector<std::string>{"XDG_CONFIG_HOME=" + (home.path() / "config").string(),
                                   "ORVALE_AUDIO_INPUT=file:" + microphone.string(),
                                   std::string(ProviderEndpoints::kBaseURLsVariable) + "=assemblyai=" + peer.baseURL(),
                                   "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
    } catch (const std::exception& e) {
      return ::testing::AssertionFailure() << "orvale could not be started: " << e.what();
    }
    const auto line = app->firstLine(60s);
    std::smatch m;
    if (!std::regex_search(line, m, std::regex(R"((http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+))")))
      return ::testing::AssertionFailure() << "orvale printed no address: \"" << line << "\"\n" << app->err;
    // The match points into line, which therefore stays a named local until the address is copied
    // out. It is kept with its token for later calls of openPage.
    address = m[1].str();
    return openPage();
  }
  ::testing::AssertionResult openPage() {
    try {
      // A failed connection throws; it is turned into an assertion result so the test reports it.
      // A test that closed its page calls this again on the same running app.
      page = UIClient::connect(address, 30s);
    } catch (const std::exception& e) {
      return ::testing::AssertionFailure() << "the page did not connect: " << e.what();
    }
    page->setVisible(true);
    if (!page->waitForId("arch.Meeting", 30s)) return ::testing::AssertionFailure() << "no home screen";
    return ::testing::AssertionSuccess();
  }
  std::string text(const std::string& id) const {
    auto n = page->findById(id);
    return n ? page->textOf(n->id) : std::string("<none>");
  }
  bool waitText(const std::string& id, const std::function<bool(const std::string&)>& wanted,
                std::chrono::milliseconds limit = 60s) const {
    // The element is looked up anew on each check, so one that is missing at first or replaced by
    // a redraw is still found.
    return page->waitUntil(
        [&](const UIClient& p) {
          auto n = p.findById(id);
          return n && wanted(p.textOf(n->id));
        },
        limit);
  }
  // Record → Meeting, start, the whole meeting, stop: the screen then processes.
  ::testing::AssertionResult recordMeeting() {
    if (!page->tap("arch.Meeting")) return ::testing::AssertionFailure() << "no Meeting button";
    // One button both starts and stops, so each tap waits for the status that gives it the right
    // meaning.
    if (!waitText("meeting.status", [](const std::string& s) { return s.find("Ready to record") != std::string::npos; }))
      return ::testing::AssertionFailure() << "not ready: " << text("meeting.status");
    if (!page->tap("meeting.mainButton")) return ::testing::AssertionFailure() << "no main button";
    // Case matters here: "Ready to record" does not contain "Recording", so the earlier status
    // cannot end this wait.
    if (!waitText("meeting.status", [](const std::string& s) { return s.find("Recording") != std::string::npos; }))
      return ::testing::AssertionFailure() << "not recording: " << text("meeting.status");
    // Compared as text, which follows time because the digits are zero-padded: "00:09" < "00:31" <
    // "01:00". 31 is one second past the 30 given to renderSpokenMeeting.
    if (!waitText("meeting.clock", [](const std::string& s) { return s >= "00:31"; }, 90s))
      return ::testing::AssertionFailure() << "the clock stopped at " << text("meeting.clock");
    if (!page->tap("meeting.mainButton")) return ::testing::AssertionFailure() << "no stop";
    if (!page->waitForId("meeting.background", 30s))
      return ::testing::AssertionFailure() << "no \"Background\" while processing: " << text("meeting.status");
    return ::testing::AssertionSuccess();
  }
  std::vector<NotificationServer::Notification> waitNotices(std::size_t count) const {
    // After 120 s it returns what has come, perhaps fewer than asked for, and it may return more;
    // the callers check the exact count.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (notifications.received().size() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    return notifications.received();
  }
  // Power → Meetings.
  ::testing::AssertionResult showMeetings() {
    auto tabs = page->findAll([](const UIClient::Node& n) { return n.kind == "TabView"; });
    // The tab is chosen by its position, the picker's entry by its label, so moving the tabs would
    // break this step.
    if (tabs.empty() || !page->send(tabs[0].id, "select", R"({"text":"2"})")) return ::testing::AssertionFailure() << "no tabs";
    auto picker = page->waitForId("powerTab.picker", 30s);
    if (!picker || !page->send(picker->id, "select", R"({"text":"Meetings"})"))
      return ::testing::AssertionFailure() << "no Power tab picker";
    if (!page->waitForId("meetings.list", 30s)) return ::testing::AssertionFailure() << "no meetings listed";
    return ::testing::AssertionSuccess();
  }
  std::optional<std::string> pasteboard() const {
    // Opened over the home's app group container at each call, so the test reads there what the
    // app, another process, has copied.
    return platform::Pasteboard(home.paths().appGroupContainer(Constants::appGroupIdentifier)).string();
  }
  // Runs before the members are destroyed: the page closes, then the app gets SIGTERM and up to 30
  // s to end while its home, bus and service still exist. The app is null when start() failed or
  // was not called.
  ~MeetingAppRun() {
    page.reset();
    if (app) {
      app->signal(SIGTERM);
      app->wait(30s);
    }
  }
};

TEST(MeetingRecording, RecordedInTheBackgroundAnnouncedListedWithItsSpeakersAndCopied) {
  MeetingAppRun run;
  ASSERT_TRUE(run.start());
  ASSERT_TRUE(run.recordMeeting());
  ASSERT_TRUE(run.page->tap("meeting.background"));
  // Waits until the recording screen is gone, so that the tap has taken effect before the page is
  // closed.
  ASSERT_TRUE(run.page->waitUntil([](const UIClient& p) { return !p.findById("meeting.mainButton"); }, 30s));
  run.page.reset();  // the page closed: the app goes on without it

  auto notices = run.waitNotices(1);
  ASSERT_EQ(notices.size(), 1u) << run.app->err;
  EXPECT_EQ(notices[0].summary, "Meeting Transcription Complete");
  // The title holds the date and time of the recording, so only the pattern of its digits is
  // checked; the rest must match in full.
  EXPECT_TRUE(std::regex_match(notices[0].body, std::regex(R"("Meeting \d{4}-\d{2}-\d{2} \d{2}:\d{2}" has been transcribed successfully\.)")))
      << notices[0].body;

  ASSERT_TRUE(run.openPage());
  ASSERT_TRUE(run.showMeetings());
  EXPECT_TRUE(run.waitText("meetingCard.badge", [](const std::string& s) { return s == "Completed"; }, 30s))
      << run.text("meetingCard.badge");
  EXPECT_EQ(run.text("meetingCard.speakers"), "2");
  ASSERT_TRUE(run.page->tap("meetingCard.front"));
  ASSERT_TRUE(run.page->waitForId("meetingDetail.copy", 30s));
  ASSERT_TRUE(run.page->tap("meetingDetail.copy"));
  // The turns with their speaker labels and a blank line between: "[Speaker A]: good morning
  // everyone and welcome", then "[Speaker B]: thanks for having me on the call".
  std::string expected;
  for (const auto& t : run.meeting.turns) {
    if (!expected.empty()) expected += "\n\n";
    expected += "[Speaker " + std::string(t.speaker == 0 ? "A" : "B") + "]: " + t.text;
  }
  // The tap returns without waiting for the copy, so the pasteboard is polled for up to 10 s. The
  // check after it fails with both texts if they never match.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (run.pasteboard() != expected && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(run.pasteboard(), expected);
}

TEST(MeetingRecording, AFailedTranscriptionIsAnnouncedAndARetryFromTheCardCompletesIt) {
  MeetingAppRun run;
  run.failJobs = true;
  ASSERT_TRUE(run.start());
  ASSERT_TRUE(run.recordMeeting());
  ASSERT_TRUE(run.page->tap("meeting.background"));
  auto notices = run.waitNotices(1);
  ASSERT_EQ(notices.size(), 1u) << run.app->err;
  EXPECT_EQ(notices[0].summary, "Meeting Transcription Failed");
  EXPECT_EQ(notices[0].body, "Transcription failed. You can retry from the Meetings tab.");

  // Changed only after the failure was announced: sooner, the first job could still complete and
  // leave nothing to retry.
  run.failJobs = false;  // the service answers again
  ASSERT_TRUE(run.showMeetings());
  ASSERT_TRUE(run.waitText("meetingCard.badge", [](const std::string& s) { return s == "Failed"; }, 30s));
  auto front = run.page->findById("meetingCard.front");
  ASSERT_TRUE(front);
  // Retry is awaited only after a drag of 80 to the right and its release, both sent with the same
  // distance to the same element.
  ASSERT_TRUE(run.page->send(front->id, "drag", R"({"dx":80,"dy":0})"));
  ASSERT_TRUE(run.page->send(front->id, "dragEnd", R"({"dx":80,"dy":0})"));
  ASSERT_TRUE(run.page->waitForId("meetingCard.Retry", 10s));
  ASSERT_TRUE(run.page->tap("meetingCard.Retry"));
  EXPECT_TRUE(run.waitText("meetingCard.badge", [](const std::string& s) { return s == "Completed"; }, 120s))
      << run.text("meetingCard.badge") << "\n" << run.app->err;
  // A completed meeting offers no retry any more.
  EXPECT_FALSE(run.page->findById("meetingCard.Retry"));
}

}  // namespace
}  // namespace orvale::testing::e2e
