#pragma once
// The process's resident memory from /proc/self/status, for tests that bound what one step may
// take: reset the peak, run the step, read the peak. Linux only.

#include <cstdint>
#include <fstream>
#include <string>

namespace orvale::testing {

// The resident bytes of the status line `field` ("VmRSS", "VmHWM"); -1 when unreadable.
inline std::int64_t processStatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) != 0) continue;
    return std::stoll(line.substr(field.size() + 1)) * 1024;  // "VmHWM:   123456 kB"
  }
  return -1;
}

inline std::int64_t residentBytes() { return processStatusBytes("VmRSS"); }

// The peak since the last reset (or the process's start).
inline std::int64_t peakResidentBytes() { return processStatusBytes("VmHWM"); }

// Sets the peak to what is resident now.
inline void resetPeakResidentBytes() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace orvale::testing
