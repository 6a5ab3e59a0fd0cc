#pragma once
// The provider catalogue document: per provider its status, its capabilities (models and
// language support) and its prices. Read strictly: any missing required key, wrong type,
// bad date or unknown status makes the whole document unreadable.

#include "platform/text/Dates.h"
#include "platform/RawEnum.h"
#include "platform/json/JSONFwd.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

using platform::json::Json;

enum class ProviderOperationalStatus { operational, degraded, down, unknown };
ORVALE_RAW_ENUM(ProviderOperationalStatus, {ProviderOperationalStatus::operational, "operational"},
                {ProviderOperationalStatus::degraded, "degraded"}, {ProviderOperationalStatus::down, "down"},
                {ProviderOperationalStatus::unknown, "unknown"})

// "Operational", "Degraded", "Down", "Unknown".
std::string_view displayText(ProviderOperationalStatus status);

struct ModelRemoteConfig {
  std::string id;
  std::string name;
  std::optional<bool> isDefault;  // absent is distinct from false

  bool operator==(const ModelRemoteConfig&) const = default;
  Json toJSON() const;
  static ModelRemoteConfig fromJSON(const Json& j);
};

struct CapabilityRemoteConfig {
  bool enabled = false;
  std::optional<std::vector<ModelRemoteConfig>> models;
  // Language code to support-level text; the text is kept as written, even when it is not a level.
  std::optional<std::map<std::string, std::string>> languages;
  std::optional<std::vector<std::string>> features;

  bool operator==(const CapabilityRemoteConfig&) const = default;
  Json toJSON() const;
  static CapabilityRemoteConfig fromJSON(const Json& j);
};

struct PricingRemoteConfig {
  std::optional<std::string> unit;  // "minute", "second", "15seconds", "character", or other text
  std::optional<double> cost;
  std::optional<double> inputPerMToken;
  std::optional<double> outputPerMToken;

  bool operator==(const PricingRemoteConfig&) const = default;
  Json toJSON() const;
  static PricingRemoteConfig fromJSON(const Json& j);
};

struct ProviderRemoteConfig {
  std::string displayName;
  ProviderOperationalStatus status = ProviderOperationalStatus::unknown;
  std::optional<CapabilityRemoteConfig> transcription;
  std::optional<CapabilityRemoteConfig> translation;
  std::optional<CapabilityRemoteConfig> powerMode;  // serves formatting and Power Mode alike
  std::map<std::string, PricingRemoteConfig> pricing;  // by model identifier
  std::optional<std::string> freeCredits;
  std::optional<std::string> apiKeyUrl;
  std::optional<std::string> notes;

  bool operator==(const ProviderRemoteConfig&) const = default;
  Json toJSON() const;
  static ProviderRemoteConfig fromJSON(const Json& j);
};

struct RemoteProviderConfig {
  std::string version;
  platform::Date lastUpdated;  // ISO-8601 text in the document
  long long schemaVersion = 0;
  std::map<std::string, ProviderRemoteConfig> providers;  // by provider raw value

  bool operator==(const RemoteProviderConfig&) const = default;
  Json toJSON() const;
  static RemoteProviderConfig fromJSON(const Json& j);

  // The document as JSON text, and read back from it (throws json::DecodingError).
  std::string encoded() const;
  static RemoteProviderConfig decode(std::string_view text);
};

}  // namespace orvale
