/*
 * Drives the recorder with synthetic audio on a hand-moved clock, so ten minutes of recording pass
 * without waiting, and checks its files, backups, levels, durations, log lines and errors. The
 * fixture joins a temporary home, an event loop and a fake input that serves as the recorder's
 * session, and a test calls the recorder through run(), which blocks until the coroutine ends.
 * Audio goes in through playTone() or the input itself, with drained() holding the test back until
 * the strand has caught up. Substitute writers bring about the write failures and exact file sizes
 * that the real encoder would not give on demand.
 */
#include "core/services/meetings/MeetingAudioRecorderImpl.h"

#include "core/models/MeetingRecordingError.h"
#include "platform/Mutex.h"
#include "platform/audio/AudioCodec.h"
#include "platform/text/Dates.h"
#include "tests/support/SyntheticAudioInput.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <future>
#include <numbers>

namespace orvale {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;

// Keeps the log lines for the tests to read. The recorder logs from the loop while the test thread
// reads, so both sides take the mutex.
class CapturingRecorderLogger final : public MeetingRecorderLogger {
public:
  void log(const std::string& message, const std::string& category, MeetingLogLevel level) override {
    platform::MutexLock lock(mutex_);
    lines_.push_back({message, category, level});
  }
  struct Line {
    std::string message, category;
    MeetingLogLevel level;
  };
  // Returns a copy, so a caller can go through the lines without holding the lock while the
  // recorder logs more.
  std::vector<Line> lines() const {
    platform::MutexLock lock(mutex_);
    return lines_;
  }
  // Matches the start of a message only, which leaves out changing tails such as paths or numbers.
  // Without a level, lines of every level count.
  int count(std::string_view prefix, std::optional<MeetingLogLevel> level = std::nullopt) const {
    int n = 0;
    for (const auto& l : lines())
      if (l.message.starts_with(prefix) && (!level || l.level == *level)) ++n;
    return n;
  }

private:
  mutable platform::Mutex mutex_;
  std::vector<Line> lines_ ORVALE_GUARDED_BY(mutex_);
};

// Writes through the real writer but fails the appends whose numbers (from 1) are listed.
class FailingMeetingWriter final : public MeetingAudioFileWriter {
public:
  FailingMeetingWriter(const fs::path& url, std::set<int> failing)
      : inner_(MeetingAudioRecorderImpl::makeM4AWriter(url)), failing_(std::move(failing)) {}
  void append(std::span<const std::int16_t> samples) override {
    // The counter rises before the check, so failed calls use up numbers too: with {3, 4}, appends
    // 1 and 2 are written, 3 and 4 throw and 5 is written again. The throw comes before the inner
    // append, so those samples never reach the file.
    if (failing_.contains(++calls_)) throw std::runtime_error("disk full");
    inner_->append(samples);
  }
  void finish() override { inner_->finish(); }
  std::uint64_t completeLength() const override { return inner_->completeLength(); }

private:
  std::unique_ptr<MeetingAudioFileWriter> inner_;
  std::set<int> failing_;
  int calls_ = 0;
};

// Leaves a file of exactly `size` bytes.
class SizedMeetingWriter final : public MeetingAudioFileWriter {
public:
  SizedMeetingWriter(fs::path url, std::size_t size) : url_(std::move(url)), size_(size) {}
  void append(std::span<const std::int16_t>) override {}
  // The file appears only here, so its size depends on the constructor's number and not on the
  // audio appended.
  void finish() override { std::ofstream(url_, std::ios::binary) << std::string(size_, 'x'); }
  std::uint64_t completeLength() const override { return 0; }

private:
  fs::path url_;
  std::size_t size_;
};

// Members are destroyed in reverse order: the fixture lets go of the recorder before the loop that
// runs its strand ends, and the temporary home goes last.
struct MeetingRecorderFixture {
  testing::TempHome home;
  platform::ManualClock clock;  // outlives the loop, whose last work may still read it
  testing::TestLoop loop;
  std::shared_ptr<testing::SyntheticAudioInput> input;
  std::shared_ptr<CapturingRecorderLogger> logger = std::make_shared<CapturingRecorderLogger>();
  std::shared_ptr<MeetingAudioRecorderImpl> recorder;
  fs::path url = home.path() / "meeting.m4a";

  explicit MeetingRecorderFixture(platform::AudioStreamFormat format = {48'000, 2},
                           std::function<std::unique_ptr<MeetingAudioFileWriter>(const fs::path&)> writer = {}) {
    // The same object is the recorder's session and the test's handle for feeding audio, injecting
    // failures and counting calls.
    input = std::make_shared<testing::SyntheticAudioInput>(loop.executor(), format);
    MeetingAudioRecorderImpl::Dependencies deps;
    deps.executor = loop.executor();
    deps.clock = &clock;
    deps.temporaryFolder = home.path() / "tmp";
    // An empty function selects the recorder's default M4A writer.
    deps.makeWriter = std::move(writer);
    recorder = MeetingAudioRecorderImpl::make(logger, input, std::move(deps));
  }
  template <class T>
  T run(asio::awaitable<T> op) {
    // get() rethrows what the coroutine threw, which the failure tests rely on. It blocks, so it
    // must be called from the test's thread and not from the loop.
    return loop.start(std::move(op)).get();
  }
  // Waits until every buffer handed over so far has been processed.
  bool drained(std::size_t = 0) {
    std::promise<void> done;
    // The strand runs its work in order, so this marker runs after the buffers already posted.
    // Capturing `done` by reference is sound because the function waits for the marker before it
    // returns.
    asio::post(recorder->strand(), [&] { done.set_value(); });
    done.get_future().wait();
    return true;
  }
  // Feeds a 440 Hz tone in buffers of the size the recorder asks for, passing the manual clock
  // along so that recorded time follows the audio. A caller's `taken` replaces the default wait
  // for the strand, so it has to call drained() itself where it needs the recorder up to date.
  std::size_t playTone(double seconds, double amplitude, const std::function<bool(std::size_t)>& taken = {}) {
    const double rate = input->format.sampleRate;
    return input->play(
        static_cast<std::size_t>(seconds * rate), MeetingAudioRecorderImpl::kRequestedFrames,
        [=](std::size_t frame, int) {
          return static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(frame) / rate));
        },
        &clock, taken ? taken : [this](std::size_t i) { return drained(i); });
  }
  std::vector<fs::path> backups() const {
    std::vector<fs::path> out;
    std::error_code ec;
    // Before the first backup the folder may not exist; the error code then gives an empty list
    // instead of an exception.
    for (fs::directory_iterator it(home.path() / "tmp" / "OrvaleBackups", ec), end; !ec && it != end; it.increment(ec))
      out.push_back(it->path());
    return out;
  }
};

TEST(MeetingAudioRecorderImpl, RecordsSixteenKilohertzMonoAndKeepsOneBackupEveryFiveMinutes) {
  // A 16 kHz mono input keeps ten minutes of audio quick to feed; the other tests convert.
  MeetingRecorderFixture f({16'000, 1});
  const double start = platform::secondsSince1970(f.clock.now());
  f.run(f.recorder->startRecording(f.url));
  EXPECT_EQ(f.input->requestedFrames(), MeetingAudioRecorderImpl::kRequestedFrames);
  EXPECT_EQ(f.input->lastCategoryOptions(), 12u);

  struct Seen {
    fs::path file;
    double age;
    double decoded;
  };
  std::vector<Seen> seen;
  f.playTone(610, 0.3, [&](std::size_t index) {
    // Looks at the folder at every eighth buffer, which is 8 * 1024 / 16000 = 0.512 s of audio, to
    // keep the long run quick.
    if (index % 8 != 0) return true;
    f.drained();
    auto files = f.backups();
    EXPECT_LE(files.size(), 1u);
    // At most one backup exists at a time, so a new one is recognised by its changed file name.
    if (files.size() == 1 && (seen.empty() || seen.back().file != files[0])) {
      const std::string name = files[0].stem().string();
      // The name ends in an underscore and the time of the backup in seconds since 1970, so
      // subtracting the start gives its age within the recording.
      const double made = std::stod(name.substr(name.rfind('_') + 1));
      // Measured at once, because this file is gone once the next backup or the stop replaces or
      // removes it.
      seen.push_back({files[0], made - start, platform::audioDurationSeconds(files[0])});
    }
    return true;
  });
  // 610 s passes the marks at 300 s and 600 s but not the one at 900 s.
  ASSERT_EQ(seen.size(), 2u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const double due = 300.0 * static_cast<double>(i + 1);
    EXPECT_GE(seen[i].age, due);
    EXPECT_LT(seen[i].age, due + 5.1);  // the first progress tick past it
    // A backup made at 300 s must therefore decode to between 298.9 s and 301.05 s.
    EXPECT_LE(seen[i].decoded, seen[i].age + 1.05);
    EXPECT_GE(seen[i].decoded, seen[i].age - 1.1);  // less one fragment at most
  }
  EXPECT_EQ(f.logger->count("Auto-save backup created: ", MeetingLogLevel::info), 2);

  auto file = f.run(f.recorder->stopRecording());
  EXPECT_EQ(file, f.url);
  EXPECT_TRUE(f.backups().empty());
  EXPECT_EQ(f.logger->count("Auto-save backup cleaned up", MeetingLogLevel::debug), 1);
  EXPECT_EQ(f.logger->count("Recording stopped: ", MeetingLogLevel::info), 1);
  EXPECT_EQ(platform::audioSampleRate(file), 16000);
  EXPECT_NEAR(platform::audioDurationSeconds(file), 610, 0.1);
  EXPECT_NEAR(f.run(f.recorder->currentDuration()), 610, 0.05);
  EXPECT_FALSE(f.run(f.recorder->isRecording()));
  EXPECT_EQ(f.run(f.recorder->getCurrentLevel()), 0.0f);
}

TEST(MeetingAudioRecorderImpl, LevelIsTenTimesTheMeanAmplitudeOfTheFirstChannel) {
  MeetingRecorderFixture f({48'000, 1});
  f.run(f.recorder->startRecording(f.url));
  struct Row {
    float amplitude;
    float level;
  };
  // 0.05 * 10 gives 0.5 and 0.1 * 10 gives 1.0, while 0.4 would give 4 and is capped at 1. The
  // samples are constant, so their mean amplitude is the value itself.
  for (Row row : {Row{0.05f, 0.5f}, Row{0.1f, 1.0f}, Row{0.4f, 1.0f}, Row{0.0f, 0.0f}}) {
    f.input->play(1024, 1024, [&](std::size_t, int) { return row.amplitude; }, &f.clock, [&](std::size_t) { return f.drained(); });
    EXPECT_NEAR(f.run(f.recorder->getCurrentLevel()), row.level, 1e-5) << row.amplitude;
  }
  // Paused buffers are neither measured nor written.
  f.input->play(1024, 1024, [](std::size_t, int) { return 0.05f; }, &f.clock, [&](std::size_t) { return f.drained(); });
  f.run(f.recorder->pauseRecording());
  const auto before = f.run(f.recorder->getRecordingStats());
  f.input->play(1024, 1024, [](std::size_t, int) { return 0.09f; }, &f.clock, [&](std::size_t) { return f.drained(); });
  // The level stays at the 0.5 from before the pause; measuring the paused buffer would have made
  // it 0.9.
  EXPECT_NEAR(f.run(f.recorder->getCurrentLevel()), 0.5f, 1e-5);
  EXPECT_EQ(f.run(f.recorder->getRecordingStats()).buffers, before.buffers);
}

TEST(MeetingAudioRecorderImpl, DurationLeavesOutPausesAndStopWhilePausedEndsAtThePause) {
  MeetingRecorderFixture f;
  f.run(f.recorder->startRecording(f.url));
  f.playTone(10, 0.2);
  f.run(f.recorder->pauseRecording());
  f.run(f.recorder->pauseRecording());  // a second pause does nothing
  f.clock.advance(std::chrono::seconds(10));
  EXPECT_NEAR(f.run(f.recorder->currentDuration()), 10, 1e-3);
  EXPECT_TRUE(f.run(f.recorder->isPaused()));
  f.clock.advance(std::chrono::seconds(5));
  f.run(f.recorder->resumeRecording());
  f.run(f.recorder->resumeRecording());  // resuming without a pause does nothing
  f.playTone(15, 0.2);
  // The clock has moved 10 + 15 + 15 = 40 s since the start, and the 15 s pause comes off once.
  EXPECT_NEAR(f.run(f.recorder->currentDuration()), 25, 1e-3);
  f.run(f.recorder->pauseRecording());
  f.clock.advance(std::chrono::seconds(30));
  // The stop comes 30 s into an open pause, which must be left out as well: 70 - 15 - 30 = 25.
  auto file = f.run(f.recorder->stopRecording());
  EXPECT_NEAR(f.run(f.recorder->currentDuration()), 25, 1e-3);
  EXPECT_NEAR(platform::audioDurationSeconds(file), 25, 0.1);
}

TEST(MeetingAudioRecorderImpl, WriteFailuresAreCountedAndLoggedAtTheirLevels) {
  MeetingRecorderFixture f({48'000, 2}, [](const fs::path& url) {
    // Six failures in a row, one more than the five detail lines expected below, so the test sees
    // the details stop while the main error line goes on. Three seconds give about 140 buffers,
    // well past the eighth append.
    return std::make_unique<FailingMeetingWriter>(url, std::set<int>{3, 4, 5, 6, 7, 8});
  });
  f.run(f.recorder->startRecording(f.url));
  f.playTone(3, 0.2);
  auto file = f.run(f.recorder->stopRecording());
  EXPECT_EQ(f.logger->count("CRITICAL: Audio buffer write failed (error #", MeetingLogLevel::error), 6);
  EXPECT_EQ(f.logger->count("CRITICAL: Audio buffer write failed (error #6): disk full"), 1);
  EXPECT_EQ(f.logger->count("Write error details - frameLength: 1024, format: ", MeetingLogLevel::error), 5);
  EXPECT_EQ(f.logger->count("WARNING: Recording had 6 write errors - audio may be incomplete", MeetingLogLevel::error), 1);
  EXPECT_EQ(f.logger->count("Meeting recording started", MeetingLogLevel::info), 1);
  for (const auto& line : f.logger->lines()) EXPECT_EQ(line.category, "MeetingRecorder");
  const auto stats = f.run(f.recorder->getRecordingStats());
  EXPECT_EQ(stats.errors, 6);
  EXPECT_EQ(stats.fileSize, static_cast<std::int64_t>(fs::file_size(file)));
}

// No audio is played, so the file's size alone decides: 999 bytes are refused and 1000 accepted.
TEST(MeetingAudioRecorderImpl, StopNeedsAFileOfAThousandBytes) {
  for (std::size_t size : {999u, 1000u}) {
    MeetingRecorderFixture f({16'000, 1}, [size](const fs::path& url) { return std::make_unique<SizedMeetingWriter>(url, size); });
    f.run(f.recorder->startRecording(f.url));
    if (size == 999) {
      try {
        f.run(f.recorder->stopRecording());
        ADD_FAILURE() << "a 999-byte recording was accepted";
      } catch (const MeetingRecordingError& e) {
        EXPECT_EQ(e.kind(), MeetingRecordingError::Kind::audioTooShort);
      }
      EXPECT_TRUE(f.run(f.recorder->isRecording()));  // a failed stop keeps the flags
    } else {
      EXPECT_EQ(f.run(f.recorder->stopRecording()), f.url);
      EXPECT_EQ(f.run(f.recorder->stopRecording()), f.url);  // the same file again
    }
  }
}

TEST(MeetingAudioRecorderImpl, StartFailuresLeaveTheRecorderIdle) {
  // Compares the whole message, then checks that neither the recording flag nor the capture is
  // left on, even when the failure comes late in the start.
  auto expectFailure = [](MeetingRecorderFixture& f, const std::string& text) {
    try {
      f.run(f.recorder->startRecording(f.url));
      ADD_FAILURE() << "started";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
    EXPECT_FALSE(f.run(f.recorder->isRecording()));
    EXPECT_FALSE(f.input->capturing());
  };
  {
    MeetingRecorderFixture f;
    f.input->permission = platform::RecordPermission::denied;
    expectFailure(f, "Recording failed: Microphone permission denied");
    // A denied permission ends the start before the session is configured or activated.
    EXPECT_EQ(f.input->calls("setCategory"), 0);
    EXPECT_EQ(f.input->calls("activate"), 0);
  }
  {
    MeetingRecorderFixture f;
    f.input->failures["activate"] = "the server went away";
    // An activation error arrives with its own text, whereas the capture error below is wrapped in
    // the recorder's wording.
    expectFailure(f, "the server went away");
    EXPECT_EQ(f.input->calls("inputFormat"), 0);
  }
  {
    MeetingRecorderFixture f;
    f.input->failures["startCapture"] = "busy";
    expectFailure(f, "Recording failed: Failed to start audio engine: busy");
  }
  {
    MeetingRecorderFixture f([] {
      return platform::AudioStreamFormat{48'000, 1};
    }());
    try {
      // Nothing was started, so there is no file to return and the stop throws.
      f.run(f.recorder->stopRecording());
      ADD_FAILURE();
    } catch (const MeetingRecordingError& e) {
      EXPECT_EQ(e.localizedDescription(), "Recording failed: No recording URL");
    }
  }
}

}  // namespace
}  // namespace orvale
