/*
 * Supplies the fixed facts about each kind of self-hosted server, and builds, writes and reads the
 * configuration of one. A new configuration comes from make, which fills in the server's usual
 * address when none is given; a stored one comes from fromJSON, which takes the values as they
 * are. The endpoint functions give only paths, and the server address is kept apart in baseURL.
 * Ollama has its own paths, while the other two kinds share the OpenAI-style ones.
 */
#include "core/models/LocalProviderConfig.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

std::string_view displayName(LocalProviderType t) {
  switch (t) {
    case LocalProviderType::ollama: return "Ollama";
    case LocalProviderType::lmStudio: return "LM Studio";
    case LocalProviderType::openAICompatible: return "Other OpenAI-compatible";
  }
  return {};
}

// This table is separate from the icons of LocalModelType: Ollama is a terminal here and a desktop
// computer there, so a change to one does not reach the other.
std::string_view icon(LocalProviderType t) {
  switch (t) {
    case LocalProviderType::ollama: return "terminal.fill";
    case LocalProviderType::lmStudio: return "desktopcomputer";
    case LocalProviderType::openAICompatible: return "server.rack";
  }
  return {};
}

std::string_view description(LocalProviderType t) {
  switch (t) {
    case LocalProviderType::ollama: return "Ollama local AI server";
    case LocalProviderType::lmStudio: return "LM Studio OpenAI-compatible server";
    case LocalProviderType::openAICompatible: return "Any OpenAI-compatible API server";
  }
  return {};
}

std::string_view defaultURL(LocalProviderType t) {
  switch (t) {
    case LocalProviderType::ollama: return "http://localhost:11434";
    case LocalProviderType::lmStudio: return "http://localhost:1234";
    case LocalProviderType::openAICompatible: return "http://localhost:8080";
  }
  return {};
}

std::string_view defaultEndpoint(LocalProviderType t) { return defaultURL(t); }

// Example text for an input field, not a usable default. The last one has the word port where a
// number belongs.
std::string_view placeholderEndpoint(LocalProviderType t) {
  switch (t) {
    case LocalProviderType::ollama: return "http://192.168.1.100:11434";
    case LocalProviderType::lmStudio: return "http://192.168.1.50:1234";
    case LocalProviderType::openAICompatible: return "http://your-server:port";
  }
  return {};
}

// Paths start with a slash and the default addresses end without one, so the two join directly.
// Any kind other than Ollama gets the OpenAI-style path, including one added later; the two
// functions below choose in the same way.
std::string_view modelsEndpoint(LocalProviderType t) {
  return t == LocalProviderType::ollama ? "/api/tags" : "/v1/models";
}
std::string_view chatEndpoint(LocalProviderType t) {
  return t == LocalProviderType::ollama ? "/api/chat" : "/v1/chat/completions";
}
std::string_view generateEndpoint(LocalProviderType t) {
  return t == LocalProviderType::ollama ? "/api/generate" : "/v1/completions";
}

std::string_view defaultModel(LocalProviderType t) {
  switch (t) {
    case LocalProviderType::ollama: return "llama3.2";
    case LocalProviderType::lmStudio: return "local-model";
    case LocalProviderType::openAICompatible: return "gpt-6.1-terra";
  }
  return {};
}

LocalProviderConfig LocalProviderConfig::make(LocalProviderType type, std::string baseURL,
                                              std::optional<std::string> authToken,
                                              std::optional<std::string> defaultModel, bool streamingEnabled,
                                              std::int64_t timeoutSeconds) {
  LocalProviderConfig c;
  c.type = type;
  // The emptiness test runs before the move, so the string is still intact when it is checked.
  // Only an empty text brings in the default; any other text is kept unchecked.
  c.baseURL = baseURL.empty() ? std::string(orvale::defaultURL(type)) : std::move(baseURL);
  c.authToken = std::move(authToken);
  // The parameter hides the free function of the same name. A missing model therefore stays
  // missing here and is not filled in from the table above.
  c.defaultModel = std::move(defaultModel);
  c.streamingEnabled = streamingEnabled;
  c.timeoutSeconds = timeoutSeconds;
  // lastCheckSucceeded is left as the struct sets it, since make contacts no server.
  return c;
}

const std::vector<std::int64_t>& LocalProviderConfig::timeoutOptions() {
  // Built once on first use and kept until the program ends, so the returned reference stays
  // valid. Neither make nor fromJSON holds the timeout to these choices.
  static const std::vector<std::int64_t> kOptions{5, 10, 20, 30, 60};
  return kOptions;
}

Json LocalProviderConfig::toJSON() const {
  return ObjectWriter()
      .set("type", type)
      .set("baseURL", baseURL)
      .set("authToken", authToken)
      .set("defaultModel", defaultModel)
      .set("streamingEnabled", streamingEnabled)
      .set("timeoutSeconds", timeoutSeconds)
      .set("lastCheckSucceeded", lastCheckSucceeded)
      .take();
}

LocalProviderConfig LocalProviderConfig::fromJSON(const Json& j) {
  ObjectReader r(j);
  LocalProviderConfig c;
  c.type = r.required<LocalProviderType>("type");
  // The key must be present, but an empty address stays empty, because the default is applied in
  // make alone.
  c.baseURL = r.required<std::string>("baseURL");
  c.authToken = r.optional<std::string>("authToken");
  c.defaultModel = r.optional<std::string>("defaultModel");
  c.streamingEnabled = r.required<bool>("streamingEnabled");
  c.timeoutSeconds = r.required<std::int64_t>("timeoutSeconds");
  // Optional so that three states survive storage: no result, success and failure. Reading a
  // missing key as false would turn no result into a failure.
  c.lastCheckSucceeded = r.optional<bool>("lastCheckSucceeded");
  return c;
}

}  // namespace orvale
