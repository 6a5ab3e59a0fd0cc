/*
 * Passes audio between two threads through one locked queue. append() averages channels and
 * enqueues, and run() takes buffers out under the lock but encodes outside it. finish() sets
 * closing_, joins the worker and then closes writer_, so the two threads don't use the writer
 * together.
 */
#include "app/tethra/TethraSegmentWriter.h"

#include "platform/Mutex.h"
#include "platform/audio/M4AWriter.h"

#include <exception>

namespace orvale {

TethraSegmentWriter::TethraSegmentWriter(const std::filesystem::path& file, int sampleRate, int bitRate)
    : writer_(std::make_unique<platform::M4AWriter>(file, sampleRate, bitRate)), worker_([this] { run(); }) {}

TethraSegmentWriter::~TethraSegmentWriter() { finish(); }

void TethraSegmentWriter::append(const platform::AudioPCMBuffer& buffer) {
  const int channels = buffer.format.channelCount;
  if (channels <= 0 || buffer.frameLength == 0) return;
  // The buffer's own length: the tap's frame count is only a request.
  std::vector<float> mono(buffer.frameLength);
  for (std::size_t f = 0; f < buffer.frameLength; ++f) {
    float sum = 0;
    for (int c = 0; c < channels; ++c) sum += buffer.sample(f, c);
    // The mean, not the sum, keeps the mix in the range of its inputs: 0.5 and 0.1 give 0.3.
    mono[f] = sum / static_cast<float>(channels);
  }
  {
    platform::MutexLock guard(mutex_);
    if (closing_) return;
    queue_.push_back(std::move(mono));
  }
  wake_.notify_one();
}

void TethraSegmentWriter::run() {
  for (;;) {
    std::vector<float> next;
    {
      platform::MutexLock lock(mutex_);
      while (!closing_ && queue_.empty()) lock.wait(wake_);
      // An empty queue here means closing_ is set; while buffers remain, the loop goes on encoding
      // them.
      if (queue_.empty()) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      writer_->append(next);
    } catch (const std::exception&) {
      platform::MutexLock guard(mutex_);
      failed_ = true;  // that buffer is lost; the file goes on
    }
  }
}

bool TethraSegmentWriter::finish() {
  {
    platform::MutexLock guard(mutex_);
    closing_ = true;
  }
  wake_.notify_one();
  // The destructor calls finish() again, and joining a thread twice would throw.
  if (worker_.joinable()) worker_.join();
  bool closed = true;
  try {
    writer_->finish();
  } catch (const std::exception&) {
    closed = false;
  }
  platform::MutexLock guard(mutex_);
  if (!closed) failed_ = true;
  return !failed_;
}

}  // namespace orvale
