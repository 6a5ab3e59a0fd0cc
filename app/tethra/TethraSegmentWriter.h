#pragma once
// The compressed file of one batch capture. The capture thread hands over buffers, mixed
// down to mono (the encoder writes mono), and returns at once; one worker thread encodes them
// in order, so encoding never stalls the capture. finish() encodes what is left and closes.

#include "platform/Mutex.h"
#include "platform/audio/AudioSession.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace orvale {

namespace platform {
class M4AWriter;
}

class TethraSegmentWriter {
public:
  // Creates `file` at `sampleRate`. Throws AudioCodecError.
  TethraSegmentWriter(const std::filesystem::path& file, int sampleRate, int bitRate);
  ~TethraSegmentWriter();
  TethraSegmentWriter(const TethraSegmentWriter&) = delete;
  TethraSegmentWriter& operator=(const TethraSegmentWriter&) = delete;

  // From the capture thread: queues the buffer's mono mix-down.
  void append(const platform::AudioPCMBuffer& buffer);
  // Encodes the queue and closes the file; false when a write failed (that audio is lost).
  bool finish();

private:
  void run();

  std::unique_ptr<platform::M4AWriter> writer_;
  platform::Mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::vector<float>> queue_ ORVALE_GUARDED_BY(mutex_);
  bool closing_ ORVALE_GUARDED_BY(mutex_) = false;
  bool failed_ ORVALE_GUARDED_BY(mutex_) = false;
  std::thread worker_;
};

}  // namespace orvale
