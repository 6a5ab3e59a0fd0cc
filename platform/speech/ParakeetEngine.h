#pragma once
// The on-device Parakeet engine: NVIDIA's Parakeet TDT transducer models in ggml form, run on
// the CPU through whisper.cpp's Parakeet support. It has the Whisper engine's contract
// (WhisperPipeline: a recorded file, or samples with segments as they are decoded and
// cancellation); it takes no language and no prompt (the model picks the language itself).

#include "platform/speech/WhisperEngine.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace orvale::platform {

// The published model the engine runs, and where the app keeps it.
inline constexpr std::string_view kParakeetModelFileName = "parakeet-tdt-0.6b-v3-f16.bin";
std::filesystem::path parakeetModelFolder(const std::filesystem::path& appSupport);
std::filesystem::path parakeetModelFile(const std::filesystem::path& appSupport);

// Loads a Parakeet model file after checking it (SpeechModelFile). Blocking; throws
// std::exception with the reason.
std::unique_ptr<WhisperPipeline> loadParakeetModel(const std::filesystem::path& file);

// Loads a Parakeet model file on the shared pool; throws std::exception when it cannot.
using ParakeetEngineLoader = std::function<boost::asio::awaitable<std::unique_ptr<WhisperPipeline>>(std::filesystem::path file)>;
// The loader of this build (loadParakeetModel on the pool).
ParakeetEngineLoader systemParakeetEngineLoader();

// Whether this build carries the engine (it always does; the Parakeet card's check asks).
inline constexpr bool kParakeetEngineBuiltIn = true;

}  // namespace orvale::platform
