#pragma once
// What the FFmpeg-based files share: error texts and a quiet library log. Include only in .cpp files.

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <string>

namespace orvale::platform::ffmpeg {

inline std::string errorText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// Failures come back as AudioCodecError; the libraries' own console chatter is noise.
inline void quietLibraryLog() {
  static const bool once = [] {
    av_log_set_level(AV_LOG_FATAL);
    return true;
  }();
  (void)once;
}

}  // namespace orvale::platform::ffmpeg
