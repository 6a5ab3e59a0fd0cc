// Meetings: one captured buffer through the meeting recorder, the processing of a 70-minute
// meeting from stop to its completed record against instant fakes, and the meetings history's
// save and load with 200 one-hour meetings.

#include "core/models/MeetingRecordingState.h"
#include "core/services/meetings/AssemblyAIMeetingService.h"
#include "core/services/meetings/MeetingAudioRecorderImpl.h"
#include "core/services/meetings/MeetingHistoryManager.h"
#include "core/services/meetings/MeetingRecordingOrchestrator.h"
#include "core/networking/URLSession.h"
#include "core/services/speech/AudioChunker.h"
#include "platform/store/Containers.h"
#include "platform/audio/M4AWriter.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/SyntheticAudioInput.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <numbers>
#include <span>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace orvale;

// Drives the meeting recorder, chunker, orchestrator and history with synthetic audio, a local
// peer and manual clocks, so no microphone or outside service affects the figures. Audio is pushed
// into the input and handled on the recorder's strand, so a benchmark drains that strand before it
// trusts a time. Coroutines start on the test loop's executor, and the benchmark thread waits on
// their futures. Custom counters carry the times of single stages, which the library's own time
// would blur together. This logger drops its messages so that logging adds nothing to the
// recorder's cost.
class QuietMeetingLogger final : public MeetingRecorderLogger {
public:
  void log(const std::string&, const std::string&, MeetingLogLevel) override {}
};

// Posts a marker to the recorder's strand and blocks until it runs. A strand runs posted work in
// order, so buffers already queued there are finished by then. Call it from outside the strand: on
// it, the wait would hold up the very marker it waits for.
void drainRecorder(MeetingAudioRecorderImpl& recorder) {
  std::promise<void> done;
  asio::post(recorder.strand(), [&] { done.set_value(); });
  done.get_future().wait();
}

// Members are destroyed in reverse order: the recorder and input go first, then the loop they run
// on, then the clock, and last the folder with their files.
struct BenchRecorder {
  testing::TempHome home;
  platform::ManualClock clock;  // outlives the loop, whose last work may still read it
  testing::TestLoop loop;
  std::shared_ptr<testing::SyntheticAudioInput> input;
  std::shared_ptr<MeetingAudioRecorderImpl> recorder;

  explicit BenchRecorder(platform::AudioStreamFormat format) {
    input = std::make_shared<testing::SyntheticAudioInput>(loop.executor(), format);
    MeetingAudioRecorderImpl::Dependencies deps;
    deps.executor = loop.executor();
    // The recorder's dependencies point at a member of this object, so it must stay where it was
    // built for as long as the recorder lives.
    deps.clock = &clock;
    deps.temporaryFolder = home.path() / "tmp";
    recorder = MeetingAudioRecorderImpl::make(std::make_shared<QuietMeetingLogger>(), input, deps);
  }
};

// One 1,024-frame 48 kHz stereo buffer: the hand-over, the level, the mix-down, the
// resampler and the encoder (counter "us": microseconds a buffer).
void BM_MeetingRecorderBuffer(benchmark::State& state) {
  BenchRecorder b({48'000, 2});
  b.loop.start(b.recorder->startRecording(b.home.path() / "bench.m4a")).get();
  // 1,024 frames of two interleaved samples: frame i fills places 2i and 2i + 1 with the same
  // value, so left and right are equal. At 48 kHz one buffer is about 21.3 ms of sound.
  std::vector<float> buffer(2048);
  for (std::size_t i = 0; i < 1024; ++i)
    buffer[2 * i] = buffer[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 48000));
  // Sixty-four buffers share one drain, so the cost of posting and waiting for the marker is
  // spread thin.
  constexpr int kPerIteration = 64;
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPerIteration; ++i) b.input->push(buffer);
    // The drain belongs inside the measured span: without it the time could stop while buffers
    // were still waiting on the strand.
    drainRecorder(*b.recorder);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Seconds become microseconds and are divided by all the buffers pushed: 0.0064 s for one
  // iteration of 64 buffers gives 100.
  state.counters["us"] = seconds * 1e6 / static_cast<double>(state.iterations() * kPerIteration);
  b.loop.start(b.recorder->stopRecording()).get();
}
BENCHMARK(BM_MeetingRecorderBuffer)->Unit(benchmark::kMillisecond);

// The chunker alone on a 70-minute recording as the recorder writes it (16 kHz mono, 48 kbit/s,
// fragmented): the five 15-minute chunks, and each chunk's own time (counters "chunk0_s" …),
// which shows whether a later chunk costs more than the first.
void BM_ChunkerSplits70MinuteRecording(benchmark::State& state) {
  testing::TempHome home;
  const auto recording = home.path() / "meeting.m4a";
  {
    // The inner scope finishes and destroys the writer before the chunker opens the file.
    platform::M4AWriter writer(recording, 16'000, 48'000);
    std::vector<float> second(16'000);
    // 4,200 s at 48 kbit/s is about 25.2 MB, above the 20,971,520-byte limit given to the chunker,
    // so the file has to be split. Both tones complete whole cycles in a second, so refilling the
    // buffer from i = 0 leaves no jump at the joins.
    for (int s = 0; s < 70 * 60; ++s) {
      const double hz = s % 2 ? 300 : 470;
      for (int i = 0; i < 16'000; ++i) second[static_cast<std::size_t>(i)] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * hz * i / 16'000.0));
      writer.append(std::span<const float>(second));
    }
    writer.finish();
  }
  fs::create_directories(home.path() / "tmp");
  testing::TestLoop loop;
  for (auto _ : state) {
    AudioChunker chunker(20'971'520, 900, 2, home.path() / "tmp");
    std::vector<double> marks;
    auto begin = std::chrono::steady_clock::now();
    // The progress callback notes the time since the start. The marks are read only after get()
    // returns, when the coroutine has finished adding to them.
    auto chunks = loop.start(chunker.chunkIfNeeded(recording, [&](double) {
                          marks.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
                        }))
                      .get();
    state.PauseTiming();
    // Marks are running totals, so each chunk's time is its mark less the one before: marks of 2.0
    // and 4.5 give chunk0_s = 2.0 and chunk1_s = 2.5.
    for (std::size_t i = 0; i < marks.size(); ++i)
      state.counters["chunk" + std::to_string(i) + "_s"] = marks[i] - (i == 0 ? 0.0 : marks[i - 1]);
    state.counters["chunks"] = static_cast<double>(chunks.size());
    // The chunks are counted before this, and the pause keeps their removal out of the timing.
    AudioChunker::cleanupChunks(chunks);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ChunkerSplits70MinuteRecording)->Unit(benchmark::kSecond)->Iterations(1);

// A 70-minute meeting recorded through the recorder (fast source, not timed), then stop to
// `complete`: five 15-minute chunks, five instant transcript jobs, the merge and the record
// (counter "s").
void BM_MeetingStopToComplete70Minutes(benchmark::State& state) {
  for (auto _ : state) {
    // A meeting can be stopped only once, so each iteration needs a new recording, and all of this
    // setup runs with the timer paused.
    state.PauseTiming();
    BenchRecorder b({16'000, 1});
    testing::FakePeer peer;
    testing::providers::AssemblyAIJobs jobs;
    jobs.key = "bench-key";
    jobs.processingPolls = 0;
    // The raw string is split to let the job number in, so job 3 answers with the text "chunk 3"
    // and the transcripts can be told apart.
    jobs.finish = [](int job, const std::string&, const std::string&) {
      return R"({"text":"chunk )" + std::to_string(job) +
             R"(","audio_duration":902,"utterances":[{"speaker":"A","text":"hello","start":5000,"end":6000,"confidence":0.9}]})";
    };
    testing::providers::serveAssemblyAIJobs(peer, jobs);
    URLSession session;
    // The service gets a clock of its own. The ticker's 5-second jumps then move the service's
    // waits without touching b.clock, which the recorder, orchestrator and history share.
    platform::ManualClock serviceClock;
    auto service = std::make_shared<AssemblyAIMeetingService>("bench-key", "universal-2", session, peer.baseURL(), serviceClock);
    MeetingHistoryManager::Dependencies h;
    h.meetingsDirectory = b.home.path() / "Meetings";
    h.clock = &b.clock;
    h.warn = [](const std::string&) {};
    MeetingHistoryManager history(h);
    fs::create_directories(b.home.path() / "tmp");
    auto chunker = std::make_shared<AudioChunker>(20'971'520, 900, 2, b.home.path() / "tmp");
    MeetingRecordingOrchestrator::Dependencies d;
    d.executor = b.loop.executor();
    d.clock = &b.clock;
    d.history = &history;
    d.temporaryFolder = b.home.path() / "tmp";
    auto orchestrator = MeetingRecordingOrchestrator::make(chunker, d);
    // The orchestrator is given its recorder and service before recording starts.
    orchestrator->configure(b.recorder, service);
    b.loop.start(orchestrator->startRecording(std::string("Bench"))).get();
    const auto feedStart = std::chrono::steady_clock::now();
    const double rate = 16'000;
    // 70 x 60 x 16,000 is 67,200,000 frames, exactly 65,625 buffers of 1,024.
    b.input->play(
        static_cast<std::size_t>(70 * 60 * rate), 1024,
        [&](std::size_t frame, int) {
          // Two tones that change every second keep the encoder as busy as speech would, and
          // the file over the chunker's 20 MiB.
          const double hz = (frame / 16'000) % 2 ? 300 : 470;
          return static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(frame) / rate));
        },
        &b.clock,
        [&](std::size_t index) {
          // Waiting at every 64th buffer bounds the backlog. A source faster than real time could
          // otherwise queue a large part of the meeting in memory.
          if (index % 64 == 0) drainRecorder(*b.recorder);
          return true;
        });
    // Finishes the buffers pushed since the last multiple of 64, so feed_s covers their encoding
    // and the timed stop does not inherit it.
    drainRecorder(*b.recorder);
    state.counters["feed_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - feedStart).count();
    std::atomic<bool> done = false;
    // A manual clock moves only when told to, so a service sleeping between polls would never wake
    // by itself. This thread looks every 200 microseconds of real time and jumps 5 seconds only
    // while someone is sleeping.
    std::thread ticker([&] {
      while (!done) {
        if (serviceClock.pendingSleepers() > 0) serviceClock.advance(std::chrono::seconds(5));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    b.loop.start(orchestrator->stopRecording()).get();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    // The flag has to be set before the join, or the ticker would never leave its loop. The join
    // has to come before the scope ends, as destroying a joinable std::thread terminates the
    // program.
    done = true;
    ticker.join();
    // The state is read through the loop, where the orchestrator runs, and not directly from this
    // thread.
    const bool complete = b.loop.run([&] { return orchestrator->state->is<meetingstate::Complete>(); });
    if (!complete) state.SkipWithError(("not complete: " + b.loop.run([&] { return orchestrator->state->statusText(); })).c_str());
    state.counters["s"] = seconds;
    state.counters["chunks"] = static_cast<double>(jobs.jobBodies->size());
    // Pairs with the pause above. The iteration's objects are destroyed after this line, so the
    // library's time includes their teardown while the counter "s" does not.
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MeetingStopToComplete70Minutes)->Unit(benchmark::kSecond)->Iterations(1);

// 200 one-hour meetings with a segment every 10 s: one save (a title change) and one load
// (counters "save_ms", "load_ms").
void BM_MeetingHistorySaveAndLoad200Hours(benchmark::State& state) {
  testing::TempHome home;
  MeetingHistoryManager::Dependencies h;
  h.meetingsDirectory = home.path() / "Meetings";
  h.warn = [](const std::string&) {};
  {
    // This first manager only puts the 200 meetings on disk. It is gone before the loop, whose
    // managers have to read them back.
    MeetingHistoryManager history(h);
    std::vector<MeetingRecord> records;
    for (int m = 0; m < 200; ++m) {
      MeetingRecord r;
      r.id = platform::UUID::random();
      r.title = "Meeting " + std::to_string(m);
      r.recordedAt = std::chrono::system_clock::now();
      r.duration = 3600;
      r.status = MeetingProcessingStatus::completed;
      std::vector<SpeakerSegment> segments;
      // 360 segments of 10 s fill the 3,600 s of a meeting, 72,000 segments over all 200. Times
      // are in milliseconds: segment 2 runs from 20,000 to 29,000, leaving a second of silence.
      for (int s = 0; s < 360; ++s)
        segments.push_back({s % 2 ? "A" : "B", "we talked about the plan for the next quarter and who does what by friday", s * 10'000,
                            s * 10'000 + 9'000, 0.9});
      r.diarizedTranscript = DiarizedTranscript(std::move(segments));
      // The segments have been moved into the record by now, so the plain text is taken from
      // there.
      r.plainTranscript = r.diarizedTranscript->plainText();
      r.settings = MeetingSettings::defaultSettings();
      records.push_back(std::move(r));
    }
    // Assigning the list fills it in one step, and the title change after it makes the manager
    // save the whole of it.
    history.meetings = std::move(records);
    history.updateTitle(history.meetings->front().id, "First");
  }
  double save = 0, load = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // Construction reads the history, so t0 to t1 is the load and t1 to t2 the save.
    MeetingHistoryManager history(h);
    auto t1 = std::chrono::steady_clock::now();
    history.updateTitle(history.meetings->front().id, "Renamed");
    auto t2 = std::chrono::steady_clock::now();
    load += std::chrono::duration<double, std::milli>(t1 - t0).count();
    save += std::chrono::duration<double, std::milli>(t2 - t1).count();
    // Guards the figures: a load that lost meetings would look fast, so it is reported as an
    // error.
    if (history.meetings->size() != 200) state.SkipWithError("not all meetings loaded");
  }
  state.counters["load_ms"] = load / static_cast<double>(state.iterations());
  state.counters["save_ms"] = save / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MeetingHistorySaveAndLoad200Hours)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
