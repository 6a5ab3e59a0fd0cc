#pragma once
// The capture of one dictation of a running Tethra session: the keyboard's "recording" keys,
// the duration timer, the audio levels the keyboard polls for its bars, and the segment file
// a batch capture (and an edit, and a stream that could not start) writes the session's tap
// into. Main loop only; the tap's side is the shared TethraAudioTap.

#include "app/tethra/TethraDictationSession.h"
#include "platform/Clock.h"

#include <boost/asio/any_io_executor.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace orvale {

class RepeatingTimer;
class TethraAudioTap;
class TethraKeyboardChannel;

class TethraBatchCapture : public std::enable_shared_from_this<TethraBatchCapture> {
public:
  static constexpr platform::Clock::Duration kDictationTimerInterval = platform::seconds(0.1);
  static constexpr platform::Clock::Duration kAudioLevelInterval = platform::seconds(0.05);
  static constexpr std::string_view kSegmentFilePrefix = "tethra_segment_";

  struct Dependencies {
    const TethraKeyboardChannel* channel = nullptr;
    std::shared_ptr<TethraAudioTap> tap;
    boost::asio::any_io_executor executor;
    std::filesystem::path temporaryFolder;  // where segment files go
  };
  // Every dependency is required; the capture must not outlive the session.
  TethraBatchCapture(Dependencies deps, TethraDictationSession session);
  ~TethraBatchCapture();
  TethraBatchCapture(const TethraBatchCapture&) = delete;
  TethraBatchCapture& operator=(const TethraBatchCapture&) = delete;

  // A batch dictation: its keys, timers, levels and a new segment, capturing.
  void start();
  // An edit: a segment whatever the streaming setting, and no levels.
  void startEdit();
  // The end of a batch dictation: capture off, its keys, levels gone, the segment finished.
  // The segment's file, none when none was written.
  std::optional<std::filesystem::path> stop();

  // The pieces a streamed dictation shares.
  void begin();  // the start time and duration, recording on
  void publishRecordingStarted();
  void startDictationTimer();
  void stopDictationTimer();
  void startAudioLevelTimer();
  // The level timer stopped and the keyboard's levels removed.
  void stopAudioLevelUpdates();
  void startSegmentRecording();
  std::optional<std::filesystem::path> stopSegmentRecording();
  void setCapturing(bool capturing);

  // The segment file of the running capture, none between captures.
  const std::optional<std::filesystem::path>& recordingURL() const { return recordingURL_; }
  const std::optional<platform::Clock::WallTime>& dictationStartTime() const { return dictationStartTime_; }

private:
  void publishAudioLevels();

  Dependencies deps_;
  TethraDictationSession session_;
  const TethraKeyboardChannel& channel_;
  std::unique_ptr<RepeatingTimer> dictationTimer_;
  std::unique_ptr<RepeatingTimer> audioLevelUpdateTimer_;
  std::optional<std::filesystem::path> recordingURL_;
  std::optional<platform::Clock::WallTime> dictationStartTime_;
};

}  // namespace orvale
