#pragma once
// A home set up as a user would before the app and the keyboard first run on it: the settings
// written through the settings store, and a microphone file. Used by the end-to-end tests and
// by the program that prepares a home for the browser's run of the same road.

#include "core/models/AIProvider.h"
#include "core/models/PowerMode.h"
#include "platform/store/Containers.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace orvale::testing::e2e {

inline constexpr int kMicrophoneRate = 16000;

// The user's set-up, written through the settings store before the app starts.
struct HomeSetup {
  AIProvider transcription = AIProvider::openAI;
  bool streaming = false;
  bool assemblyAI = false;  // AssemblyAI configured too, with the same key
  // Off: no provider is configured (the user adds one in the app), onboarding still done.
  bool configureProviders = true;
  std::vector<PowerMode> powerModes{};  // the user's own, stored as they are
};
// Seeds the home of `paths`: OpenAI and Deepgram configured with the key "sk-test" in the
// home's own keychain (the device's recogniser needs none), `setup`'s transcription provider,
// OpenAI for edits, raw text in a context without instructions (nothing is formatted unless
// asked), onboarding done. Without `configureProviders`, only the context and onboarding. Throws std::exception when the store cannot be written.
void seedHome(const platform::ContainerPaths& paths, const HomeSetup& setup);

// A WAV file (16 kHz) of `leadInSeconds` of silence, then `speech`, for the app's microphone.
std::filesystem::path writeMicrophone(const std::filesystem::path& dir, double leadInSeconds,
                                      const std::vector<std::int16_t>& speech);

}  // namespace orvale::testing::e2e
