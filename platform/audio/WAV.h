#pragma once
// WAV files of our own: the 44-byte RIFF header and 16-bit mono PCM data.

#include "platform/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace orvale::platform {

constexpr std::size_t wavHeaderSize = 44;

// The header of a 16-bit mono PCM file with `dataBytes` bytes of samples.
Bytes wavHeader(std::uint32_t dataBytes, int sampleRate);

// A whole WAV file: header and the samples, little-endian.
Bytes encodeWAV(std::span<const std::int16_t> samples, int sampleRate);

// Writes a WAV file to an existing (or new) path, mode 0600. Throws std::system_error.
void writeWAVFile(const std::filesystem::path& file, std::span<const std::int16_t> samples, int sampleRate);

}  // namespace orvale::platform
