#pragma once
// An audio file played as the microphone, for headless runs: any file the codec decodes,
// delivered in real time as 100 ms mono buffers at the file's own rate, then silence until
// the capture stops. A file put in its place while a capture runs (a new file renamed over
// it, as a person speaking again) is played from its start at once, at the first file's rate,
// so a capture held open across dictations (a keyboard session) hears each one. It lists no
// input port and never asks for permission.

#include "platform/Mutex.h"
#include "platform/audio/AudioSession.h"

#include <cstdint>
#include <filesystem>

namespace orvale::platform {

class FileAudioSession final : public AudioSession {
public:
  static constexpr double bufferSeconds = 0.1;

  FileAudioSession(boost::asio::any_io_executor notifications, std::filesystem::path file);

  RecordPermission recordPermission() override { return RecordPermission::granted; }
  void requestRecordPermission(std::function<void(bool)> completion) override;
  // Configuring opens and decodes the file; a missing or undecodable file fails naming it.
  void setCategory(AudioSessionCategory category, AudioSessionMode mode, unsigned options) override;
  void setPreferredSampleRate(double) override {}
  void setPreferredIOBufferDuration(double) override {}
  void setActive(bool active, unsigned options) override;
  std::optional<std::vector<AudioPortDescription>> availableInputs() override { return std::vector<AudioPortDescription>{}; }
  std::vector<AudioPortDescription> currentRouteInputs() override { return {}; }
  void setPreferredInput(const std::optional<AudioPortDescription>&) override {}
  std::optional<AudioPortDescription> preferredInput() override { return std::nullopt; }
  AudioStreamFormat inputFormat() override;
  std::unique_ptr<CaptureStream> startCapture(std::size_t framesPerBuffer, CaptureHandler onBuffer,
                                              CaptureFailureHandler onFailure) override;

private:
  struct Decoded {
    int sampleRate = 0;
    std::vector<float> samples;
    // The file it was read from, as the system names it: a change means another file.
    std::uint64_t inode = 0;
    std::int64_t modified = 0;
    std::uint64_t bytes = 0;
  };
  std::shared_ptr<const Decoded> load();
  // What plays now: the decoded file, read again when another file took its place (and kept
  // as it was while the new one cannot be read yet).
  std::shared_ptr<const Decoded> current();

  std::filesystem::path file_;
  Mutex mutex_;
  std::shared_ptr<const Decoded> decoded_ ORVALE_GUARDED_BY(mutex_);
};

}  // namespace orvale::platform
