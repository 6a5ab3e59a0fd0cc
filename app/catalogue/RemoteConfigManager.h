#pragma once
// Owns the provider catalogue at run time: the last saved copy or the one shipped with the
// program, whether it is stale, refreshing it, the changes the user has not seen yet, and
// the cost estimates of transcriptions and translations.

#include "app/catalogue/ConfigChange.h"
#include "app/catalogue/RemoteProviderConfig.h"
#include "core/models/AIProvider.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Published.h"

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

namespace platform {
class UserDefaults;
}

class RemoteConfigManager : public platform::ObservableObject {
public:
  static constexpr const char* cacheKey = "cached_provider_config";
  static constexpr const char* lastFetchKey = "last_config_fetch_date";
  static constexpr const char* seenChangesKey = "seen_config_changes_version";
  static constexpr double staleThreshold = 604800;  // seven days
  static constexpr const char* bundledResourceName = "fallback-provider-config";
  static constexpr platform::Clock::Duration fetchDelay = std::chrono::milliseconds(500);

  // `standardDefaults`: the app's own defaults (cache, fetch date, seen version);
  // `appGroupDefaults`: the shared suite that holds the configured providers.
  RemoteConfigManager(platform::UserDefaults& standardDefaults, platform::UserDefaults& appGroupDefaults, platform::Bundle bundle,
                      platform::Clock& clock);

  // The process's instance over the app's defaults, the app group and the program's resources.
  static RemoteConfigManager& shared();

  platform::Published<std::optional<RemoteProviderConfig>> config{this, std::nullopt};
  platform::Published<bool> isLoading{this, false};
  platform::Published<std::optional<platform::Date>> lastFetchDate{this, std::nullopt};
  platform::Published<std::exception_ptr> lastError{this, nullptr};
  platform::Published<std::optional<std::vector<ConfigChange>>> pendingChanges{this, std::nullopt};

  // The last error's user-facing text, when there is one.
  std::optional<std::string> lastErrorDescription() const;

  bool isStale() const;
  // Refreshes the catalogue; never throws, reports a failure through lastError.
  boost::asio::awaitable<void> fetchConfig();
  void markChangesAsSeen();
  std::optional<ProviderRemoteConfig> providerConfig(AIProvider provider) const;

  // Dollar estimates from the catalogue's price for the model, else a fixed rate per provider.
  double transcriptionCost(AIProvider provider, const std::string& model, double durationSeconds) const;
  double characterCost(AIProvider provider, const std::string& model, long long characterCount) const;
  // A language-model call: the catalogue's per-million-token prices for the model (0 unless it
  // has both), else the provider's fixed rates.
  double llmCost(AIProvider provider, const std::string& model, long long inputTokens, long long outputTokens) const;

  // The providers of the user's configurations, in stored order (exposed for tests).
  std::vector<AIProvider> configuredProviders() const;

private:
  void loadCachedConfig();
  void loadBundledConfig();
  boost::asio::awaitable<RemoteProviderConfig> fetchRemoteConfig();
  void saveToCache(const RemoteProviderConfig& config);
  bool hasSeenChanges(const std::string& version) const;
  std::optional<RemoteProviderConfig> readBundled() const;

  platform::UserDefaults& standard_;
  platform::UserDefaults& appGroup_;
  platform::Bundle bundle_;
  platform::Clock& clock_;
};

}  // namespace orvale
