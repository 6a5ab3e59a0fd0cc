// Dictation into another app's field through the IBus engine: a real `orvale` (its microphone
// a spoken file) and a real `orvale-keyboard --ibus` on one home and a private IBus daemon, a
// libibus app standing in for the app whose field has focus, the dictation started and stopped
// with the engine's shortcut on the physical keyboard. The IBus runtime here is X11's (no
// display at all: the apps talk to the daemon over its bus alone).

#include "app/dictation/ProviderEndpoints.h"
#include "core/Constants.h"
#include "keyboard/ibus/testing/IBusTestApp.h"
#include "keyboard/ibus/testing/IBusTestBus.h"
#include "tests/e2e/TwoProcessRun.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <ibus.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace orvale::testing::e2e {
namespace {

using namespace std::chrono_literals;
using keyboard::testing::IBusTestApp;

constexpr unsigned kCtrlAlt = IBUS_CONTROL_MASK | IBUS_MOD1_MASK;

// How many of the five spoken numbers a recognised text holds.
int numbersHeard(const std::string& text) {
  int n = 0;
  std::istringstream words(text);
  for (std::string w; words >> w;) {
    for (auto& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* expected : {"one", "two", "three", "four", "five"})
      if (w.starts_with(expected)) ++n;
  }
  return n;
}

// The app and the keyboard on a private IBus; the keyboard serves the engine before any app
// asks for it, so the daemon never starts one of its own from the component file (and if it
// did, that one would run on the test's home, never the user's).
struct IBusDictationRun {
  TwoProcessRun run;
  ScopedEnvironment daemonHome{{{"ORVALE_HOME", run.path().string()}, {"ORVALE_CLOUD_FOLDER", std::nullopt}}};
  keyboard::testing::IBusTestBus ibus;  // after: the environment names its daemon
  boost::asio::io_context noKeyboardHere;  // the apps' pumps turn no keyboard loop of this process

  ::testing::AssertionResult start(const HomeSetup& setup, std::vector<std::string> appEnvironment = {}, bool link = true) {
    seedHome(run.home.paths(), setup);
    if (auto r = run.startApp(std::move(appEnvironment)); !r) return r;
    const gchar* address = ibus_get_address();
    if (!address) return ::testing::AssertionFailure() << "the private IBus daemon wrote no address";
    if (auto r = run.startKeyboard({"--ibus"}, {{"IBUS_ADDRESS", std::string(address)}}); !r) return r;
    return link ? run.linkToWhatsApp() : ::testing::AssertionSuccess();
  }
  std::unique_ptr<IBusTestApp> app(std::string client) {
    return std::make_unique<IBusTestApp>(noKeyboardHere, IBusTestApp::Options{.client = std::move(client)});
  }
};

TEST(IBusDictation, TheDevicesRecogniserTypesIntoTheFocusedApp) {
  IBusDictationRun r;
  r.run.speak("one two three four five");
  ASSERT_TRUE(r.start({AIProvider::appleSpeech, false}));
  auto field = r.app("gedit");
  field->setText("Notes: ");
  ASSERT_TRUE(r.run.dictate({}, [&] { return field->press(IBUS_KEY_space, kCtrlAlt); }));
  ASSERT_TRUE(field->pump([&] { return numbersHeard(field->text()) >= 3; }, 120s))
      << "the field holds \"" << field->text() << "\"\n"
      << r.run.output();
  EXPECT_TRUE(field->text().starts_with("Notes: ")) << field->text();
  EXPECT_EQ(field->passedKeys, 0u);  // the shortcut never reached the app
  ASSERT_TRUE(r.run.stop());
}

TEST(IBusDictation, AResultWhileFocusIsElsewhereWaitsAndGoesInOnReturn) {
  IBusDictationRun r;
  r.run.speak("one two three four five");
  // The service answers two seconds after the upload, so the move below comes while the words
  // are recognised: the device's streaming recogniser has them by the stop, sooner than any
  // move a test can make after the key.
  FakePeer peer;
  peer.on("POST", "/v1/audio/transcriptions",
          Reply::json(200, R"({"text":"one two three four five"})").afterDelay(std::chrono::milliseconds(2000)));
  ASSERT_TRUE(r.start({AIProvider::openAI, false},
                      {std::string(ProviderEndpoints::kBaseURLsVariable) + "=openai=" + peer.baseURL()}));
  auto first = r.app("first");
  std::unique_ptr<IBusTestApp> second;
  int presses = 0;
  // The stop, then at once the user moves to another app while the words are recognised.
  ASSERT_TRUE(r.run.dictate({}, [&] {
    const bool taken = first->press(IBUS_KEY_space, kCtrlAlt);
    if (++presses == 2) {
      first->focusOut();
      second = r.app("second");
    }
    return taken;
  }));
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->pump([&] { return second->auxiliaryVisible && second->auxiliary == "Text ready"; }, 120s))
      << "the second app shows \"" << second->auxiliary << "\" and holds \"" << second->text() << "\"\n"
      << r.run.output();
  first->settle();
  EXPECT_TRUE(first->commits.empty()) << first->text();
  EXPECT_TRUE(second->commits.empty()) << second->text();
  second->focusOut();
  second->settle();
  first->focusIn();
  ASSERT_TRUE(first->pump([&] { return numbersHeard(first->text()) >= 3; }, 20s))
      << "the first app holds \"" << first->text() << "\"\n"
      << r.run.output();
  second->settle();
  EXPECT_TRUE(second->commits.empty()) << second->text();
  ASSERT_TRUE(r.run.stop());
}

// Two dictations of one session, each with its own words: the second types what was said in
// it (the microphone, a file, speaks again between them), and each shortcut press is logged as
// what it does.
TEST(IBusDictation, TheSecondDictationOfASessionTypesItsOwnWords) {
  IBusDictationRun r;
  r.run.speak("one two three four five");
  ASSERT_TRUE(r.start({AIProvider::appleSpeech, false}));
  auto field = r.app("gedit");
  ASSERT_TRUE(r.run.dictate({}, [&] { return field->press(IBUS_KEY_space, kCtrlAlt); }));
  ASSERT_TRUE(field->pump([&] { return numbersHeard(field->text()) >= 3; }, 120s)) << field->text() << "\n" << r.run.output();
  const std::string first = field->text();
  r.run.speak("six seven eight nine ten");
  ASSERT_TRUE(r.run.dictate({}, [&] { return field->press(IBUS_KEY_space, kCtrlAlt); }));
  auto laterWords = [](const std::string& text) {
    int n = 0;
    for (const char* w : {"six", "seven", "eight", "nine", "ten"}) n += text.find(w) != std::string::npos ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(field->pump([&] { return laterWords(field->text().substr(std::min(first.size(), field->text().size()))) >= 3; }, 120s))
      << "the field holds \"" << field->text() << "\"\n" << r.run.output();
  EXPECT_TRUE(field->text().starts_with(first)) << field->text();
  // The keyboard writes its log lines a moment after the press, together with what follows,
  // and a streaming result can be in the field sooner: wait for all four presses' lines.
  std::string log;
  std::size_t starts = 0, stops = 0;
  r.run.waitFor(
      [&] {
        log = r.run.sharedLog();
        starts = stops = 0;
        for (std::size_t at = 0; (at = log.find("Dictation shortcut: starting", at)) != std::string::npos; ++at) ++starts;
        for (std::size_t at = 0; (at = log.find("Dictation shortcut: stopping", at)) != std::string::npos; ++at) ++stops;
        return starts + stops >= 4;
      },
      10s);
  EXPECT_EQ(starts, 2u) << log;
  EXPECT_EQ(stops, 2u) << log;
  ASSERT_TRUE(r.run.stop());
}

// A first dictation with no session running: the first shortcut starts the session and the
// recording, the second stops it and the text goes in; the app was asked once and no other app
// was opened.
TEST(IBusDictation, TheFirstShortcutStartsTheSessionAndTheDictation) {
  IBusDictationRun r;
  FakePeer peer;
  peer.on("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"first words"})"));
  ASSERT_TRUE(r.start({AIProvider::openAI, false},
                      {std::string(ProviderEndpoints::kBaseURLsVariable) + "=openai=" + peer.baseURL()}, false));
  auto field = r.app("gedit");
  auto status = [&] { return r.run.appGroupString(Constants::Keys::tethraProcessingStatus).value_or(""); };
  ASSERT_TRUE(field->press(IBUS_KEY_space, kCtrlAlt));
  ASSERT_TRUE(r.run.waitFor([&] { return status() == "recording"; }, 30s)) << status() << "\n" << r.run.output();
  r.run.waitFor([] { return false; }, 1100ms);  // a second of sound to send
  ASSERT_TRUE(field->press(IBUS_KEY_space, kCtrlAlt));
  ASSERT_TRUE(field->pump([&] { return field->text() == "first words"; }, 20s))
      << "the field holds \"" << field->text() << "\"\n" << r.run.output();
  EXPECT_TRUE(r.run.returnedTo().empty());
  ASSERT_TRUE(r.run.stop());
}

// The figure for a dictation's last step: from the shortcut that stops it to its text in the
// focused field, the transcription service answering at once. Printed, not asserted: it is a
// measure of the machine as much as of the code.
TEST(IBusDictation, StopToTextWithAnInstantService) {
  IBusDictationRun r;
  FakePeer peer;
  peer.on("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"dictated"})"));
  ASSERT_TRUE(r.start({AIProvider::openAI, false},
                      {std::string(ProviderEndpoints::kBaseURLsVariable) + "=openai=" + peer.baseURL()}));
  auto field = r.app("gedit");
  auto status = [&] { return r.run.appGroupString(Constants::Keys::tethraProcessingStatus).value_or(""); };
  std::vector<double> millis, toUpload, uploadToText;
  constexpr int kDictations = 20;
  for (int i = 0; i < kDictations; ++i) {
    field->setText("");
    field->settle(50ms);
    ASSERT_TRUE(field->press(IBUS_KEY_space, kCtrlAlt));
    ASSERT_TRUE(r.run.waitFor([&] { return status() == "recording"; }, 15s)) << status() << "\n" << r.run.output();
    r.run.waitFor([] { return false; }, 1100ms);
    const auto uploads = peer.requestCount();
    std::optional<std::chrono::steady_clock::time_point> uploaded;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(field->press(IBUS_KEY_space, kCtrlAlt));
    ASSERT_TRUE(field->pump(
        [&] {
          // Where the time goes: the app's side up to the service's answer, then to the field.
          if (!uploaded && peer.requestCount() > uploads) uploaded = std::chrono::steady_clock::now();
          return field->text() == "dictated";
        },
        20s))
        << "dictation " << i << ": the field holds \"" << field->text() << "\"\n"
        << r.run.output();
    using Millis = std::chrono::duration<double, std::milli>;
    millis.push_back(Millis(field->lastEditAt - start).count());
    if (uploaded) {
      toUpload.push_back(Millis(*uploaded - start).count());
      uploadToText.push_back(Millis(field->lastEditAt - *uploaded).count());
    }
    // The keyboard takes the next press as a new dictation once the last one's status cleared.
    ASSERT_TRUE(r.run.waitFor([&] { return status().empty(); }, 15s)) << status();
  }
  auto percentiles = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? std::pair{0.0, 0.0} : std::pair{v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)]};
  };
  const auto [p50, p95] = percentiles(millis);
  const auto [up50, up95] = percentiles(toUpload);
  const auto [text50, text95] = percentiles(uploadToText);
  std::fprintf(stderr,
               "dictation stop -> text in the focused field, %d dictations: p50 %.1f ms, p95 %.1f ms\n"
               "  stop -> upload at the service: p50 %.1f ms, p95 %.1f ms; its answer -> the field: p50 %.1f ms, p95 %.1f ms\n",
               kDictations, p50, p95, up50, up95, text50, text95);
  std::string each;
  for (std::size_t k = 0; k < millis.size(); ++k)
    each += std::to_string(static_cast<int>(millis[k])) + (k < uploadToText.size() ? "/" + std::to_string(static_cast<int>(uploadToText[k])) : "") + " ";
  std::fprintf(stderr, "  each (total/from the answer, ms): %s\n", each.c_str());
  RecordProperty("stop_to_text_p50_ms", std::to_string(p50));
  RecordProperty("stop_to_text_p95_ms", std::to_string(p95));
  ASSERT_TRUE(r.run.stop());
}

}  // namespace
}  // namespace orvale::testing::e2e

