/*
 * Records log lines for later checks and generates sine waves as input. Writing and querying take
 * the same mutex, so lines may be logged on one thread and read on another. The sink captures a
 * bare pointer to its collector, which must therefore outlive whatever logs through it.
 */
#pragma once
// What the audio tests share: a log that keeps its lines, and signals of known shape.

#include "app/audio/AudioLog.h"
#include "platform/Mutex.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace orvale::testing {

struct LogLines {
  struct Line {
    std::string message, category;
    LogEntry::LogLevel level;
  };
  mutable platform::Mutex mutex;
  std::vector<Line> lines ORVALE_GUARDED_BY(mutex);

  AudioLog sink() {
    return [this](const std::string& m, const std::string& c, LogEntry::LogLevel l) {
      platform::MutexLock lock(mutex);
      lines.push_back({m, c, l});
    };
  }
  bool has(const std::string& message) const {
    platform::MutexLock lock(mutex);
    return std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.message == message; });
  }
  bool hasPrefix(const std::string& prefix) const {
    platform::MutexLock lock(mutex);
    return std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.message.rfind(prefix, 0) == 0; });
  }
  std::vector<Line> all() const {
    platform::MutexLock lock(mutex);
    return lines;
  }
  std::vector<std::string> messages() const {
    platform::MutexLock lock(mutex);
    std::vector<std::string> out;
    for (auto& l : lines) out.push_back(l.message);
    return out;
  }
};

// The offset carries the phase across chunks: two calls for 960 frames with offsets 0 and 960 give
// the same samples as one call for 1920.
inline std::vector<float> sine(double frequency, int rate, std::size_t frames, std::size_t offset = 0, double amplitude = 0.5) {
  std::vector<float> out(frames);
  for (std::size_t i = 0; i < frames; ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i + offset) / rate));
  return out;
}

}  // namespace orvale::testing
