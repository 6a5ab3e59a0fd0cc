#pragma once
// A short exchange with a helper program: started through argv (never a shell), `input` on its
// standard input, both of its outputs collected up to a bound, and killed when it outlives its
// time-out. The exchange ends when the program itself ends, not when its outputs close: a
// helper that leaves a child of its own running (a clipboard owner serving what it was given)
// keeps those outputs open long after it has answered.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {

struct SubprocessResult {
  bool started = false;   // false: the program could not be started (not installed, no pipes)
  int exitStatus = -1;    // its exit status; -1 when it did not exit by itself
  std::string out, err;   // what it wrote, each up to the bound
  bool timedOut = false;  // killed at the time-out
  bool truncated = false; // an output went past the bound (the program was killed)
  bool succeeded() const { return started && !timedOut && !truncated && exitStatus == 0; }
};

// Runs argv[0] (a path, or a name looked up in PATH) and waits for it at most `timeout`.
SubprocessResult runSubprocess(const std::vector<std::string>& argv, std::string_view input,
                               std::chrono::milliseconds timeout, std::size_t maxOutputBytes);

// The executable `name` in PATH (never a name with a slash), or nothing.
std::optional<std::filesystem::path> findProgramOnPath(std::string_view name);

}  // namespace orvale::platform
