/*
 * Measures the loudness of each captured buffer and routes it to one destination: the connected
 * streaming service, the queue kept for it, or the segment file. Streamed audio is first converted
 * to 16-bit little-endian bytes, and these also gather in an accumulated copy whether or not the
 * service is connected. The public methods take the lock; the private helpers expect it held.
 */
#include "app/tethra/TethraAudioTap.h"

#include "app/tethra/TethraSegmentWriter.h"
#include "core/protocols/StreamingTranscriptionProvider.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/PCMBufferMath.h"
#include "platform/audio/PCMResampler.h"

#include <algorithm>
#include <cmath>

namespace orvale {

TethraAudioTap::TethraAudioTap() = default;
TethraAudioTap::~TethraAudioTap() = default;

void TethraAudioTap::handle(const platform::AudioPCMBuffer& buffer) {
  // Held for the whole buffer, so once setCapturing(false) returns no buffer is still being
  // written and later ones are dropped.
  platform::MutexLock guard(lock);
  if (!capturing) return;
  updateAudioLevel(buffer);
  if (stream.active) {
    if (stream.provider && stream.provider->connectionState() == StreamingConnectionState::connected()) {
      forwardAudioToStreamingProvider(buffer);
      return;
    }
    // An active stream with neither a provider nor a connection under way falls through to the
    // segment file.
    if (stream.connecting || stream.provider) {
      bufferAudioWhileConnecting(buffer);
      return;
    }
  }
  if (segment) segment->append(buffer);
}

void TethraAudioTap::setCapturing(bool on) {
  platform::MutexLock guard(lock);
  capturing = on;
}

void TethraAudioTap::updateAudioLevel(const platform::AudioPCMBuffer& buffer) {
  if (buffer.frameLength == 0 || buffer.format.channelCount <= 0) return;
  double sum = 0;
  for (std::size_t f = 0; f < buffer.frameLength; ++f) {
    const double v = buffer.sample(f, 0);
    sum += v * v;
  }
  // Root mean square of the first channel, times 5 and capped at 1: an RMS of 0.1 gives 0.5, and
  // 0.2 or more gives the full level.
  currentAudioLevel = static_cast<float>(std::min(std::sqrt(sum / static_cast<double>(buffer.frameLength)) * 5, 1.0));
  audioLevelHistory.push_back(currentAudioLevel);
  while (audioLevelHistory.size() > kAudioLevelBarCount) audioLevelHistory.pop_front();
}

std::optional<platform::Bytes> TethraAudioTap::convert(const platform::AudioPCMBuffer& buffer) {
  if (!stream.converter || buffer.frameLength == 0 || buffer.format.channelCount <= 0) return std::nullopt;
  auto samples = stream.converter->process(platform::channel0PCM16(buffer));
  if (samples.empty()) return std::nullopt;
  platform::Bytes chunk;
  platform::appendPCM16LE(chunk, samples);
  return chunk;
}

void TethraAudioTap::forwardAudioToStreamingProvider(const platform::AudioPCMBuffer& buffer) {
  auto chunk = convert(buffer);
  if (!chunk) return;
  stream.accumulated.insert(stream.accumulated.end(), chunk->begin(), chunk->end());
  stream.provider->sendAudio(*chunk);
}

void TethraAudioTap::bufferAudioWhileConnecting(const platform::AudioPCMBuffer& buffer) {
  auto chunk = convert(buffer);
  if (!chunk) return;
  stream.accumulated.insert(stream.accumulated.end(), chunk->begin(), chunk->end());
  // Audio held once the connection stood (it dropped or reconnects) never reaches the service.
  if (!stream.connecting && !stream.finishing) stream.incomplete = true;
  // The queue keeps the oldest 100 chunks; while connecting, the 101st is left out and marks the
  // stream incomplete, though the accumulated bytes already hold it.
  if (stream.pending.size() < kMaxPendingAudioChunks) stream.pending.push_back(std::move(*chunk));
  else if (stream.connecting) stream.incomplete = true;
}

}  // namespace orvale
