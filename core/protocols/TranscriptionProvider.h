#pragma once
// Batch speech-to-text services, and the ones among them that also label speakers.

#include "core/models/AIProvider.h"
#include "core/models/Language.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

namespace asio = boost::asio;

// Defined with the meeting records; the contract passes it through unchanged.
struct DiarizedTranscriptionResult;

class TranscriptionProvider {
public:
  virtual ~TranscriptionProvider() = default;

  virtual AIProvider providerId() const = 0;
  // Whether the service holds what it needs to run (for the cloud services, a non-empty key).
  virtual bool isConfigured() const = 0;
  virtual std::string model() const = 0;
  // Transcribes the whole file. No language leaves the choice to the service; the hint
  // carries vocabulary or context for services that take one. Throws TranscriptionError.
  virtual asio::awaitable<std::string> transcribe(std::filesystem::path audioURL, std::optional<Language> language,
                                                  std::optional<std::string> promptHint) = 0;
  // Whether the service accepts `key`; never fails, answers false instead.
  virtual asio::awaitable<bool> validateAPIKey(std::string key) = 0;

  asio::awaitable<std::string> transcribe(std::filesystem::path audioURL, std::optional<Language> language);
  asio::awaitable<std::string> transcribe(std::filesystem::path audioURL);
};

class DiarizationProvider : public TranscriptionProvider {
public:
  virtual bool supportsDiarization() const = 0;
  // Transcribes and labels speakers; `speakerCount`, when given, is the expected number.
  virtual asio::awaitable<DiarizedTranscriptionResult> transcribeWithDiarization(
      std::filesystem::path audioURL, std::optional<Language> language, std::optional<std::string> promptHint,
      std::optional<int> speakerCount) = 0;

  // Templates only so that they are compiled where the result type is complete.
  template <class Result = DiarizedTranscriptionResult>
  asio::awaitable<Result> transcribeWithDiarization(std::filesystem::path audioURL, std::optional<Language> language,
                                                    std::optional<std::string> promptHint) {
    return transcribeWithDiarization(std::move(audioURL), language, std::move(promptHint), std::nullopt);
  }
  template <class Result = DiarizedTranscriptionResult>
  asio::awaitable<Result> transcribeWithDiarization(std::filesystem::path audioURL) {
    return transcribeWithDiarization(std::move(audioURL), std::nullopt, std::nullopt, std::nullopt);
  }
};

// True for google, deepgram and assemblyAI.
bool providerSupportsDiarization(AIProvider provider);
// assemblyAI when the list holds it, else deepgram, else google, else nothing.
std::optional<AIProvider> bestDiarizationProvider(const std::vector<AIProvider>& providers);

}  // namespace orvale
