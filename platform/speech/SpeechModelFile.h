#pragma once
// The check a speech model file passes before the engine may load it. The engine's loader
// trusts its input: a damaged or foreign file can end the process on an assertion, or load
// and then abort in the first decode. This walks the whole ggml layout (magic, dimensions,
// mel filters, vocabulary, every tensor's name, shape, type and size, and the end of the
// file) without loading anything, and says in words what is wrong.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace orvale::platform {

// The engines' models, and whisper.cpp's voice-activity detector (a Silero model in ggml form).
enum class SpeechModelKind { whisper, parakeet, voiceActivity };

struct SpeechModelFileInfo {
  SpeechModelKind kind = SpeechModelKind::whisper;
  std::int64_t bytes = 0;
  int vocabularySize = 0;
  int audioLayers = 0;
  int textLayers = 0;  // Whisper only
  int state = 0;
  bool multilingual = false;  // Whisper only
  std::string sizeName;       // "tiny", "base", ... for Whisper; "" when the layer count is unusual
};

// Why a file is not a model the engine can load; `what()` is the user-facing reason.
class SpeechModelFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Throws SpeechModelFileError. Reads the file's headers and skips its weights (no more than a
// few megabytes are read, whatever the model's size).
SpeechModelFileInfo checkSpeechModelFile(const std::filesystem::path& file, SpeechModelKind kind);

}  // namespace orvale::platform
