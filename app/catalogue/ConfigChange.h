#pragma once
// What changed between two editions of the provider catalogue, for the providers the user
// has configured: new and improved languages, new models, price moves and status changes.

#include "app/catalogue/RemoteProviderConfig.h"
#include "core/models/AIProvider.h"
#include "core/models/Language.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvale {

enum class ConfigChangeCategory { languages, pricing, models, status };
ORVALE_RAW_ENUM(ConfigChangeCategory, {ConfigChangeCategory::languages, "Languages"},
                {ConfigChangeCategory::pricing, "Pricing"}, {ConfigChangeCategory::models, "Models"},
                {ConfigChangeCategory::status, "Status"})

class ConfigChange {
public:
  struct NewLanguage {
    AIProvider provider;
    Language language;
    std::string capability;  // the usage category's display name
    LanguageSupportLevel quality;
    bool operator==(const NewLanguage&) const = default;
  };
  struct LanguageQualityImproved {
    AIProvider provider;
    Language language;
    std::string capability;
    LanguageSupportLevel oldTier;
    LanguageSupportLevel newTier;
    bool operator==(const LanguageQualityImproved&) const = default;
  };
  struct PricingIncrease {
    AIProvider provider;
    std::string model;
    double oldCost;  // comparable prices, not the catalogue's raw costs
    double newCost;
    bool operator==(const PricingIncrease&) const = default;
  };
  struct PricingDecrease {
    AIProvider provider;
    std::string model;
    double oldCost;
    double newCost;
    bool operator==(const PricingDecrease&) const = default;
  };
  struct NewModel {
    AIProvider provider;
    ModelRemoteConfig model;
    std::string capability;
    bool operator==(const NewModel&) const = default;
  };
  struct StatusChange {
    AIProvider provider;
    ProviderOperationalStatus oldStatus;
    ProviderOperationalStatus newStatus;
    bool operator==(const StatusChange&) const = default;
  };
  using Value = std::variant<NewLanguage, LanguageQualityImproved, PricingIncrease, PricingDecrease, NewModel, StatusChange>;

  ConfigChange(Value v) : value_(std::move(v)) {}  // NOLINT(google-explicit-constructor)

  const Value& value() const { return value_; }
  std::string id() const;
  std::string description() const;
  std::string detail() const;
  ConfigChangeCategory category() const;

  bool operator==(const ConfigChange&) const = default;

private:
  Value value_;
};

// "Excellent", "Good", "Limited", "Not Supported".
std::string_view changeText(LanguageSupportLevel level);

// The price used to compare two editions: per minute for time prices, per 500 characters
// for character prices, and the cost of 100 input and 150 output tokens for token prices.
double comparablePrice(const PricingRemoteConfig& pricing);

// The changes from `previous` to `current` for `configuredProviders`, in their order: per
// provider its status, then each usage category's new languages, improved languages and new
// models, then its prices. Languages and prices come in key order, so the list is stable.
std::vector<ConfigChange> detectChanges(const std::optional<RemoteProviderConfig>& previous,
                                        const RemoteProviderConfig& current,
                                        const std::vector<AIProvider>& configuredProviders);

}  // namespace orvale
