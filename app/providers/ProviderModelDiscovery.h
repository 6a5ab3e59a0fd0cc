#pragma once
// The provider editor's network operations: the connection test of a self-hosted server (its
// model list), the model listings of OpenAI and Gemini, and the key checks of the cloud
// providers whose models are built in. Hosts come from ProviderEndpoints, so tests and the
// end-to-end runs point them at local stand-ins. Also the pure rules around them: how a
// listing is split into speech and language models, how empty model choices are filled, and
// how typed secrets and addresses are judged before anything is sent.

#include "app/dictation/ProviderEndpoints.h"
#include "core/models/AIProvider.h"
#include "core/models/LocalProviderConfig.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

// A failure of a listing or a test: the service it came from ("OpenAI", "Google",
// "LocalProvider"), a code, and the text a view shows (only the text is shown).
class DiscoveryError : public std::exception {
public:
  DiscoveryError(std::string domain, std::int64_t code, std::string message)
      : domain_(std::move(domain)), code_(code), message_(std::move(message)) {}
  const std::string& domain() const { return domain_; }
  std::int64_t code() const { return code_; }
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

private:
  std::string domain_;
  std::int64_t code_;
  std::string message_;
};

// What a connection test sends: the server as the editor holds it.
struct LocalServerRequest {
  LocalProviderType type = LocalProviderType::ollama;
  std::string serverURL;  // as typed
  bool useAuthToken = false;
  std::string authToken;  // as typed
  std::int64_t timeoutSeconds = 10;
};

// The model lists of one refresh.
struct DiscoveredModels {
  std::vector<std::string> speech;
  std::vector<std::string> language;
  bool operator==(const DiscoveredModels&) const = default;
};

// The three model choices a successful connection test fills when they are empty.
struct ModelChoices {
  std::string transcription, translation, powerMode;
  bool operator==(const ModelChoices&) const = default;
};

class ProviderModelDiscovery {
public:
  static constexpr std::string_view kOpenAIBaseURL = "https://api.openai.com";
  static constexpr std::string_view kGeminiBaseURL = "https://generativelanguage.googleapis.com";
  static constexpr std::string_view kModelsPath = "/v1/models";
  // Gemini lists in pages; the largest page it gives, and how many pages are read at most.
  static constexpr int kGeminiPageSize = 1000;
  static constexpr int kGeminiMaxPages = 10;
  static constexpr std::string_view kFailedToFetch = "Failed to fetch models";
  // A key the provider refused (401 or 403), in the words the onboarding uses.
  static constexpr std::string_view kInvalidKeyMessage = "Invalid API key. Please check and try again.";
  static constexpr std::string_view kKeyLineBreak = "The API key contains a line break";
  static constexpr std::string_view kTokenLineBreak = "The token contains a line break";
  static constexpr std::string_view kCleartextTokenWarning =
      "This token will be sent unencrypted. Use https for servers on other machines.";

  explicit ProviderModelDiscovery(ProviderEndpoints endpoints = {});

  // ---- self-hosted servers ----

  // The server's model names in its order. Throws DiscoveryError "LocalProvider": 1 for an
  // empty address (nothing sent), 2 for an address that is no http(s) URL, the status for
  // any answer but 200 (401 and 403: the token refused, or one required when none was sent;
  // others "Server returned " + status), 4 for a list it cannot read; transport failures are
  // the HTTP client's TranscriptionErrors.
  boost::asio::awaitable<std::vector<std::string>> localServerModels(LocalServerRequest request);
  // The names of an Ollama listing ("models"[].name) or an OpenAI-shaped one ("data"[].id), in
  // order; a body of another shape throws DiscoveryError code 4.
  static std::vector<std::string> decodeLocalModelNames(std::string_view body, LocalProviderType type);
  // The address with spaces and tabs (not line breaks) trimmed at both ends.
  static std::string trimmedServerURL(std::string_view url);
  // Fills each empty choice from `names`: transcription the first with "whisper" in it (any
  // case), the others the first without; the first name when none fits. Nothing for no names.
  static void fillEmptyChoices(ModelChoices& choices, const std::vector<std::string>& names);

  // ---- cloud providers ----

  // The refresh of a cloud provider's models with `key`: OpenAI's, Gemini's and Anthropic's
  // listings of the account's models; for DeepL, Azure, ElevenLabs, Deepgram and AssemblyAI,
  // which list none, the client's own key check, then the built-in lists. `azureRegion` is the region raw value an Azure check sends.
  // Throws DiscoveryError (listings: a refused key with its status 401 or 403 as code and
  // kInvalidKeyMessage, any other answer "Failed to fetch models") or TranscriptionError (key
  // checks and transport).
  boost::asio::awaitable<DiscoveredModels> fetchModels(AIProvider provider, std::string key, std::string azureRegion);
  boost::asio::awaitable<DiscoveredModels> fetchOpenAIModels(std::string key);
  boost::asio::awaitable<DiscoveredModels> fetchGeminiModels(std::string key);
  // Speech: ids holding "whisper" or "transcribe", ascending. Language: ids beginning "gpt-",
  // "o1", "o3", "o4" or "chatgpt-" that a chat request can use (AIProviderConfig::servesChat),
  // descending. Case-sensitive. Only what the account listed: nothing is added.
  static DiscoveredModels splitOpenAIModels(const std::vector<std::string>& ids);
  // "models/" removed from each name; those holding "gemini" that serve chat kept in order.
  static std::vector<std::string> geminiLanguageModels(const std::vector<std::string>& names);

  // Whether a refresh failed because the provider refused the key (not because it could not be
  // reached or answered something else).
  static bool isKeyRejection(const std::exception& failure);
  // Whether a connection test reached a self-hosted server that refused access (401 or 403).
  static bool isServerRefusal(const std::exception& failure);
  // Whether the provider lists the account's models (the refresh's models are then the
  // account's, worth keeping), rather than the built-in catalogue standing in.
  static bool listsModels(AIProvider provider);

  // ---- typed secrets and addresses ----

  // Blanks and line breaks trimmed at both ends.
  static std::string trimmedSecret(std::string_view secret);
  // A CR, LF or NUL inside a (trimmed) secret: it cannot be sent in a header.
  static bool hasLineBreak(std::string_view secret);
  // A plain-http address of another machine than this one: a token sent there travels in
  // the clear.
  static bool sendsInTheClear(std::string_view serverURL);

  const ProviderEndpoints& endpoints() const { return endpoints_; }

private:
  ProviderEndpoints endpoints_;
};

}  // namespace orvale
