#pragma once
// Test fixture of the batch speech services: the text services' fake peer and HTTP client,
// a private folder with a short WAV recording, and the file cases every service refuses.

#include "core/services/text/TextServiceTestSupport.h"
#include "platform/audio/WAV.h"
#include "tests/support/TempHome.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvale::testing {

struct SpeechServiceFixture : TextServiceFixture {
  TempHome home;
  std::filesystem::path audio = writeTone("speech.wav");

  // A quarter second of a 440 Hz tone at 16 kHz.
  std::filesystem::path writeTone(const std::string& name) {
    std::vector<std::int16_t> samples(4000);
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440 * double(i) / 16000));
    auto file = home.path() / name;
    platform::writeWAVFile(file, samples, 16000);
    return file;
  }

  std::string audioBytes() const {
    std::ifstream in(audio, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Files no service may send, with the error each one gives.
  struct FileCase {
    std::filesystem::path file;
    TranscriptionError expected;
  };
  std::vector<FileCase> badFiles() {
    auto empty = home.path() / "empty.wav";
    std::ofstream(empty).flush();
    auto folder = home.path() / "folder.wav";
    std::filesystem::create_directories(folder);
    return {{home.path() / "missing.wav", TranscriptionError(TranscriptionError::Kind::audioFileNotFound)},
            {empty, TranscriptionError(TranscriptionError::Kind::invalidAudioFile)},
            {folder, TranscriptionError(TranscriptionError::Kind::invalidAudioFile)}};
  }

  // Runs a call of any result type that must fail and gives its TranscriptionError.
  template <class T>
  TranscriptionError failureOf(asio::awaitable<T> op) {
    try {
      runAsync(std::move(op));
    } catch (const TranscriptionError& e) {
      return e;
    }
    ADD_FAILURE() << "the call did not fail";
    return TranscriptionError(TranscriptionError::Kind::cancelled);
  }
};

}  // namespace orvale::testing
