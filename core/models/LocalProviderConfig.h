#pragma once
// A language-model server the user runs on a machine of their own (Ollama, LM Studio or any
// OpenAI-compatible server): its kind, its settings, and the outcome of a connection test.

#include "platform/RawEnum.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvale {

enum class LocalProviderType { ollama, lmStudio, openAICompatible };
ORVALE_RAW_ENUM(LocalProviderType, {LocalProviderType::ollama, "ollama"}, {LocalProviderType::lmStudio, "lm_studio"},
                {LocalProviderType::openAICompatible, "openai_compatible"})

std::string_view displayName(LocalProviderType t);
std::string_view icon(LocalProviderType t);
std::string_view description(LocalProviderType t);
// Base address on this machine: scheme, host and port, no trailing slash.
std::string_view defaultURL(LocalProviderType t);
std::string_view defaultEndpoint(LocalProviderType t);  // the same as defaultURL
std::string_view placeholderEndpoint(LocalProviderType t);  // hint text of the address field
// Paths appended to the base address.
std::string_view modelsEndpoint(LocalProviderType t);
std::string_view chatEndpoint(LocalProviderType t);
std::string_view generateEndpoint(LocalProviderType t);
std::string_view defaultModel(LocalProviderType t);

struct LocalProviderConfig {
  LocalProviderType type = LocalProviderType::ollama;
  std::string baseURL;
  // A credential, sent as a bearer token: in memory only; stored copies carry a marker.
  std::optional<std::string> authToken;
  std::optional<std::string> defaultModel;
  bool streamingEnabled = true;
  std::int64_t timeoutSeconds = 10;
  // Whether the server answered the connection test made for this address and token when it
  // was saved: only then is it shown as connected. None for a copy saved before the test was
  // kept, or one no test confirmed (a server that could not be reached may still be kept).
  std::optional<bool> lastCheckSucceeded{};

  bool operator==(const LocalProviderConfig&) const = default;

  // An empty base address becomes the kind's default address; everything else is kept as given.
  static LocalProviderConfig make(LocalProviderType type, std::string baseURL, std::optional<std::string> authToken,
                                  std::optional<std::string> defaultModel, bool streamingEnabled,
                                  std::int64_t timeoutSeconds);

  bool hasAuthentication() const { return authToken && !authToken->empty(); }
  static const std::vector<std::int64_t>& timeoutOptions();  // 5, 10, 20, 30, 60

  // Reading applies no defaults: an empty stored baseURL stays empty.
  platform::json::Json toJSON() const;
  static LocalProviderConfig fromJSON(const platform::json::Json& j);
};

// The result of a connection test, shown on screen only.
struct LocalProviderConnectionResult {
  bool success = false;
  std::optional<std::int64_t> latencyMs;
  std::vector<std::string> availableModels;
  std::optional<std::string> errorMessage;

  bool operator==(const LocalProviderConnectionResult&) const = default;

  static LocalProviderConnectionResult pending() { return {}; }
  static LocalProviderConnectionResult succeeded(std::int64_t latencyMs, std::vector<std::string> models) {
    return {true, latencyMs, std::move(models), std::nullopt};
  }
  static LocalProviderConnectionResult failure(std::string message) {
    return {false, std::nullopt, {}, std::move(message)};
  }
};

}  // namespace orvale
