#pragma once
// Mono AAC written incrementally into an M4A file as fragmented MP4 (one fragment a second),
// so that a recording cut off mid-way still leaves a readable file. Not safe for concurrent
// use: feed it from one strand, never from the audio thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace orvale::platform {

class M4AWriter {
public:
  // Creates (overwrites) `file`. Throws AudioCodecError (encodeFailed).
  M4AWriter(const std::filesystem::path& file, int sampleRate, int bitRate);
  ~M4AWriter();
  M4AWriter(const M4AWriter&) = delete;
  M4AWriter& operator=(const M4AWriter&) = delete;

  int sampleRate() const;
  // Samples from -1 to 1 at sampleRate(). Throws AudioCodecError.
  void append(std::span<const float> samples);
  void append(std::span<const std::int16_t> samples);
  // Encodes what is left and closes the file; later calls do nothing. Throws AudioCodecError.
  void finish();
  // Bytes at the start of the file that hold its header and every fragment written so far:
  // a copy of that many bytes is a complete, readable file. 0 before the first fragment.
  std::uint64_t completeLength() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale::platform
