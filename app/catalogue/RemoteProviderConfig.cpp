/*
 * Turns the provider catalogue between its structs and JSON. Control starts at
 * RemoteProviderConfig: decode parses text and hands the tree to fromJSON, whose typed reads reach
 * down through providers to their capabilities, models and prices; encoded walks the same levels
 * the other way. The readers hold no shared state, and an exception from a nested one passes
 * through the outer ones, so a caller gets a complete catalogue or none. Keys the readers don't
 * ask for are ignored, and so are lost when a catalogue is written back.
 */
#include "app/catalogue/RemoteProviderConfig.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

namespace json = platform::json;

std::string_view displayText(ProviderOperationalStatus status) {
  switch (status) {
    case ProviderOperationalStatus::operational: return "Operational";
    case ProviderOperationalStatus::degraded: return "Degraded";
    case ProviderOperationalStatus::down: return "Down";
    case ProviderOperationalStatus::unknown: return "Unknown";
  }
  // Reached only by a value outside the four enumerators, such as a cast integer. With no default
  // label above, compilers can still warn when a new enumerator lacks a case.
  return "Unknown";
}

// An unset isDefault leaves its key out and does not write null, so absent stays distinct from
// false after a round trip.
Json ModelRemoteConfig::toJSON() const {
  return json::ObjectWriter().set("id", id).set("name", name).set("isDefault", isDefault).take();
}

ModelRemoteConfig ModelRemoteConfig::fromJSON(const Json& j) {
  json::ObjectReader r(j);
  return {r.required<std::string>("id"), r.required<std::string>("name"), r.optional<bool>("isDefault")};
}

Json CapabilityRemoteConfig::toJSON() const {
  return json::ObjectWriter()
      .set("enabled", enabled)
      .set("models", models)
      .set("languages", languages)
      .set("features", features)
      .take();
}

// Only enabled must be present. A missing list stays unset, which compares unequal to a list that
// is present but empty.
CapabilityRemoteConfig CapabilityRemoteConfig::fromJSON(const Json& j) {
  json::ObjectReader r(j);
  // The values fill the struct by position, in the order its fields are declared. Reordering
  // fields of the same type there would still compile and would swap their values here.
  return {r.required<bool>("enabled"), r.optional<std::vector<ModelRemoteConfig>>("models"),
          r.optional<std::map<std::string, std::string>>("languages"), r.optional<std::vector<std::string>>("features")};
}

Json PricingRemoteConfig::toJSON() const {
  return json::ObjectWriter()
      .set("unit", unit)
      .set("cost", cost)
      .set("inputPerMToken", inputPerMToken)
      .set("outputPerMToken", outputPerMToken)
      .take();
}

// No key is required, so an empty object reads as a price with nothing set. Callers must check
// each field before using it.
PricingRemoteConfig PricingRemoteConfig::fromJSON(const Json& j) {
  json::ObjectReader r(j);
  return {r.optional<std::string>("unit"), r.optional<double>("cost"), r.optional<double>("inputPerMToken"),
          r.optional<double>("outputPerMToken")};
}

Json ProviderRemoteConfig::toJSON() const {
  return json::ObjectWriter()
      .set("displayName", displayName)
      .set("status", status)
      .set("transcription", transcription)
      .set("translation", translation)
      .set("powerMode", powerMode)
      .set("pricing", pricing)
      .set("freeCredits", freeCredits)
      .set("apiKeyUrl", apiKeyUrl)
      .set("notes", notes)
      .take();
}

// The pricing key must be there even when there is nothing to list: an empty object passes, a
// missing key throws. The three capabilities may be missing or null, and both read as unset.
ProviderRemoteConfig ProviderRemoteConfig::fromJSON(const Json& j) {
  json::ObjectReader r(j);
  return {r.required<std::string>("displayName"),
          r.required<ProviderOperationalStatus>("status"),
          r.optional<CapabilityRemoteConfig>("transcription"),
          r.optional<CapabilityRemoteConfig>("translation"),
          r.optional<CapabilityRemoteConfig>("powerMode"),
          r.required<std::map<std::string, PricingRemoteConfig>>("pricing"),
          r.optional<std::string>("freeCredits"),
          r.optional<std::string>("apiKeyUrl"),
          r.optional<std::string>("notes")};
}

Json RemoteProviderConfig::toJSON() const {
  return json::ObjectWriter()
      .set("version", version)
      .set("lastUpdated", platform::formatISO8601(lastUpdated))
      .set("schemaVersion", schemaVersion)
      .set("providers", providers)
      .take();
}

RemoteProviderConfig RemoteProviderConfig::fromJSON(const Json& j) {
  json::ObjectReader r(j);
  RemoteProviderConfig c;
  c.version = r.required<std::string>("version");
  // Read as text first, so a number fails here as a wrong type, while text in the wrong form, such
  // as 2026-11-01T00:00:00.5Z, fails at the check below.
  auto text = r.required<std::string>("lastUpdated");
  auto date = platform::parseISO8601(text);
  if (!date) throw json::DecodingError("lastUpdated", "not an ISO-8601 date: \"" + text + "\"");
  c.lastUpdated = *date;
  c.schemaVersion = r.required<long long>("schemaVersion");
  c.providers = r.required<std::map<std::string, ProviderRemoteConfig>>("providers");
  return c;
}

std::string RemoteProviderConfig::encoded() const { return json::dumpJSON(toJSON()); }

RemoteProviderConfig RemoteProviderConfig::decode(std::string_view text) { return fromJSON(json::parseJSON(text)); }

}  // namespace orvale
