/*
 * Finds out which models a provider offers and, on the way, whether its address or key is
 * accepted. Self-hosted servers go through localServerModels; cloud providers go through
 * fetchModels, which either reads the account's listing or has the provider's service check the
 * key and then returns the app's own list. Failures raised here are DiscoveryErrors, whose domain
 * separates self-hosted servers from cloud providers and whose code is either a small local number
 * or an HTTP status. isServerRefusal and isKeyRejection depend on that pair, so a new throw has to
 * keep to it.
 */
#include "app/providers/ProviderModelDiscovery.h"

#include "core/models/AIProviderConfig.h"

#include "core/networking/HTTPClient.h"
#include "core/networking/URLEncoding.h"
#include "core/services/speech/AssemblyAITranscriptionService.h"
#include "core/services/speech/DeepgramTranscriptionService.h"
#include "core/services/speech/ElevenLabsTranscriptionService.h"
#include "core/services/text/AnthropicService.h"
#include "core/services/text/AzureTranslatorService.h"
#include "core/services/text/DeepLTranslationService.h"
#include "core/services/text/TextServiceSupport.h"
#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"

#include <algorithm>
#include <cctype>

namespace orvale {

namespace asio = boost::asio;
using platform::json::Json;

namespace {

// Marks errors of self-hosted servers. It must differ from the cloud domains "OpenAI" and
// "Google", since the two classifiers below tell a refused token from a refused key by it.
constexpr std::string_view kLocalServerDomain = "LocalProvider";

std::string discoveryLower(std::string_view text) {
  std::string out(text);
  // The parameter is unsigned char because std::tolower is undefined for negative char values,
  // which bytes of non-ASCII text can be.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool discoveryContains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The host of an http(s) URL (brackets of an IPv6 literal removed), none for anything else.
std::optional<std::string> discoveryHost(std::string_view url, std::string* scheme = nullptr) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string s = discoveryLower(url.substr(0, sep));
  // Written before the scheme is judged, so a caller can receive "ftp" here together with no host.
  if (scheme) *scheme = s;
  if (s != "http" && s != "https") return std::nullopt;
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  std::string host;
  // An IPv6 literal has colons of its own, so its end is the bracket and not the first colon:
  // "[::1]:8080" gives "::1".
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = std::string(rest.substr(1, close - 1));
  } else {
    host = std::string(rest.substr(0, rest.find(':')));
  }
  if (host.empty()) return std::nullopt;
  // Refuses spaces and control characters in the host; bytes above 0x7f pass.
  for (unsigned char c : host)
    if (c <= ' ' || c == 0x7f) return std::nullopt;
  return discoveryLower(host);
}

// The names of one listing: `key`[].`field`, every element required to have it as text.
std::vector<std::string> discoveryNames(std::string_view body, const char* key, const char* field) {
  // Exceptions are turned off for the parse; bad input comes back as a discarded value and is
  // reported through the lambda below.
  auto parsed = Json::parse(body, nullptr, false);
  auto unreadable = [&](std::string why) {
    return DiscoveryError(std::string(kLocalServerDomain), 4, "The server's model list could not be read: " + why);
  };
  if (parsed.is_discarded()) throw unreadable("it is not JSON");
  if (!parsed.is_object() || !parsed.contains(key)) throw unreadable(std::string("\"") + key + "\" is missing");
  const Json& list = parsed[key];
  if (!list.is_array()) throw unreadable(std::string("\"") + key + "\" is not a list");
  std::vector<std::string> names;
  // One element without the field rejects the whole listing instead of being skipped. An empty
  // list is no error and gives no names.
  for (const auto& element : list) {
    if (!element.is_object() || !element.contains(field) || !element[field].is_string())
      throw unreadable(std::string("a model has no \"") + field + "\"");
    names.push_back(element[field].get<std::string>());
  }
  return names;
}

URLRequest discoveryGET(std::string url, double timeout) {
  URLRequest request;
  request.url = std::move(url);
  request.httpMethod = "GET";
  request.timeoutInterval = timeout;
  return request;
}

}  // namespace

ProviderModelDiscovery::ProviderModelDiscovery(ProviderEndpoints endpoints) : endpoints_(std::move(endpoints)) {}

// ---- self-hosted servers ----

std::string ProviderModelDiscovery::trimmedServerURL(std::string_view url) {
  return std::string(platform::text::trimWhitespace(url));
}

std::vector<std::string> ProviderModelDiscovery::decodeLocalModelNames(std::string_view body, LocalProviderType type) {
  // Ollama's listing is {"models":[{"name":…}]}; the other types are read in the OpenAI shape,
  // {"data":[{"id":…}]}.
  return type == LocalProviderType::ollama ? discoveryNames(body, "models", "name") : discoveryNames(body, "data", "id");
}

// Codes 1 (empty address), 2 (invalid address) and 5 (line break in the token) are thrown before
// anything is sent. After that the code is the HTTP status for any answer but 200, or 4 for a
// listing that cannot be read.
asio::awaitable<std::vector<std::string>> ProviderModelDiscovery::localServerModels(LocalServerRequest request) {
  const std::string base = trimmedServerURL(request.serverURL);
  if (base.empty()) throw DiscoveryError(std::string(kLocalServerDomain), 1, "Server URL is empty");
  // The path goes on as it is: the address is the user's, slashes and all.
  std::string url = base + std::string(modelsEndpoint(request.type));
  if (!discoveryHost(url)) throw DiscoveryError(std::string(kLocalServerDomain), 2, "Invalid URL");
  for (unsigned char c : url)
    if (c <= ' ' || c == 0x7f) throw DiscoveryError(std::string(kLocalServerDomain), 2, "Invalid URL");
  // A timeout of zero or less is raised to one second.
  auto http = discoveryGET(std::move(url), static_cast<double>(std::max<std::int64_t>(request.timeoutSeconds, 1)));
  if (request.useAuthToken && !request.authToken.empty()) {
    // Trimming comes first, so a line break pasted at either end does no harm; one left inside
    // would break the header and is refused.
    const std::string token = trimmedSecret(request.authToken);
    if (hasLineBreak(token)) throw DiscoveryError(std::string(kLocalServerDomain), 5, std::string(kTokenLineBreak));
    // A token of blanks alone passes the outer test but is empty by now, and then no header is
    // set.
    if (!token.empty()) http.setValue("Bearer " + token, "Authorization");
  }
  // Read from the request and not from the setting, so that the message for 401 and 403 fits what
  // was sent: with a blank token it asks for one instead of calling it refused.
  const bool sentToken = http.value("Authorization").has_value();
  auto [bytes, response] = co_await endpoints_.http().data(http);
  const std::string status = std::to_string(response.statusCode);
  // A server that answers 401 or 403 has been reached and refuses access as configured.
  if (response.statusCode == 401 || response.statusCode == 403)
    throw DiscoveryError(std::string(kLocalServerDomain), response.statusCode,
                         sentToken ? "The server refused the token (" + status + "). Check the token and test again."
                                   : "The server requires a token (" + status + "). Turn on Use API Token and enter it.");
  if (response.statusCode != 200)
    throw DiscoveryError(std::string(kLocalServerDomain), response.statusCode, "Server returned " + status);
  co_return decodeLocalModelNames(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), request.type);
}

// Fills only the choices that are still empty. From {"llama3", "Whisper-large"} transcription gets
// "Whisper-large" and the other two "llama3"; from {"llama3"} alone all three get "llama3",
// through the fallback to the first name.
void ProviderModelDiscovery::fillEmptyChoices(ModelChoices& choices, const std::vector<std::string>& names) {
  if (names.empty()) return;
  auto first = [&](bool wantWhisper) {
    for (const auto& n : names)
      if (discoveryContains(discoveryLower(n), "whisper") == wantWhisper) return n;
    return names.front();
  };
  if (choices.transcription.empty()) choices.transcription = first(true);
  if (choices.translation.empty()) choices.translation = first(false);
  if (choices.powerMode.empty()) choices.powerMode = first(false);
}

// ---- cloud providers ----

DiscoveredModels ProviderModelDiscovery::splitOpenAIModels(const std::vector<std::string>& ids) {
  // The two passes are independent. "gpt-4o-transcribe" is taken as speech by its name, and since
  // it also starts with "gpt-", servesChat alone decides whether it counts as a language model
  // too.
  DiscoveredModels out;
  for (const auto& id : ids)
    if (discoveryContains(id, "whisper") || discoveryContains(id, "transcribe")) out.speech.push_back(id);
  std::sort(out.speech.begin(), out.speech.end());
  for (const auto& id : ids) {
    const bool family =
        id.starts_with("gpt-") || id.starts_with("o1") || id.starts_with("o3") || id.starts_with("o4") || id.starts_with("chatgpt-");
    if (family && AIProviderConfig::servesChat(id)) out.language.push_back(id);
  }
  // Descending, unlike the speech list, so "o4-mini" comes before "gpt-4o".
  std::sort(out.language.begin(), out.language.end(), std::greater<>());
  return out;
}

std::vector<std::string> ProviderModelDiscovery::geminiLanguageModels(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (auto name : names) {
    // Strips the resource prefix, 7 characters long, wherever it occurs: "models/gemini-x" becomes
    // "gemini-x". Each erase shortens the name, so the loop ends. The names keep the order of the
    // listing.
    for (auto at = name.find("models/"); at != std::string::npos; at = name.find("models/")) name.erase(at, 7);
    if (discoveryContains(name, "gemini") && AIProviderConfig::servesChat(name)) out.push_back(std::move(name));
  }
  return out;
}

asio::awaitable<DiscoveredModels> ProviderModelDiscovery::fetchOpenAIModels(std::string key) {
  auto request = discoveryGET(endpoints_.baseURL(AIProvider::openAI, kOpenAIBaseURL) + std::string(kModelsPath), 60);
  request.setValue("Bearer " + key, "Authorization");
  auto [bytes, response] = co_await endpoints_.http().data(request);
  // Keeps the status as the code, which is how isKeyRejection recognises a refused key; other
  // failures get code 1 and do not count as one.
  if (response.statusCode == 401 || response.statusCode == 403)
    throw DiscoveryError("OpenAI", response.statusCode, std::string(kInvalidKeyMessage));
  if (response.statusCode != 200) throw DiscoveryError("OpenAI", 1, std::string(kFailedToFetch));
  std::vector<std::string> ids;
  try {
    ids = discoveryNames(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "data", "id");
  } catch (const DiscoveryError&) {
    // discoveryNames throws under the self-hosted domain and speaks of a server; the error is
    // replaced by one that names this provider.
    throw DiscoveryError("OpenAI", 4, "The model list could not be read");
  }
  co_return splitOpenAIModels(ids);
}

// Collects the names page by page and filters them once at the end. A failure on any page throws,
// so a partly read listing is not returned after an error.
asio::awaitable<DiscoveredModels> ProviderModelDiscovery::fetchGeminiModels(std::string key) {
  const std::string base = endpoints_.baseURL(AIProvider::google, kGeminiBaseURL) + std::string(kModelsPath) +
                           "?pageSize=" + std::to_string(kGeminiPageSize);
  std::vector<std::string> names;
  std::string pageToken;
  // The limit stops a server that keeps handing out page tokens; the names gathered up to then are
  // used.
  for (int page = 0; page < kGeminiMaxPages; ++page) {
    // Starts from the bare address each time, so that page tokens do not pile up in the query.
    std::string url = base;
    // The token is the server's own text and may hold characters with a meaning in a query, so it
    // is encoded.
    if (!pageToken.empty()) url += "&pageToken=" + percentEncodeQueryValue(pageToken);
    auto request = discoveryGET(std::move(url), 60);
    // In a header, not the query: logs along the way keep the URL.
    request.setValue(key, "x-goog-api-key");
    auto [bytes, response] = co_await endpoints_.http().data(request);
    if (response.statusCode == 401 || response.statusCode == 403)
      throw DiscoveryError("Google", response.statusCode, std::string(kInvalidKeyMessage));
    // Gemini refuses a key that is no key at all with 400 and API_KEY_INVALID in its body.
    if (textservice::isGoogleInvalidKey(static_cast<int>(response.statusCode), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
      throw DiscoveryError("Google", 403, std::string(kInvalidKeyMessage));
    // Has to stay below the two key tests: a 400 for an invalid key would otherwise surface as
    // code 1. The second test throws 403 in place of that 400 so that isKeyRejection matches it.
    if (response.statusCode != 200) throw DiscoveryError("Google", 1, std::string(kFailedToFetch));
    const std::string_view body(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    try {
      auto more = discoveryNames(body, "models", "name");
      names.insert(names.end(), more.begin(), more.end());
    } catch (const DiscoveryError&) {
      throw DiscoveryError("Google", 4, "The model list could not be read");
    }
    // Parsed a second time for the page token. discoveryNames has already proved the body to be a
    // JSON object, so find is valid here; a missing or non-text token ends the loop.
    auto parsed = Json::parse(body, nullptr, false);
    auto next = parsed.find("nextPageToken");
    pageToken = (next != parsed.end() && next->is_string()) ? next->get<std::string>() : std::string();
    if (pageToken.empty()) break;
  }
  co_return DiscoveredModels{{}, geminiLanguageModels(names)};
}

// OpenAI, Gemini and Anthropic answer with the account's own models. For the other providers with
// a key, the check only proves the key, and the models come from availableSTTModels or
// availableLLMModels. Each service is a local of the coroutine, so it lives until its awaited call
// is done.
asio::awaitable<DiscoveredModels> ProviderModelDiscovery::fetchModels(AIProvider provider, std::string key,
                                                                      std::string azureRegion) {
  HTTPClient& http = endpoints_.http();
  switch (provider) {
    case AIProvider::openAI: co_return co_await fetchOpenAIModels(std::move(key));
    case AIProvider::google: co_return co_await fetchGeminiModels(std::move(key));
    case AIProvider::anthropic: {
      AnthropicService service("", "", http, endpoints_.baseURL(provider, AnthropicService::kDefaultBaseURL));
      // The account's own models, as the service lists them (newest first).
      co_return DiscoveredModels{{}, co_await service.listModels(std::move(key))};
    }
    case AIProvider::deepL: {
      // Without a stand-in the key's own plan chooses the host.
      std::string given = endpoints_.baseURL(provider, "");
      DeepLTranslationService service("", http, given.empty() ? std::nullopt : std::optional<std::string>(given));
      // No result is read, so a failed check can reach the caller only as an exception; if the
      // call returns, the list is handed out.
      co_await service.checkAPIKey(std::move(key));
      co_return DiscoveredModels{{}, availableLLMModels(provider)};
    }
    case AIProvider::azure: {
      // The only provider that uses azureRegion.
      AzureTranslatorService service("", std::move(azureRegion), http,
                                     endpoints_.baseURL(provider, AzureTranslatorService::kDefaultBaseURL));
      co_await service.checkAPIKey(std::move(key));
      co_return DiscoveredModels{{}, availableLLMModels(provider)};
    }
    case AIProvider::elevenLabs: {
      ElevenLabsTranscriptionService service("", "", http,
                                             endpoints_.baseURL(provider, ElevenLabsTranscriptionService::kDefaultBaseURL));
      co_await service.checkAPIKey(std::move(key));
      // A speech provider fills the first list and leaves the language list empty.
      co_return DiscoveredModels{availableSTTModels(provider), {}};
    }
    case AIProvider::deepgram: {
      DeepgramTranscriptionService service("", "", http,
                                           endpoints_.baseURL(provider, DeepgramTranscriptionService::kDefaultBaseURL));
      co_await service.checkAPIKey(std::move(key));
      co_return DiscoveredModels{availableSTTModels(provider), {}};
    }
    case AIProvider::assemblyAI: {
      AssemblyAITranscriptionService service("", "", http,
                                             endpoints_.baseURL(provider, AssemblyAITranscriptionService::kDefaultBaseURL));
      co_await service.checkAPIKey(std::move(key));
      co_return DiscoveredModels{availableSTTModels(provider), {}};
    }
    // A provider added to AIProvider with a key of its own needs its own case, or it ends up here
    // and its key is never tried.
    default:
      // The on-device and self-hosted providers have no key to check.
      co_return DiscoveredModels{availableSTTModels(provider), availableLLMModels(provider)};
  }
}

bool ProviderModelDiscovery::isServerRefusal(const std::exception& failure) {
  const auto* e = dynamic_cast<const DiscoveryError*>(&failure);
  // The counterpart of isKeyRejection: the same two codes, but only under the self-hosted domain,
  // where they concern the server's token.
  return e && e->domain() == kLocalServerDomain && (e->code() == 401 || e->code() == 403);
}

bool ProviderModelDiscovery::listsModels(AIProvider provider) {
  return listsAccountModels(provider, ProviderUsageCategory::powerMode);
}

bool ProviderModelDiscovery::isKeyRejection(const std::exception& failure) {
  // The provider services may report through TranscriptionError, which is judged by its kind
  // alone. Failures of other types, such as a time-out from the session, are not rejections.
  if (const auto* e = dynamic_cast<const TranscriptionError*>(&failure)) return e->kind() == TranscriptionError::Kind::apiKeyInvalid;
  if (const auto* e = dynamic_cast<const DiscoveryError*>(&failure))
    return e->domain() != kLocalServerDomain && (e->code() == 401 || e->code() == 403);
  return false;
}

// ---- typed secrets and addresses ----

std::string ProviderModelDiscovery::trimmedSecret(std::string_view secret) {
  return std::string(platform::text::trimWhitespaceAndNewlines(secret));
}

bool ProviderModelDiscovery::hasLineBreak(std::string_view secret) {
  // The length 3 is given because the set includes the NUL character; built from the literal
  // alone, the view would end before it.
  return secret.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool ProviderModelDiscovery::sendsInTheClear(std::string_view serverURL) {
  std::string scheme;
  auto host = discoveryHost(trimmedServerURL(serverURL), &scheme);
  if (!host || scheme != "http") return false;
  // discoveryHost has already lowercased the host and removed the brackets, so plain comparisons
  // are enough.
  if (*host == "localhost" || host->ends_with(".localhost") || *host == "::1") return false;
  // 127.0.0.0/8
  if (host->starts_with("127.") && host->find_first_not_of("0123456789.") == std::string::npos) return false;
  // A name such as "127.example.com" gets here as well, because its letters fail the
  // digits-and-dots test above.
  return true;
}

}  // namespace orvale
