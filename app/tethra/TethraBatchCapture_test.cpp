/*
 * Drives a session manager with fake audio, a clock the test moves and the keyboard's view of the
 * shared defaults, and checks what a batch dictation leaves behind. Notifications or direct calls
 * start and stop it, pushed tones stand for the microphone, and running the loop lets the timers
 * and the processing act. The assertions then read the keyboard's keys, the notifications counted
 * and the segment files. The last test checks only which providers stream.
 */
#include "app/tethra/TethraSessionManager.h"

#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/tethra/TethraTestSupport.h"
#include "platform/audio/AudioCodec.h"
#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvale {
namespace {

namespace K = Constants::Keys;
namespace N = Constants::TethraNotifications;
using testing::TethraHome;

const TethraApp kApp{"net.whatsapp.WhatsApp", "WhatsApp", "whatsapp://", std::nullopt};

// A tone of `frames` frames in `channels` interleaved channels, loud enough for the levels.
std::vector<float> tone(std::size_t frames, int channels, double rate) {
  // Amplitude 0.4 has an RMS near 0.28, which times the tap's factor of 5 exceeds 1, so a steady
  // tone reads as the full level.
  std::vector<float> out(frames * static_cast<std::size_t>(channels));
  for (std::size_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      out[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
          0.4f * static_cast<float>(std::sin(2 * M_PI * 440 * static_cast<double>(f) / rate));
  return out;
}

struct Session : TethraHome {
  std::shared_ptr<TethraSessionManager> manager;
  explicit Session(platform::AudioStreamFormat format = {48'000, 1}) {
    // Set before the manager is opened and the session started, so the session begins with this
    // format.
    audio->format = format;
    manager = open();
    manager->startSession(kApp);
  }
  std::optional<std::string> status() { return keyboard->stringForKey(key(K::tethraProcessingStatus)); }
  std::vector<std::filesystem::path> segments() {
    // A missing folder gives an empty list instead of an exception from the directory iterator.
    std::vector<std::filesystem::path> out;
    if (std::filesystem::exists(temporaryFolder()))
      for (const auto& e : std::filesystem::directory_iterator(temporaryFolder()))
        if (e.path().filename().string().starts_with("tethra_segment_")) out.push_back(e.path());
    return out;
  }
};

TEST(TethraBatchCapture, ABatchCaptureWritesItsKeysLevelsAndASegmentOfTheFedAudio) {
  Session t({44'100, 2});  // the file is mono at the input's rate
  // Streaming is switched on to show that the setting alone does not choose it; the provider
  // decides too.
  t.settings->transcriptionStreamingEnabled = true;
  t.settings->providers().selectedTranscriptionProvider = AIProvider::elevenLabs;  // does not stream
  t.settle();
  // Forgets the notifications of the session start, so the emptiness check below concerns the
  // dictation alone.
  t.seen.clear();

  t.registry.post(std::string(N::startDictation));
  t.settle();
  ASSERT_TRUE(t.manager->isRecording.get());
  EXPECT_EQ(t.status(), "recording");
  EXPECT_TRUE(t.keyboard->boolForKey(t.key(K::tethraWidgetIsRecording)));
  // Exact equality holds because the test clock stands still until the test moves it.
  EXPECT_DOUBLE_EQ(t.keyboard->doubleForKey(t.key(K::tethraDictationStartTime)),
                   std::chrono::duration<double>(t.home.clock.now().time_since_epoch()).count());
  EXPECT_TRUE(t.seen.empty()) << "a batch start posts nothing";
  ASSERT_TRUE(t.manager->recordingURL());
  EXPECT_EQ(t.manager->recordingURL()->filename().string(), "tethra_segment_1800000000.000000.m4a");

  // Buffers of whatever length the backend delivers, two channels each.
  std::size_t fed = 0;
  // Nine buffers of 4096 frames plus one of 1000 and one of 8192 make 46056 frames, about 1.044 s.
  // Eleven buffers leave five of the sixteen history slots at their initial zero.
  for (std::size_t frames : {4096u, 1000u, 4096u, 8192u, 4096u, 4096u, 4096u, 4096u, 4096u, 4096u, 4096u}) {
    ASSERT_TRUE(t.audio->push(tone(frames, 2, 44'100)));
    fed += frames;
  }
  // Ten steps of 0.05 s. The duration is refreshed every 0.1 s and may lag by one tick, hence the
  // tolerance of 0.11.
  t.run(platform::seconds(0.5), platform::seconds(0.05));
  EXPECT_NEAR(t.manager->currentDictationDuration.get(), 0.5, 0.11);
  auto levels = t.keyboard->dataForKey(t.key(K::tethraAudioLevels));
  ASSERT_TRUE(levels);
  auto bars = platform::json::decodeJSONText<std::vector<double>>(platform::stringFromBytes(*levels));
  ASSERT_EQ(bars.size(), 16u);
  for (double b : bars) EXPECT_TRUE(b >= 0 && b <= 1) << b;
  // The tone gives level 1, the sine term is zero at bar 0 and the jitter takes off at most 0.1,
  // so this bar stays at about 0.9 or above.
  EXPECT_GT(bars[0], 0.5) << "the newest bar shows the tone";

  // The stop itself, before its processing runs on the loop.
  t.manager->stopDictation();
  EXPECT_FALSE(t.manager->isRecording.get());
  EXPECT_EQ(t.status(), "processing");
  EXPECT_FALSE(t.keyboard->contains(t.key(K::tethraAudioLevels)));
  EXPECT_FALSE(t.keyboard->boolForKey(t.key(K::tethraWidgetIsRecording)));
  EXPECT_TRUE(t.keyboard->contains(t.key(K::tethraDictationEndTime)));
  // The stop hands the path over and clears it, though the file itself is still there.
  EXPECT_FALSE(t.manager->recordingURL());

  // Buffers after the stop are not recorded; the file holds what was fed, within one buffer.
  t.audio->push(tone(4096, 2, 44'100));
  auto files = t.segments();
  ASSERT_EQ(files.size(), 1u);
  // One buffer of 4096 frames is about 0.093 s, the most the file's length may differ from what
  // was fed.
  EXPECT_NEAR(platform::audioDurationSeconds(files[0]), static_cast<double>(fed) / 44'100, 4096.0 / 44'100);
  EXPECT_EQ(platform::audioSampleRate(files[0]), 44'100);

  // No provider is configured: the run fails with its reason and keeps the segment.
  t.settleUntil([&] { return t.seen[std::string(N::resultReady)] >= 1; });
  EXPECT_EQ(t.status(), "error");
  EXPECT_EQ(t.keyboard->stringForKey(t.key(K::tethraTranscriptionResult)),
            "Recording failed: No transcription provider configured");
  EXPECT_EQ(t.seen[std::string(N::resultReady)], 1);
  EXPECT_EQ(t.segments().size(), 1u);

  // A second stop finds nothing recording.
  t.registry.post(std::string(N::stopDictation));
  // The count goes on from the first result, so it is the answer to this second stop that brings
  // it to 2.
  t.settleUntil([&] { return t.seen[std::string(N::resultReady)] >= 2; });
  EXPECT_EQ(t.status(), "error");
  EXPECT_EQ(t.keyboard->stringForKey(t.key(K::tethraTranscriptionResult)), "Session not active");
  EXPECT_EQ(t.seen[std::string(N::resultReady)], 2);
}

// Only the manager is opened, with no startSession, so the start must be refused with an error the
// keyboard can show.
TEST(TethraBatchCapture, WithoutASessionAStartSaysTheSessionExpired) {
  TethraHome t;
  auto manager = t.open();
  t.registry.post(std::string(N::startDictation));
  t.settleUntil([&] { return t.seen[std::string(N::resultReady)] >= 1; });
  EXPECT_FALSE(manager->isRecording.get());
  EXPECT_EQ(t.keyboard->stringForKey(t.key(K::tethraProcessingStatus)), "error");
  EXPECT_EQ(t.keyboard->stringForKey(t.key(K::tethraTranscriptionResult)), "Session expired - please restart Tethra");
  EXPECT_EQ(t.seen[std::string(N::resultReady)], 1);
  EXPECT_EQ(t.home.log.count("Cannot start dictation - no active session"), 1u);
}

TEST(TethraBatchCapture, AStartBeforeTheStopAbandonsTheFirstSegmentAndTheSessionEndStopsTheLevels) {
  Session t;
  t.manager->startDictation();
  const auto first = *t.manager->recordingURL();
  t.audio->push(tone(4096, 1, 48'000));
  // Moving the clock by 1.25 s gives the second segment its own name, ending in 1.250000; with the
  // clock unmoved both starts would use one file name.
  t.home.clock.advance(std::chrono::milliseconds(1250));
  t.manager->startDictation();
  const auto second = *t.manager->recordingURL();
  EXPECT_NE(first, second);
  EXPECT_EQ(second.filename().string(), "tethra_segment_1800000001.250000.m4a");
  // The second start has already deleted the first file, although audio had been pushed into it.
  EXPECT_EQ(t.segments(), std::vector<std::filesystem::path>{second});

  t.run(platform::seconds(0.2), platform::seconds(0.05));
  EXPECT_TRUE(t.keyboard->contains(t.key(K::tethraAudioLevels)));
  t.manager->endSession();
  EXPECT_FALSE(t.keyboard->contains(t.key(K::tethraAudioLevels)));
  EXPECT_FALSE(t.manager->isRecording.get());
  // Time for four more level intervals of 0.05 s, in which a timer still publishing would bring
  // the key back.
  t.run(platform::seconds(0.2), platform::seconds(0.05));
  EXPECT_FALSE(t.keyboard->contains(t.key(K::tethraAudioLevels))) << "no level writes after the end";
}

// The cloud services stream when the setting asks; the device's engines always decode while
// the user speaks (the on-device Whisper model once it is ready).
TEST(TethraBatchCapture, StreamingIsChosenForTheStreamingServicesAndAlwaysForTheDevicesEngines) {
  // No session is started: the choice follows the settings as they are at each call, so one
  // manager serves every row.
  TethraHome t;
  auto manager = t.open();
  struct Case {
    AIProvider provider;
    bool streamingSetting;
    bool modelReady;  // the on-device engine's model is ready and switched on
    bool streams;
  };
  // The deepgram rows differ only in the setting and change with it, while appleSpeech streams
  // either way. For whisperKit and parakeetMLX readiness decides: a ready model streams with the
  // setting off, and parakeetMLX without one stays in batch even with the setting on.
  for (const auto& c : std::vector<Case>{{AIProvider::openAI, true, false, true},
                                         {AIProvider::deepgram, true, false, true},
                                         {AIProvider::assemblyAI, true, false, true},
                                         {AIProvider::appleSpeech, true, false, true},
                                         {AIProvider::elevenLabs, true, false, false},
                                         {AIProvider::local, true, false, false},
                                         {AIProvider::deepgram, false, false, false},
                                         {AIProvider::appleSpeech, false, false, true},
                                         {AIProvider::whisperKit, false, false, false},
                                         {AIProvider::whisperKit, false, true, true},
                                         {AIProvider::whisperKit, true, true, true},
                                         {AIProvider::parakeetMLX, true, false, false},
                                         {AIProvider::parakeetMLX, false, true, true}}) {
    t.settings->transcriptionStreamingEnabled = c.streamingSetting;
    // Both on-device configurations are rewritten for each row, whichever provider it tests, so no
    // readiness carries over from the row before. Status and switch change together; no row tries
    // one without the other.
    t.settings->localModels().whisperKitConfig.modify([&](auto& w) {
      w.status = c.modelReady ? LocalModelStatus::ready : LocalModelStatus::notConfigured;
      w.isEnabled = c.modelReady;
    });
    t.settings->localModels().parakeetMLXConfig.modify([&](auto& p) {
      p.status = c.modelReady ? LocalModelStatus::ready : LocalModelStatus::notConfigured;
      p.isEnabled = c.modelReady;
    });
    t.settings->providers().selectedTranscriptionProvider = c.provider;
    EXPECT_EQ(manager->shouldUseStreaming(), c.streams)
        << platform::rawValue(c.provider) << " setting " << c.streamingSetting << " ready " << c.modelReady;
  }
}

}  // namespace
}  // namespace orvale
