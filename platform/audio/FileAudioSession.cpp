/*
 * Plays a decoded audio file as if it were a microphone. Configuration decodes the file once into
 * shared, immutable samples, and a capture thread hands them out in timed mono buffers, followed
 * by silence. Before each buffer the thread asks the session whether the file has changed, and a
 * new decoding replaces the old one by pointer, so a reader keeps a consistent set of samples
 * throughout.
 */
#include "platform/audio/FileAudioSession.h"

#include "platform/audio/AudioCodec.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace orvale::platform {

namespace {

class FileCapture final : public CaptureStream {
public:
  // Decoded is a private type of the session, so it is deduced from the arguments instead of being
  // named here.
  template <class Decoded>
  FileCapture(std::shared_ptr<const Decoded> first, std::function<std::shared_ptr<const Decoded>()> current, CaptureHandler onBuffer)
      : thread_([this, first, current = std::move(current), onBuffer = std::move(onBuffer)] {
          // Named, so that what it costs can be told from the rest of the process.
          ::pthread_setname_np(::pthread_self(), "file-microphone");
          auto decoded = first;
          // The rate and buffer size are fixed for the whole capture: 16000 Hz gives 1600 frames
          // for each buffer.
          const int rate = decoded->sampleRate;
          const auto frames = static_cast<std::size_t>(rate * FileAudioSession::bufferSeconds);
          const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(FileAudioSession::bufferSeconds));
          std::vector<float> buffer(frames);
          std::size_t position = 0;
          auto next = std::chrono::steady_clock::now() + period;
          MutexLock lock(mutex_);
          while (!stopping_) {
            // A buffer is handed over once its 100 ms have passed, as a microphone would.
            while (!stopping_ && std::chrono::steady_clock::now() < next) lock.waitUntil(cv_, next);
            if (stopping_) break;
            // The deadline advances from the previous one, not from the current time, so a slow
            // handler causes no lasting drift; late buffers follow at once until the pace is
            // regained.
            next += period;
            // The lock is released for the decoding and the handler, so the destructor can set the
            // stop flag while they run.
            lock.unlock();
            // An unchanged file returns the very same pointer, so comparing pointers is enough to
            // detect a replacement.
            if (auto now = current(); now != decoded) {
              decoded = std::move(now);  // another file: it plays from its start
              position = 0;
            }
            // Clearing first pads a short last piece with silence. With 2000 samples at 16000 Hz,
            // the second buffer holds 400 samples and 1200 zeros, and later ones are all zeros.
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            if (position < decoded->samples.size()) {
              auto take = std::min(frames, decoded->samples.size() - position);
              std::copy_n(decoded->samples.begin() + static_cast<std::ptrdiff_t>(position), take, buffer.begin());
              position += take;
            }
            // The samples are a view of the reused buffer, so a handler must copy what it wants to
            // keep.
            AudioPCMBuffer pcm{AudioStreamFormat{static_cast<double>(rate), 1}, buffer, frames};
            onBuffer(pcm);
            lock.lock();
          }
        }) {}

  ~FileCapture() override {
    {
      // Setting the flag under the mutex prevents it from slipping between the thread's check and
      // its wait, which would delay the stop until the next deadline.
      MutexLock lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

private:
  Mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ ORVALE_GUARDED_BY(mutex_) = false;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace

FileAudioSession::FileAudioSession(boost::asio::any_io_executor notifications, std::filesystem::path file)
    : AudioSession(std::move(notifications)), file_(std::move(file)) {}

void FileAudioSession::requestRecordPermission(std::function<void(bool)> completion) {
  postToNotifications([completion = std::move(completion)] { completion(true); });
}

namespace {

// The file's identity and state, read without opening it.
template <class Decoded>
bool sameFile(const Decoded& d, const struct stat& info) {
  // A file renamed into place differs by inode, and one rewritten in place shows up by its size or
  // its modification time in nanoseconds.
  return d.inode == static_cast<std::uint64_t>(info.st_ino) && d.bytes == static_cast<std::uint64_t>(info.st_size) &&
         d.modified == static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

}  // namespace

std::shared_ptr<const FileAudioSession::Decoded> FileAudioSession::load() {
  // The lock is held through the decoding, so simultaneous callers share one result. A failure
  // stores nothing, and the next call tries again.
  MutexLock lock(mutex_);
  if (decoded_) return decoded_;
  try {
    auto decoded = std::make_shared<Decoded>();
    struct stat info {};
    // The state is read before decoding. If the file is replaced in between, the older stamp no
    // longer matches and current() decodes it again.
    if (::stat(file_.c_str(), &info) == 0) {
      decoded->inode = static_cast<std::uint64_t>(info.st_ino);
      decoded->bytes = static_cast<std::uint64_t>(info.st_size);
      decoded->modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    }
    decoded->sampleRate = audioSampleRate(file_);
    auto pcm = decodePCM16Mono(file_, decoded->sampleRate);
    decoded->samples.reserve(pcm.size());
    // Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5, and keeps the largest value just
    // below 1.0.
    for (auto s : pcm) decoded->samples.push_back(static_cast<float>(s) / 32768.0f);
    decoded_ = std::move(decoded);
    return decoded_;
  } catch (const std::exception& e) {
    throw AudioSessionError("ORVALE_AUDIO_INPUT file " + file_.string() + " cannot be played: " + e.what());
  }
}

std::shared_ptr<const FileAudioSession::Decoded> FileAudioSession::current() {
  std::shared_ptr<const Decoded> now;
  {
    // The lock covers only the pointer copy here, because this runs on the capture thread and
    // decoding may take long.
    MutexLock lock(mutex_);
    now = decoded_;
  }
  struct stat info {};
  // A file that has vanished counts as unchanged, so the samples already decoded go on playing.
  if (!now || ::stat(file_.c_str(), &info) != 0 || sameFile(*now, info)) return now;
  try {
    auto next = std::make_shared<Decoded>();
    // A 44100 Hz file that replaces a 16000 Hz one is resampled to 16000, matching the buffers
    // already promised to the handler.
    next->sampleRate = now->sampleRate;  // the capture's rate stays the first file's
    next->inode = static_cast<std::uint64_t>(info.st_ino);
    next->bytes = static_cast<std::uint64_t>(info.st_size);
    next->modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    auto pcm = decodePCM16Mono(file_, next->sampleRate);
    next->samples.reserve(pcm.size());
    for (auto s : pcm) next->samples.push_back(static_cast<float>(s) / 32768.0f);
    MutexLock lock(mutex_);
    decoded_ = next;
    return next;
  } catch (const std::exception&) {
    return now;  // not readable yet (being written): the next buffer looks again
  }
}

void FileAudioSession::setCategory(AudioSessionCategory, AudioSessionMode, unsigned) { load(); }

void FileAudioSession::setActive(bool active, unsigned) {
  if (active) load();
}

AudioStreamFormat FileAudioSession::inputFormat() { return AudioStreamFormat{static_cast<double>(load()->sampleRate), 1}; }

std::unique_ptr<CaptureStream> FileAudioSession::startCapture(std::size_t, CaptureHandler onBuffer, CaptureFailureHandler) {
  auto first = load();
  // The function is wrapped explicitly because template deduction would not match a bare lambda.
  // It holds the session by raw pointer, so the session must outlive the stream; AudioEngine
  // ensures this by declaring its stream after its session.
  return std::make_unique<FileCapture>(first, std::function<std::shared_ptr<const Decoded>()>([this] { return current(); }),
                                       std::move(onBuffer));
}

}  // namespace orvale::platform
