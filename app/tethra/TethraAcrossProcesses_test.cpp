// A Tethra dictation between two processes: a real `orvale` with a spoken file as its
// microphone, and this test as the keyboard, speaking to it only through the app group's
// suite and cross-process notifications.

#include "app/persistence/SharedSettingsTestSupport.h"
#include "core/Constants.h"
#include "core/models/KeyboardAction.h"
#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/store/UserDefaults.h"
#include "platform/audio/WAV.h"
#include "platform/json/JSONCoding.h"
#include "app/dictation/DictationTestSupport.h"
#include "app/dictation/ProviderEndpoints.h"
#include "app/persistence/KeychainManager.h"
#include "platform/store/Keychain.h"
#include "tests/support/FakePeer.h"
#include "tests/support/OrvaleProcess.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/SpokenAudio.h"
#include "app/persistence/ProviderSettingsStore.h"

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

// What the keyboard saw of one dictation.
struct Dictation {
  std::string status, result, lastTranscription, pasteboard;
};

// Starts `orvale` on `home` with `microphone` as its input (and `environment` added), then plays
// the keyboard: an `enableTethra` action, a dictation through the lead-in and `speechSeconds`,
// its stop and the answer.
Dictation dictateAcrossProcesses(testing::SettingsHome& home, const std::filesystem::path& microphone,
                                 double speechSeconds, std::vector<std::string> environment = {}) {
  environment.push_back("ORVALE_AUDIO_INPUT=file:" + microphone.string());
  testing::OrvaleProcess app(home.home.path(), {"--port", "0"}, environment);
  if (const auto first = app.firstLine(); first.find("Orvale is running at") == std::string::npos) {
    app.wait(std::chrono::seconds(5));
    ADD_FAILURE() << "orvale did not start: \"" << first << "\" " << app.out << app.err;
    return {};
  }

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

  Dictation out;
  // The action protocol starts the session: the record, then the request.
  const auto action = KeyboardAction::enableTethra(std::nullopt, false);
  keyboard->set(platform::bytesFromString(platform::json::dumpJSON(action.toJSON())),
                std::string(Constants::KeyboardActionKeys::currentAction));
  center->post(std::string(Constants::KeyboardActionNotifications::requestAction));
  if (!until([&] { return seen[std::string(N::sessionStarted)] > 0; }, 20s)) {
    ADD_FAILURE() << "no session: " << app.err;
    return out;
  }
  EXPECT_TRUE(keyboard->boolForKey(std::string(K::tethraSessionActive)));
  EXPECT_TRUE(until([&] { return keyboard->stringForKey(std::string(Constants::KeyboardActionKeys::status)) == "complete"; }, 5s));
  EXPECT_FALSE(keyboard->objectForKey(std::string(Constants::KeyboardActionKeys::currentAction)));  // taken once

  center->post(std::string(N::startDictation));
  // A batch capture says "recording", a live one (the device's recogniser always is) "streaming".
  if (!until([&] { return status() == "recording" || status() == "streaming"; }, 5s)) {
    ADD_FAILURE() << "not recording: " << app.err;
    return out;
  }
  // Through the lead-in and the words, then the stop.
  until([] { return false; }, std::chrono::milliseconds(static_cast<int>((kLeadInSeconds + speechSeconds + 0.5) * 1000)));
  center->post(std::string(N::stopDictation));
  EXPECT_TRUE(until([&] { return (status() == "complete" || status() == "error") && seen[std::string(N::resultReady)] > 0; },
                    60s))
      << app.err;
  out.status = status();
  out.result = keyboard->stringForKey(std::string(K::tethraTranscriptionResult)).value_or("");
  out.lastTranscription = keyboard->stringForKey(std::string(K::lastTranscription)).value_or("");
  out.pasteboard = platform::Pasteboard::inAppGroup(home.home.paths(), Constants::appGroupIdentifier).string().value_or("");

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0) << app.err;
  return out;
}

// Silence of the lead-in, then `speech`, as the microphone's file.
std::filesystem::path writeMicrophone(testing::SettingsHome& home, const std::vector<std::int16_t>& speech) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(kLeadInSeconds * kRate), 0);
  samples.insert(samples.end(), speech.begin(), speech.end());
  const auto microphone = home.home.path() / "microphone.wav";
  platform::writeWAVFile(microphone, samples, kRate);
  return microphone;
}

TEST(TethraAcrossProcesses, TheKeyboardStartsASessionByActionThenDictatesThroughTheAppGroup) {
  testing::SettingsHome home(testing::SettingsHome::ForSockets{});
  {
    // The user's choices: the device's own recogniser, which decodes live whatever the
    // streaming setting (off here) says.
    auto settings = home.open();
    settings->providers().selectedTranscriptionProvider = AIProvider::appleSpeech;
    settings->transcriptionStreamingEnabled = false;
    settings->selectedMode = FormattingMode::raw;
    settings->activeContextId = std::nullopt;
  }
  auto speech = testing::speakToPCM16k("one two three four five", home.home.path(), 150, "en-us+f2");
  const auto microphone = writeMicrophone(home, speech);
  const auto d = dictateAcrossProcesses(home, microphone, static_cast<double>(speech.size()) / kRate);
  ASSERT_EQ(d.status, "complete") << d.result;

  int heard = 0;
  std::istringstream words(d.result);
  for (std::string w; words >> w;) {
    for (auto& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* expected : {"one", "two", "three", "four", "five"})
      if (w.find(expected) == 0) ++heard;
  }
  EXPECT_GE(heard, 3) << d.result;
  EXPECT_EQ(d.lastTranscription, d.result);
  EXPECT_EQ(d.pasteboard, d.result);
}

// The same road to a cloud service: the real process is pointed at a local stand-in of it
// through its environment, and the recording it uploads is the one the microphone played.
TEST(TethraAcrossProcesses, ACloudTranscriptionReachesTheKeyboardFromTheServiceTheProcessWasPointedAt) {
  testing::SettingsHome home(testing::SettingsHome::ForSockets{});
  testing::FakePeer peer;
  peer.on("POST", "/v1/audio/transcriptions", testing::Reply::json(200, R"({"text":"hello from the service"})"));
  // The store's default context has instructions, so the text is also formatted.
  peer.on("POST", "/v1/chat/completions",
          testing::providers::openAIChatCompletions(testing::Reply::json(
              200, R"({"id":"chatcmpl-1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant",)"
                   R"("content":"Hello from the service."},"finish_reason":"stop"}],)"
                   R"("usage":{"prompt_tokens":10,"completion_tokens":5,"total_tokens":15}})")));
  {
    // The key goes where the real process looks for it: the home's own keychain.
    auto keychain = platform::Keychain::inContainer(home.home.paths(), Constants::appGroupIdentifier,
                                                    KeychainManager::signedAccessGroups());
    KeychainManager keys(keychain);
    auto settings = std::make_unique<SharedSettings>(home.dependencies(nullptr, &keys));
    auto providers = settings->providers().configuredAIProviders.get();
    providers.push_back(testing::DictationSettings::bare(AIProvider::openAI));
    settings->providers().configuredAIProviders = providers;
    settings->providers().selectedTranscriptionProvider = AIProvider::openAI;
    settings->transcriptionStreamingEnabled = false;
    settings->selectedMode = FormattingMode::raw;
  }
  auto speech = testing::speakToPCM16k("hello from the service", home.home.path(), 150, "en-us+f2");
  const auto microphone = writeMicrophone(home, speech);
  const auto d = dictateAcrossProcesses(home, microphone, static_cast<double>(speech.size()) / kRate,
                                        {std::string(ProviderEndpoints::kBaseURLsVariable) + "=openai=" + peer.baseURL()});
  const auto requests = peer.requests();
  std::string asked;
  for (const auto& r : requests) asked += r.method + " " + r.target + "; ";
  ASSERT_EQ(d.status, "complete") << d.result << " (the service was asked: " << asked << ")";
  EXPECT_EQ(d.result, "Hello from the service.");
  EXPECT_EQ(d.lastTranscription, d.result);
  EXPECT_EQ(d.pasteboard, d.result);
  ASSERT_EQ(requests.size(), 2u) << asked;
  for (const auto& r : requests) EXPECT_EQ(r.header("authorization"), "Bearer sk-test") << r.target;
}

}  // namespace
}  // namespace orvale
