/*
 * Loads a catalogue at construction, from the saved copy or else the packaged one, and later
 * replaces it through fetchConfig. A refresh waits, reads the packaged document again, compares it
 * with the edition held before, then updates the published values and the store. What the user has
 * already seen is remembered by catalogue version. The cost functions look the model up in the
 * current catalogue and turn to fixed rates only when it has no entry for that model.
 */
#include "app/catalogue/RemoteConfigManager.h"

#include "app/catalogue/RemoteConfigError.h"
#include "core/Constants.h"
#include "core/models/AIProviderConfig.h"
#include "platform/store/Containers.h"
#include "platform/store/UserDefaults.h"
#include "platform/json/JSONCoding.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cmath>

namespace orvale {

namespace json = platform::json;
using platform::PropertyListValue;

namespace {

// Turns a decoding exception into an empty result, so callers can treat a broken document like an
// absent one and move on to their next source.
std::optional<RemoteProviderConfig> decodeDocument(std::string_view text) {
  try {
    return RemoteProviderConfig::decode(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}
}  // namespace

// Loading happens here, so config is filled when the constructor returns, unless neither the cache
// nor the packaged copy can be read.
RemoteConfigManager::RemoteConfigManager(platform::UserDefaults& standardDefaults, platform::UserDefaults& appGroupDefaults,
                                         platform::Bundle bundle, platform::Clock& clock)
    : standard_(standardDefaults), appGroup_(appGroupDefaults), bundle_(std::move(bundle)), clock_(clock) {
  loadCachedConfig();
}

RemoteConfigManager& RemoteConfigManager::shared() {
  // Declared before the manager, which keeps a reference to it: statics are destroyed in reverse
  // order, so the suite outlives its user.
  static platform::UserDefaults appGroup = platform::UserDefaults::suite(platform::ContainerPaths::shared(), Constants::appGroupIdentifier);
  static RemoteConfigManager manager(platform::UserDefaults::standard(), appGroup, platform::Bundle::main(), platform::Clock::system());
  return manager;
}

std::optional<std::string> RemoteConfigManager::lastErrorDescription() const {
  if (!lastError.get()) return std::nullopt;
  try {
    // An exception_ptr cannot be inspected directly; rethrowing it is how its text is reached.
    std::rethrow_exception(lastError.get());
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("Unknown error");
  }
}

void RemoteConfigManager::loadCachedConfig() {
  auto data = standard_.dataForKey(cacheKey);
  if (!data) return loadBundledConfig();
  auto cached = decodeDocument(platform::stringFromBytes(*data));
  if (!cached) return loadBundledConfig();  // a corrupt cache stays until the next refresh overwrites it
  config = std::move(*cached);
  // Set only together with a cached catalogue. After a fall back to the packaged copy the date
  // stays empty, which makes isStale() true and calls for a refresh.
  lastFetchDate = standard_.dateForKey(lastFetchKey);
}

std::optional<RemoteProviderConfig> RemoteConfigManager::readBundled() const {
  auto file = bundle_.url(bundledResourceName, "json");
  if (!file) return std::nullopt;
  auto bytes = platform::readFileBytes(*file);
  if (!bytes) return std::nullopt;
  return decodeDocument(platform::stringFromBytes(*bytes));
}

void RemoteConfigManager::loadBundledConfig() {
  if (auto bundled = readBundled()) config = std::move(*bundled);
}

bool RemoteConfigManager::isStale() const {
  if (!lastFetchDate.get()) return true;
  double age = std::chrono::duration<double>(clock_.now() - *lastFetchDate.get()).count();
  // Strictly greater: at exactly 604800 seconds the copy still counts as fresh, one second later
  // it is stale.
  return age > staleThreshold;
}

boost::asio::awaitable<RemoteProviderConfig> RemoteConfigManager::fetchRemoteConfig() {
  co_await clock_.sleepFor(fetchDelay);  // a cancellation here is passed on unchanged
  auto bundled = readBundled();
  // A packaged file that is absent, unreadable or not decodable ends in this same error, since
  // readBundled() reports them alike.
  if (!bundled) throw RemoteConfigError::bundledConfigMissing();
  co_return std::move(*bundled);
}

boost::asio::awaitable<void> RemoteConfigManager::fetchConfig() {
  isLoading = true;
  lastError = nullptr;
  // A copy taken before the coroutine suspends, so the comparison below uses the edition held when
  // the refresh began.
  std::optional<RemoteProviderConfig> previous = config.get();
  // The failure arrives as a value: GCC 12 mishandles std::current_exception() inside a
  // coroutine's handler.
  auto [error, result] = co_await boost::asio::co_spawn(co_await boost::asio::this_coro::executor, fetchRemoteConfig(),
                                                        boost::asio::as_tuple(boost::asio::use_awaitable));
  std::optional<RemoteProviderConfig> fetched;
  if (error)
    lastError = error;
  else
    fetched = std::move(result);
  if (!fetched) {
    // Reached with no catalogue only if construction found none either; the packaged copy then
    // gets another try. An existing catalogue, its date and the cache are left as they were.
    if (!config.get()) loadBundledConfig();
    isLoading = false;
    co_return;
  }
  if (previous) {
    auto changes = detectChanges(previous, *fetched, configuredProviders());
    // An empty result or an already seen version leaves an earlier unseen list in place instead of
    // clearing it.
    if (!changes.empty() && !hasSeenChanges(fetched->version)) pendingChanges = std::move(changes);
  }
  config = *fetched;
  saveToCache(*fetched);
  auto now = clock_.now();
  lastFetchDate = now;
  try {
    standard_.set(PropertyListValue(now), lastFetchKey);
  } catch (const std::exception&) {
    // The date in memory still counts for this run; the next launch refreshes again.
  }
  isLoading = false;
}

void RemoteConfigManager::saveToCache(const RemoteProviderConfig& c) {
  try {
    standard_.set(PropertyListValue(platform::bytesFromString(c.encoded())), cacheKey);
  } catch (const std::exception&) {
    // A failed cache write only costs the next launch the packaged copy.
  }
}

bool RemoteConfigManager::hasSeenChanges(const std::string& version) const {
  auto seen = standard_.objectForKey(seenChangesKey);
  // A value of another type counts as not seen, so at worst the user is shown a list again.
  return seen && seen->isString() && *seen->asString() == version;
}

void RemoteConfigManager::markChangesAsSeen() {
  if (config.get()) {
    try {
      standard_.set(PropertyListValue(config.get()->version), seenChangesKey);
    } catch (const std::exception&) {
    }
  }
  // Cleared even when there is no catalogue or the version could not be stored, so the list goes
  // away for this run in either case.
  pendingChanges = std::nullopt;
}

// Returns a copy, which stays valid when a refresh replaces the catalogue.
std::optional<ProviderRemoteConfig> RemoteConfigManager::providerConfig(AIProvider provider) const {
  if (!config.get()) return std::nullopt;
  auto it = config.get()->providers.find(std::string(platform::rawValue(provider)));
  if (it == config.get()->providers.end()) return std::nullopt;
  return it->second;
}

std::vector<AIProvider> RemoteConfigManager::configuredProviders() const {
  // Missing or unreadable data means nothing is configured: reporting changes for a provider
  // the user never set up would only confuse.
  std::vector<AIProvider> out;
  try {
    auto stored = appGroup_.objectForKey(std::string(Constants::Keys::configuredAIProviders));
    if (!stored) return out;
    std::string text;
    if (stored->isData())
      text = platform::stringFromBytes(*stored->asData());
    else if (stored->isString())
      text = *stored->asString();
    else
      return out;
    // Order and duplicates are kept. One entry that fails to decode throws for the whole list,
    // which then comes back empty.
    for (const auto& c : json::decodeJSONText<std::vector<AIProviderConfig>>(text)) out.push_back(c.provider);
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

namespace {
// Dollars per minute of audio, for models the catalogue does not price.
double fallbackTranscriptionRate(AIProvider p) {
  switch (p) {
    case AIProvider::elevenLabs: return 0.01;
    case AIProvider::deepgram: return 0.0043;
    case AIProvider::local: return 0;
    case AIProvider::assemblyAI: return 0.00617;
    case AIProvider::deepL: return 0.006;
    case AIProvider::azure: return 0.006;
    case AIProvider::appleSpeech: return 0;
    case AIProvider::whisperKit: return 0;
    case AIProvider::parakeetMLX: return 0;
    default: return 0.006;
  }
}
// Dollars per million tokens when the catalogue prices no such model.
struct TokenRates {
  double input, output;
};
TokenRates fallbackTokenRates(AIProvider p) {
  switch (p) {
    case AIProvider::anthropic: return {0.80, 4.00};
    case AIProvider::google: return {0.075, 0.30};
    case AIProvider::local:
    case AIProvider::appleSpeech:
    case AIProvider::whisperKit:
    case AIProvider::parakeetMLX: return {0, 0};
    default: return {0.15, 0.60};
  }
}
}  // namespace

double RemoteConfigManager::llmCost(AIProvider provider, const std::string& model, long long inputTokens,
                                    long long outputTokens) const {
  TokenRates rates = fallbackTokenRates(provider);
  if (auto entry = providerConfig(provider)) {
    auto price = entry->pricing.find(model);
    if (price != entry->pricing.end()) {
      const auto& p = price->second;
      // A listed model lacking either token price costs 0 and does not fall back: the provider's
      // general rate would be misleading for a model priced by other means.
      if (!p.inputPerMToken || !p.outputPerMToken) return 0;
      rates = {*p.inputPerMToken, *p.outputPerMToken};
    }
  }
  return static_cast<double>(inputTokens) * rates.input / 1'000'000 +
         static_cast<double>(outputTokens) * rates.output / 1'000'000;
}

double RemoteConfigManager::transcriptionCost(AIProvider provider, const std::string& model, double durationSeconds) const {
  if (auto entry = providerConfig(provider)) {
    auto price = entry->pricing.find(model);
    if (price != entry->pricing.end()) {
      const auto& p = price->second;
      if (!p.unit || !p.cost) return 0;
      if (*p.unit == "minute") return durationSeconds / 60 * *p.cost;
      if (*p.unit == "second") return *p.cost * durationSeconds;
      // Started blocks are charged in full: 16 s is two blocks, 15 s is one and 0 s is none.
      if (*p.unit == "15seconds") return std::ceil(durationSeconds / 15) * *p.cost;
      // Any other unit is taken as a price per minute, so 120 s at 0.5 per character gives 1.0.
      return durationSeconds / 60 * *p.cost;
    }
  }
  return durationSeconds / 60 * fallbackTranscriptionRate(provider);
}

double RemoteConfigManager::characterCost(AIProvider provider, const std::string& model, long long characterCount) const {
  if (auto entry = providerConfig(provider)) {
    auto price = entry->pricing.find(model);
    if (price != entry->pricing.end()) {
      const auto& p = price->second;
      if (!p.unit || !p.cost) return 0;
      return *p.unit == "character" ? *p.cost * static_cast<double>(characterCount) : 0;
    }
  }
  // Dollars per character: 1000 characters come to 0.02 for deepL, 0.01 for azure and 0 for other
  // providers.
  double rate = provider == AIProvider::deepL ? 0.00002 : provider == AIProvider::azure ? 0.00001 : 0;
  return rate * static_cast<double>(characterCount);
}

}  // namespace orvale
