/*
 * Asks a provider for its models list with a typed key and turns the answer into a result or an
 * exception. Both validators build the same GET, put the key in a header, run the exchange against
 * the clock and accept status 200 alone; the OpenAI one then parses the ids and sorts them into
 * two lists. The validators touch no settings: applyDiscoveredModels is a separate step that takes
 * those lists and writes them into the stored configuration.
 */
#include "app/providers/APIKeyCheck.h"

#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "core/models/AIProviderConfig.h"
#include "core/networking/URLSession.h"
#include "core/services/text/TextServiceSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvale {

namespace {

// An empty answer means the time ran out. It becomes a URLError, so that callers handle this limit
// and the session's own failures through one type.
std::pair<platform::Bytes, HTTPURLResponse> checkedExchange(std::optional<std::pair<platform::Bytes, HTTPURLResponse>> answer) {
  if (!answer) throw URLError(URLError::Code::timedOut, "The request timed out.");
  return std::move(*answer);
}

URLRequest modelsRequest(const std::string& url) {
  URLRequest request;
  request.url = url;
  request.httpMethod = "GET";
  // In seconds, and equal to kAPIKeyCheckTimeout, which the validators apply to the whole exchange
  // on their own clock; change the two together.
  request.timeoutInterval = 15;
  return request;
}

// 401 and 403 settle the matter by status; for other answers the body is searched for Google's
// sign of an invalid key.
bool apiKeyRefused(int status, const platform::Bytes& body) {
  if (status == 401 || status == 403) return true;
  return textservice::isGoogleInvalidKey(status, std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

}  // namespace

// Puts each id in one list at most. Speech is tested first, so "gpt-4o-transcribe" lands in
// transcription although it also starts with "gpt-". Ids that fit neither list are dropped, and
// duplicates stay.
APIKeyModels sortDiscoveredModels(const std::vector<std::string>& ids) {
  APIKeyModels out;
  for (const auto& id : ids) {
    const bool speechToText = id.find("whisper") != std::string::npos || id.find("transcribe") != std::string::npos;
    const bool textToSpeech = id.find("tts") != std::string::npos;
    if (speechToText) {
      out.transcription.push_back(id);
      continue;
    }
    if (textToSpeech || !AIProviderConfig::servesChat(id)) continue;
    if (id.starts_with("gpt-") || id.starts_with("o1") || id.starts_with("o3") || id.starts_with("o4") || id.starts_with("chatgpt-"))
      out.chat.push_back(id);
  }
  std::sort(out.transcription.begin(), out.transcription.end());
  // Descending byte order puts "o4-mini" ahead of "gpt-4o". The order matters beyond display:
  // applyDiscoveredModels falls back to the front of the list.
  std::sort(out.chat.begin(), out.chat.end(), std::greater<>());
  return out;
}

boost::asio::awaitable<APIKeyModels> validateOpenAIKey(URLSession& session, platform::Clock& clock, std::string baseURL,
                                                           std::string key) {
  URLRequest request = modelsRequest(baseURL + "/v1/models");
  try {
    request.setValue("Bearer " + key, "Authorization");
  } catch (const std::invalid_argument&) {
    throw APIKeyCheckError("OpenAI", 1, "Invalid URL");  // a key no request can carry
  }
  auto [body, response] = checkedExchange(co_await platform::withTimeout(clock, kAPIKeyCheckTimeout, session.data(request)));
  // Every status but 200 gets the same code and text; refusedKey() is what tells a refused key
  // from other failures.
  if (response.statusCode != 200)
    throw APIKeyCheckError("OpenAI", 2, "Invalid API key", response.statusCode, apiKeyRefused(response.statusCode, body));
  const auto json = nlohmann::json::parse(body.begin(), body.end());  // throws on a body that is not JSON
  std::vector<std::string> ids;
  // at() and get() throw on a missing or non-text field, so a single malformed entry fails the
  // whole check even after a 200.
  for (const auto& model : json.at("data")) ids.push_back(model.at("id").get<std::string>());
  co_return sortDiscoveredModels(ids);
}

boost::asio::awaitable<void> validateGeminiKey(URLSession& session, platform::Clock& clock, std::string baseURL, std::string key) {
  URLRequest request = modelsRequest(baseURL + "/v1beta/models");
  try {
    request.setValue(key, "x-goog-api-key");
  } catch (const std::invalid_argument&) {
    throw APIKeyCheckError("Gemini", 1, "Invalid URL");
  }
  auto [body, response] = checkedExchange(co_await platform::withTimeout(clock, kAPIKeyCheckTimeout, session.data(request)));
  if (response.statusCode != 200)
    throw APIKeyCheckError("Gemini", 2, "Invalid API key", response.statusCode, apiKeyRefused(response.statusCode, body));
}

void applyDiscoveredModels(SharedSettings& settings, const APIKeyModels& models, const std::string& preferredChat) {
  const auto configured = settings.providers().configuredAIProviders.get();
  auto it = std::find_if(configured.begin(), configured.end(), [](const AIProviderConfig& c) { return c.provider == AIProvider::openAI; });
  if (it == configured.end()) return;
  // The changes are made on a copy and reach the settings only through updateAIProvider at the
  // end.
  AIProviderConfig config = *it;
  const auto listed = [](const std::vector<std::string>& list, const std::optional<std::string>& model) {
    return model && std::find(list.begin(), list.end(), *model) != list.end();
  };
  // A model the account does not list would be refused: a listed one takes its place.
  const auto keepListed = [&](std::optional<std::string>& model, const std::vector<std::string>& list, const std::string& preferred) {
    // An empty list leaves the model as it is, even an absent one, and keeps list.front() below
    // from being called on nothing.
    if (list.empty() || listed(list, model)) return;
    model = listed(list, preferred) ? preferred : list.front();
  };
  keepListed(config.transcriptionModel, models.transcription, "");
  keepListed(config.translationModel, models.chat, preferredChat);
  keepListed(config.powerModeModel, models.chat, preferredChat);
  // Has to follow the Power Mode line, whose result is the preference here: once that model has
  // become "gpt-4o", an unlisted formatting model becomes "gpt-4o" too.
  keepListed(config.formattingModel, models.chat, config.powerModeModel.value_or(preferredChat));
  std::vector<std::string> cached = models.transcription;
  cached.insert(cached.end(), models.chat.begin(), models.chat.end());
  // Replaced without condition, so empty lists clear the cached listing while the chosen models
  // stay.
  config.cachedModels = std::move(cached);
  settings.providers().updateAIProvider(config);
}

}  // namespace orvale
