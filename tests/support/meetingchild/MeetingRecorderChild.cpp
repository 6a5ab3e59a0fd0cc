// The second process of the interrupted-meeting test: starts a meeting through the real
// orchestrator and recorder, feeds it a tone from a synthetic input and then waits to be
// killed, as a process ended mid-meeting would be.
//   meeting_recorder_child MEETINGS_FOLDER TEMPORARY_FOLDER SECONDS
// Once SECONDS of audio are in the file it prints "recording <meeting id> <audio file>" and
// waits; it exits by itself (status 3) only when nobody ends it in time. Status 2 on bad
// arguments, 4 on an error.

#include "core/services/meetings/MeetingAudioRecorderImpl.h"
#include "core/services/meetings/MeetingHistoryManager.h"
#include "core/services/meetings/MeetingRecordingOrchestrator.h"
#include "core/services/speech/AudioChunker.h"
#include "tests/support/SyntheticAudioInput.h"
#include "tests/support/TestLoop.h"

#include <boost/asio/post.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <future>
#include <iostream>
#include <numbers>
#include <string>
#include <thread>

using namespace orvale;
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

class QuietRecorderLogger final : public MeetingRecorderLogger {
public:
  void log(const std::string&, const std::string&, MeetingLogLevel) override {}
};

int record(const fs::path& meetings, const fs::path& temporary, double seconds) {
  platform::ManualClock clock;  // outlives the loop, whose last work may still read it
  testing::TestLoop loop;
  fs::create_directories(temporary);

  MeetingHistoryManager::Dependencies h;
  h.meetingsDirectory = meetings;
  h.clock = &clock;
  h.warn = [](const std::string&) {};
  MeetingHistoryManager history(h);

  auto input = std::make_shared<testing::SyntheticAudioInput>(loop.executor(), platform::AudioStreamFormat{48'000, 2});
  MeetingAudioRecorderImpl::Dependencies r;
  r.executor = loop.executor();
  r.clock = &clock;
  r.temporaryFolder = temporary;
  auto recorder = MeetingAudioRecorderImpl::make(std::make_shared<QuietRecorderLogger>(), input, std::move(r));

  MeetingRecordingOrchestrator::Dependencies o;
  o.executor = loop.executor();
  o.clock = &clock;
  o.history = &history;
  o.temporaryFolder = temporary;
  auto orchestrator = MeetingRecordingOrchestrator::make(std::make_shared<AudioChunker>(20'971'520, 900, 2, temporary), o);
  orchestrator->configure(recorder, nullptr);
  loop.start(orchestrator->startRecording(std::string("Interrupted"))).get();

  const double rate = input->format.sampleRate;
  input->play(
      static_cast<std::size_t>(seconds * rate), MeetingAudioRecorderImpl::kRequestedFrames,
      [rate](std::size_t frame, int) {
        return static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(frame) / rate));
      },
      &clock,
      [&](std::size_t) {
        std::promise<void> done;
        asio::post(recorder->strand(), [&] { done.set_value(); });
        done.get_future().wait();
        return true;
      });

  const auto id = loop.run([&] { return orchestrator->currentMeetingId(); });
  const auto record = loop.run([&] { return id ? history.meeting(*id) : std::nullopt; });
  if (!record || !record->audioFileName) return 4;
  std::cout << "recording " << id->uuidString() << " " << (history.audioDirectory() / *record->audioFileName).string()
            << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(20));
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: meeting_recorder_child MEETINGS_FOLDER TEMPORARY_FOLDER SECONDS\n";
    return 2;
  }
  try {
    return record(argv[1], argv[2], std::stod(argv[3]));
  } catch (const std::exception& e) {
    std::cerr << "meeting_recorder_child: " << e.what() << "\n";
    return 4;
  }
}
