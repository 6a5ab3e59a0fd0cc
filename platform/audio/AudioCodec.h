#pragma once
// Audio decoding, resampling and encoding through FFmpeg, kept behind plain types so that
// no FFmpeg header reaches the rest of the code. Every call blocks; run it on the shared pool.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvale::platform {

class AudioCodecError : public std::runtime_error {
public:
  enum class Kind { openFailed, noAudioStream, decodeFailed, encodeFailed };
  AudioCodecError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

private:
  Kind kind_;
};

// The length of the file's audio in seconds, from the timestamps of its packets (exact for
// WAV, M4A and fragmented MP4 alike). Throws AudioCodecError.
double audioDurationSeconds(const std::filesystem::path& file);

// Decodes the audio from `start` seconds for `length` seconds (to the end when absent) into
// 16-bit mono samples at `sampleRate`. Throws AudioCodecError.
std::vector<std::int16_t> decodePCM16Mono(const std::filesystem::path& file, int sampleRate, double start = 0,
                                          std::optional<double> length = std::nullopt);

struct M4AEncoding {
  int bitRate = 64000;
  // Output rate; absent keeps the source's rate.
  std::optional<int> sampleRate;
  double start = 0;
  std::optional<double> length;
};

// Re-encodes (a range of) the audio as mono AAC in an M4A file written as fragmented MP4, so
// that an interrupted write still leaves a readable file. `target` is overwritten.
// Throws AudioCodecError.
void encodeM4A(const std::filesystem::path& source, const std::filesystem::path& target, const M4AEncoding& encoding);

// Copies the AAC frames of [start, start + length) of an AAC file into a new (flat) M4A
// without decoding them, so that the copy decodes to the same samples as that range of the
// source: the frame before the range goes along as the decoder's lead-in, and the copy's edit
// list has the decoder drop it and the part of the first frame before `start`. The last frame
// is kept whole (its listed length ends at the range's end), so a decoder may give up to one
// frame more. False, with `target` untouched, when the audio is not AAC. Throws AudioCodecError.
bool copyAACRange(const std::filesystem::path& source, const std::filesystem::path& target, double start,
                  std::optional<double> length);

// The sample rate of the file's audio stream. Throws AudioCodecError.
int audioSampleRate(const std::filesystem::path& file);

// Whether the container holds an audio stream and a video stream (a cover picture is no
// video). Both false when the file cannot be opened as media.
struct MediaStreams {
  bool audio = false;
  bool video = false;
};
MediaStreams mediaStreams(const std::filesystem::path& file);

}  // namespace orvale::platform
