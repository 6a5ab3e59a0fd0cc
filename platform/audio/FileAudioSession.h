#pragma once
// An audio file played as the microphone, for headless runs: any file the codec decodes,
// delivered in real time as 100 ms mono buffers at the file's own rate, then silence until
// the capture stops. It lists no input port and never asks for permission.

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
  };
  std::shared_ptr<const Decoded> load();

  std::filesystem::path file_;
  Mutex mutex_;
  std::shared_ptr<const Decoded> decoded_ ORVALE_GUARDED_BY(mutex_);
};

}  // namespace orvale::platform
