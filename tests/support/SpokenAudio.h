#pragma once
// Speech made by espeak-ng at run time, for the recogniser's tests and benchmarks.
// Header-only, so that benchmarks can use it without the test libraries.

#include "platform/audio/AudioCodec.h"
#include "platform/store/Containers.h"

#include <cstdint>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace orvale::testing {

// Speaks `text` in US English into a new WAV file in `dir` (espeak-ng's own rate, 22,050 Hz).
inline std::filesystem::path speakToWAV(const std::string& text, const std::filesystem::path& dir, int wordsPerMinute = 140,
                                        const std::string& voice = "en-us") {
  auto file = platform::createUniqueFile(dir, "spoken_", ".wav");
  std::string out = file.string();
  std::vector<std::string> args = {"espeak-ng", "-v", voice, "-s", std::to_string(wordsPerMinute), "-w", out, text};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("espeak-ng could not be started");
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("espeak-ng failed");
  return file;
}

// The spoken text as 16 kHz mono samples, with half a second of silence on each side.
inline std::vector<std::int16_t> speakToPCM16k(const std::string& text, const std::filesystem::path& dir,
                                               int wordsPerMinute = 140, const std::string& voice = "en-us") {
  auto wav = speakToWAV(text, dir, wordsPerMinute, voice);
  auto speech = platform::decodePCM16Mono(wav, 16000);
  std::filesystem::remove(wav);
  std::vector<std::int16_t> out(8000, 0);
  out.insert(out.end(), speech.begin(), speech.end());
  out.insert(out.end(), 8000, 0);
  return out;
}

}  // namespace orvale::testing
