// A Tethra dictation between two processes: a real `orvale` with a spoken file as its
// microphone, and this test as the keyboard, speaking to it only through the app group's
// suite and cross-process notifications.

#include "app/persistence/SharedSettingsTestSupport.h"
#include "core/Constants.h"
#include "core/models/KeyboardAction.h"
#include "platform/DarwinNotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "platform/WAV.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/OrvaleProcess.h"
#include "tests/support/SpokenAudio.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <signal.h>

#include <map>
#include <sstream>

namespace orvale {
namespace {

namespace K = Constants::Keys;
namespace N = Constants::TethraNotifications;
using namespace std::chrono_literals;

// Silence before the words: the file starts playing when the session starts its capture,
// and the dictation starts a moment later.
constexpr int kLeadInSeconds = 3;
constexpr int kRate = 16000;

TEST(TethraAcrossProcesses, TheKeyboardStartsASessionByActionThenDictatesThroughTheAppGroup) {
  testing::SettingsHome home;
  {
    // The user's choices: the device's own recogniser, batch captures.
    auto settings = home.open();
    settings->selectedTranscriptionProvider = AIProvider::appleSpeech;
    settings->transcriptionStreamingEnabled = false;
    settings->selectedMode = FormattingMode::raw;
    settings->activeContextId = std::nullopt;
  }
  auto speech = testing::speakToPCM16k("one two three four five", home.home.path(), 150, "en-us+f2");
  std::vector<std::int16_t> samples(static_cast<std::size_t>(kLeadInSeconds * kRate), 0);
  samples.insert(samples.end(), speech.begin(), speech.end());
  const auto microphone = home.home.path() / "microphone.wav";
  platform::writeWAVFile(microphone, samples, kRate);
  const double speechSeconds = static_cast<double>(speech.size()) / kRate;

  testing::OrvaleProcess app(home.home.path(), {"--port", "0"}, {"ORVALE_AUDIO_INPUT=file:" + microphone.string()});
  ASSERT_NE(app.firstLine().find("Orvale is running at"), std::string::npos) << app.err;

  // The keyboard's side.
  boost::asio::io_context ctx;
  auto guard = boost::asio::make_work_guard(ctx);
  auto keyboard = home.suite();
  auto center = platform::DarwinNotificationCenter::forAppGroup(home.home.paths(), Constants::appGroupIdentifier,
                                                               ctx.get_executor());
  std::map<std::string, int> seen;
  for (auto name : {N::sessionStarted, N::resultReady, Constants::KeyboardActionNotifications::actionAcknowledged})
    center->addObserver(std::string(name), [&seen, n = std::string(name)] { ++seen[n]; });
  auto until = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      ctx.run_one_for(10ms);
      if (done()) return true;
    }
    return done();
  };
  auto status = [&] { return keyboard->stringForKey(std::string(K::tethraProcessingStatus)).value_or(""); };

  // The action protocol starts the session: the record, then the request.
  const auto action = KeyboardAction::enableTethra(std::nullopt, false);
  keyboard->set(platform::bytesFromString(platform::json::dumpJSON(action.toJSON())),
                std::string(Constants::KeyboardActionKeys::currentAction));
  center->post(std::string(Constants::KeyboardActionNotifications::requestAction));
  ASSERT_TRUE(until([&] { return seen[std::string(N::sessionStarted)] > 0; }, 20s)) << app.err;
  EXPECT_TRUE(keyboard->boolForKey(std::string(K::tethraSessionActive)));
  ASSERT_TRUE(until([&] { return keyboard->stringForKey(std::string(Constants::KeyboardActionKeys::status)) == "complete"; }, 5s));
  EXPECT_FALSE(keyboard->objectForKey(std::string(Constants::KeyboardActionKeys::currentAction)));  // taken once

  center->post(std::string(N::startDictation));
  ASSERT_TRUE(until([&] { return status() == "recording"; }, 5s));
  // Through the lead-in and the words, then the stop.
  until([] { return false; }, std::chrono::milliseconds(static_cast<int>((kLeadInSeconds + speechSeconds + 0.5) * 1000)));
  center->post(std::string(N::stopDictation));
  ASSERT_TRUE(until([&] { return (status() == "complete" || status() == "error") && seen[std::string(N::resultReady)] > 0; },
                    60s))
      << app.err;
  ASSERT_EQ(status(), "complete") << keyboard->stringForKey(std::string(K::tethraTranscriptionResult)).value_or("");

  const auto result = keyboard->stringForKey(std::string(K::tethraTranscriptionResult)).value_or("");
  int heard = 0;
  std::istringstream words(result);
  for (std::string w; words >> w;) {
    for (auto& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* expected : {"one", "two", "three", "four", "five"})
      if (w.find(expected) == 0) ++heard;
  }
  EXPECT_GE(heard, 3) << result;
  EXPECT_EQ(keyboard->stringForKey(std::string(K::lastTranscription)), result);
  EXPECT_EQ(platform::Pasteboard::inAppGroup(home.home.paths(), Constants::appGroupIdentifier).string(), result);

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0) << app.err;
}

}  // namespace
}  // namespace orvale
