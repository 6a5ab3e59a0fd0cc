// Prepares a home for the browser's run of a keyboard dictation, as the end-to-end tests
// prepare theirs: run with the home's ORVALE_HOME before the app and the keyboard start on it.
//
//   e2e_seed_home MICROPHONE.wav LEAD_IN_SECONDS WORDS...
//
// Seeds the settings (OpenAI, batch transcription), writes the spoken words after the lead-in
// as the microphone file and prints "seeded SECONDS" with the seconds the words take.
#include "platform/store/Containers.h"
#include "platform/ShutdownAtExit.h"
#include "tests/e2e/HomeSetup.h"
#include "tests/support/SpokenAudio.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  orvale::platform::ShutdownAtExit shutdownAtExit;
  using namespace orvale;
  if (argc < 4) {
    std::cerr << "usage: e2e_seed_home MICROPHONE.wav LEAD_IN_SECONDS WORDS...\n";
    return 2;
  }
  try {
    const std::filesystem::path microphone = argv[1];
    const double leadIn = std::strtod(argv[2], nullptr);
    std::string words;
    for (int i = 3; i < argc; ++i) words += (words.empty() ? "" : " ") + std::string(argv[i]);
    testing::e2e::seedHome(platform::ContainerPaths::shared(), {AIProvider::openAI, false});
    const auto speech = testing::speakToPCM16k(words, microphone.parent_path(), 150, "en-us+f2");
    const auto written = testing::e2e::writeMicrophone(microphone.parent_path(), leadIn, speech);
    std::filesystem::rename(written, microphone);
    std::printf("seeded %.2f\n", static_cast<double>(speech.size()) / testing::e2e::kMicrophoneRate);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "seeding failed: " << e.what() << "\n";
    return 1;
  }
}
