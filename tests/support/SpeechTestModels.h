#pragma once
// The small Whisper and Parakeet models the build writes (scripts/make-speech-test-models) into
// <build>/test-models: random weights in the real layout, loaded through the real engine.
// Header-only, so the benchmarks use it too.

#include "platform/Bundle.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace orvale::testing {

// "whisper-test.bin" or "parakeet-test.bin". Throws when the build has not written them.
inline std::filesystem::path speechTestModel(const std::string& name) {
  namespace fs = std::filesystem;
  if (const char* build = std::getenv("ORVALE_BUILD_DIR"); build != nullptr && *build != '\0') {
    auto file = fs::path(build) / "test-models" / name;
    if (fs::exists(file)) return file;
  }
  // A program run by hand: the build folder is above it.
  for (auto dir = platform::Bundle::programFolder(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    auto file = dir / "test-models" / name;
    if (fs::exists(file)) return file;
  }
  throw std::runtime_error("The speech test model " + name + " is not in the build folder's test-models");
}

}  // namespace orvale::testing
