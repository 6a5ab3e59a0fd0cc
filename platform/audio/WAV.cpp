/*
 * Builds a mono 16-bit WAV file in memory and writes it out with POSIX calls. Numbers are split
 * into bytes by shifting, so the little-endian layout does not depend on the host. writeWAVFile()
 * encodes everything before it opens the file.
 */
#include "platform/audio/WAV.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace orvale::platform {

namespace {
void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xff));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xff));
}
// The array reference admits only four-letter literals; their terminating zero is not written.
void putTag(Bytes& b, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(tag[i]));
}
}  // namespace

Bytes wavHeader(std::uint32_t dataBytes, int sampleRate) {
  Bytes b;
  b.reserve(wavHeaderSize);
  const std::uint32_t rate = static_cast<std::uint32_t>(sampleRate);
  putTag(b, "RIFF");
  // Counts all that follows the first 8 bytes, so 44 - 8 = 36 plus the data: 100 samples give 236.
  put32(b, 36 + dataBytes);
  putTag(b, "WAVE");
  putTag(b, "fmt ");
  put32(b, 16);        // size of the format chunk
  put16(b, 1);         // PCM
  put16(b, 1);         // mono
  put32(b, rate);
  put32(b, rate * 2);  // bytes a second
  put16(b, 2);         // bytes a frame
  put16(b, 16);        // bits a sample
  putTag(b, "data");
  put32(b, dataBytes);
  return b;
}

Bytes encodeWAV(std::span<const std::int16_t> samples, int sampleRate) {
  Bytes out = wavHeader(static_cast<std::uint32_t>(samples.size() * 2), sampleRate);
  out.reserve(wavHeaderSize + samples.size() * 2);
  for (std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
  return out;
}

void writeWAVFile(const std::filesystem::path& file, std::span<const std::int16_t> samples, int sampleRate) {
  Bytes data = encodeWAV(samples, sampleRate);
  // The mode applies only to a file created here; an existing one is emptied and keeps its
  // permissions.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + file.string());
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close() may overwrite errno.
      int err = errno;
      ::close(fd);
      throw std::system_error(err, std::generic_category(), "write " + file.string());
    }
    // write() may take fewer bytes than asked, so the loop continues from where it stopped.
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "close " + file.string());
}

}  // namespace orvale::platform
