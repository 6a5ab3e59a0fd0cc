#include "core/protocols/TranscriptionProvider.h"

#include <algorithm>

namespace orvale {

// The provided members forward without being coroutines themselves, so no argument is
// copied twice and the requirement's own frame owns them.
asio::awaitable<std::string> TranscriptionProvider::transcribe(std::filesystem::path audioURL,
                                                               std::optional<Language> language) {
  return transcribe(std::move(audioURL), language, std::nullopt);
}

asio::awaitable<std::string> TranscriptionProvider::transcribe(std::filesystem::path audioURL) {
  return transcribe(std::move(audioURL), std::nullopt, std::nullopt);
}

bool providerSupportsDiarization(AIProvider provider) {
  return provider == AIProvider::google || provider == AIProvider::deepgram || provider == AIProvider::assemblyAI;
}

std::optional<AIProvider> bestDiarizationProvider(const std::vector<AIProvider>& providers) {
  for (AIProvider p : {AIProvider::assemblyAI, AIProvider::deepgram, AIProvider::google})
    if (std::find(providers.begin(), providers.end(), p) != providers.end()) return p;
  return std::nullopt;
}

}  // namespace orvale
