// A meeting whose process is killed mid-recording: the file it leaves plays, the next history
// marks the record as interrupted, and a retry transcribes what was recorded.

#include "core/models/MeetingRecordingError.h"
#include "core/networking/URLSession.h"
#include "core/services/meetings/AssemblyAIMeetingService.h"
#include "core/services/meetings/MeetingHistoryManager.h"
#include "core/services/meetings/MeetingRecordingOrchestrator.h"
#include "core/services/speech/AudioChunker.h"
#include "platform/audio/AudioCodec.h"
#include "platform/Bundle.h"
#include "platform/store/Containers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

namespace orvale {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInterruptedKey = "aai-interrupted-key";
constexpr double kRecordedSeconds = 6;

TEST(MeetingRecordingInterrupted, AKilledRecordingPlaysIsMarkedInterruptedAndTranscribesOnRetry) {
  testing::TempHome home;
  const fs::path meetings = home.path() / "Meetings";
  const fs::path tmp = home.path() / "tmp";

  // The child records through the real orchestrator and recorder, says where, and is killed.
  testing::ChildProcess child(platform::Bundle::programFolder() / "meeting_recorder_child",
                              {meetings.string(), tmp.string(), std::to_string(kRecordedSeconds)}, {});
  std::istringstream said(child.firstLine(std::chrono::seconds(60)));
  std::string word, idText, audioPath;
  said >> word >> idText >> audioPath;
  ASSERT_EQ(word, "recording") << child.out << child.err;
  child.signal(SIGKILL);
  ASSERT_EQ(child.wait(std::chrono::seconds(10)), 128 + SIGKILL);
  auto id = platform::UUID::parse(idText);
  ASSERT_TRUE(id);

  // Every complete fragment is in the file: it decodes to what was fed, less one at most.
  const fs::path audio = audioPath;
  ASSERT_TRUE(fs::exists(audio));
  EXPECT_EQ(platform::audioSampleRate(audio), 16000);
  const double recorded = platform::audioDurationSeconds(audio);
  EXPECT_GE(recorded, kRecordedSeconds - 1.1);
  EXPECT_LE(recorded, kRecordedSeconds + 0.05);

  platform::ManualClock clock;  // outlives the loop, whose last work may still read it
  testing::TestLoop loop;
  MeetingHistoryManager::Dependencies h;
  h.meetingsDirectory = meetings;
  h.clock = &clock;
  h.warn = [](const std::string&) {};
  MeetingHistoryManager history(h);
  auto record = history.meeting(*id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, MeetingProcessingStatus::transcriptionFailed);
  EXPECT_EQ(record->errorMessage, std::string(MeetingHistoryManager::kInterruptedRecording));
  EXPECT_NEAR(record->duration, recorded, 0.05);
  EXPECT_EQ(history.audioURL(*record), audio);

  // The retry uploads the whole file and stores the transcript.
  testing::FakePeer peer;
  testing::providers::AssemblyAIJobs jobs;
  jobs.key = kInterruptedKey;
  std::string uploaded;
  jobs.finish = [&](int, const std::string& bytes, const std::string&) {
    uploaded = bytes;
    return std::string(
        R"({"text":"We lost the room.","utterances":[{"speaker":"A","text":"We lost the room.","start":0,"end":4000,"confidence":0.9}]})");
  };
  testing::providers::serveAssemblyAIJobs(peer, jobs);
  URLSession session;
  auto service = std::make_shared<AssemblyAIMeetingService>(kInterruptedKey, "universal-2", session, peer.baseURL(), clock);
  MeetingRecordingOrchestrator::Dependencies o;
  o.executor = loop.executor();
  o.clock = &clock;
  o.history = &history;
  o.temporaryFolder = tmp;
  auto orchestrator = MeetingRecordingOrchestrator::make(std::make_shared<AudioChunker>(20'971'520, 900, 2, tmp), o);
  orchestrator->configure(nullptr, service, nullptr, std::string("AssemblyAI"));

  const auto recordedBytes = fs::file_size(audio);
  auto retried = loop.start(orchestrator->retryTranscription(*id));
  while (retried.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    if (clock.pendingSleepers() > 0) clock.advance(std::chrono::seconds(5));
  retried.get();

  EXPECT_EQ(uploaded.size(), recordedBytes);
  record = loop.run([&] { return history.meeting(*id); });
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, MeetingProcessingStatus::completed);
  EXPECT_EQ(record->plainTranscript, "We lost the room.");
  EXPECT_FALSE(record->errorMessage);
  EXPECT_EQ(record->provider, "AssemblyAI");
  EXPECT_FALSE(fs::exists(audio));  // a transcribed meeting keeps no audio
}

}  // namespace
}  // namespace orvale
