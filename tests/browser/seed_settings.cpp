// Seeds a fresh home through the settings store, as a user's first set-up would: the device's
// own recogniser as the one transcription provider, live transcription on. Run with the
// home's ORVALE_HOME before the app starts on it.

#include "app/persistence/SharedSettings.h"
#include "core/models/AIProviderConfig.h"

#include <iostream>

int main() {
  using namespace orvale;
  try {
    auto& settings = SharedSettings::shared();
    settings.configuredAIProviders = std::vector<AIProviderConfig>{AIProviderConfig::make(AIProvider::appleSpeech, "")};
    settings.selectedTranscriptionProvider = AIProvider::appleSpeech;
    settings.transcriptionStreamingEnabled = true;
    settings.hasCompletedOnboarding = true;
    std::cout << "seeded" << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "seeding failed: " << e.what() << std::endl;
    return 1;
  }
}
