#include "share/ShareFileKind.h"

#include "platform/audio/AudioCodec.h"

#include <magic.h>

namespace orvale::share {

std::string mimeTypeOfFile(int fd) {
  magic_t cookie = magic_open(MAGIC_MIME_TYPE | MAGIC_ERROR);
  if (cookie == nullptr) return {};
  std::string type;
  if (magic_load(cookie, nullptr) == 0) {
    if (const char* found = magic_descriptor(cookie, fd)) type = found;
  }
  magic_close(cookie);
  return type;
}

std::optional<literals::Kind> shareKindOfFile(std::string_view mimeType, const std::filesystem::path& media) {
  using literals::Kind;
  if (mimeType.starts_with("audio/")) return Kind::audio;
  if (mimeType == "video/mp4") {
    // An M4A is often typed as MP4 video by its container; it is audio when it holds nothing else.
    const auto streams = platform::mediaStreams(media);
    if (streams.audio && !streams.video) return Kind::audio;
    return std::nullopt;
  }
  if (mimeType == "application/pdf") return Kind::pdf;
  if (mimeType.starts_with("image/")) return Kind::image;
  if (mimeType.starts_with("text/")) return Kind::text;
  return std::nullopt;
}

}  // namespace orvale::share
