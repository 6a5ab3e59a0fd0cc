#pragma once
// What the session's input tap shares with the main loop: whether a dictation captures, the
// segment file of a batch capture, the audio levels for the keyboard's bars, and the state of
// a streamed dictation (the service once connected, the converter to its format, audio held
// while it connects and every converted byte for the stop's batch pass). The capture thread
// calls `handle`; the main loop changes the rest under `lock`.

#include "platform/Bytes.h"
#include "platform/Mutex.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>

namespace orvale {

class StreamingTranscriptionProvider;
class TethraSegmentWriter;
namespace platform {
class PCMResampler;
struct AudioPCMBuffer;
}  // namespace platform

class TethraAudioTap {
public:
  static constexpr std::size_t kAudioLevelBarCount = 16;
  // Chunks held while the streaming service connects; beyond them the service misses audio.
  static constexpr std::size_t kMaxPendingAudioChunks = 100;

  struct Stream {
    bool active = false;
    bool connecting = false;
    bool finishing = false;  // the stop told the service the audio ended
    std::shared_ptr<StreamingTranscriptionProvider> provider;
    std::unique_ptr<platform::PCMResampler> converter;
    std::deque<platform::Bytes> pending;
    platform::Bytes accumulated;
    // The service missed audio: held after the connection stood, or beyond the queue.
    bool incomplete = false;
  };

  TethraAudioTap();
  ~TethraAudioTap();
  TethraAudioTap(const TethraAudioTap&) = delete;
  TethraAudioTap& operator=(const TethraAudioTap&) = delete;

  platform::Mutex lock;
  bool capturing ORVALE_GUARDED_BY(lock) = false;
  std::unique_ptr<TethraSegmentWriter> segment ORVALE_GUARDED_BY(lock);
  float currentAudioLevel ORVALE_GUARDED_BY(lock) = 0;
  std::deque<float> audioLevelHistory ORVALE_GUARDED_BY(lock);
  Stream stream ORVALE_GUARDED_BY(lock);

  // A buffer of the capture thread; dropped while nothing records. It goes whole, in arrival
  // order, to the service or the segment that was current when it arrived.
  void handle(const platform::AudioPCMBuffer& buffer) ORVALE_EXCLUDES(lock);
  void setCapturing(bool on) ORVALE_EXCLUDES(lock);

private:
  void updateAudioLevel(const platform::AudioPCMBuffer& buffer) ORVALE_REQUIRES(lock);
  std::optional<platform::Bytes> convert(const platform::AudioPCMBuffer& buffer) ORVALE_REQUIRES(lock);
  void forwardAudioToStreamingProvider(const platform::AudioPCMBuffer& buffer) ORVALE_REQUIRES(lock);
  void bufferAudioWhileConnecting(const platform::AudioPCMBuffer& buffer) ORVALE_REQUIRES(lock);
};

}  // namespace orvale
