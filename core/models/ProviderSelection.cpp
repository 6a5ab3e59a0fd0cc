/*
 * Implements the engine choice as a two-way variant, with names, icons and task support answered
 * by passing whichever value it holds to the matching catalogue function. A selection builds on
 * this by adding an optional model, and delegates to the type for its name, JSON and hash.
 * Locality has two meanings here: the variant case alone, and the wider question of whether the
 * engine runs on the device.
 */
#include "core/models/ProviderSelection.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

std::optional<AIProvider> ProviderType::cloudProvider() const {
  if (auto p = std::get_if<AIProvider>(&payload)) return *p;
  return std::nullopt;
}

std::optional<LocalModelType> ProviderType::localType() const {
  if (auto t = std::get_if<LocalModelType>(&payload)) return *t;
  return std::nullopt;
}

std::string_view ProviderType::displayName() const {
  return std::visit([](auto v) { return orvale::displayName(v); }, payload);
}

std::string_view ProviderType::shortName() const {
  if (auto p = cloudProvider()) return orvale::shortName(*p);
  // An empty cloudProvider() means the payload holds the other alternative, so the dereference has
  // a value.
  return orvale::displayName(*localType());
}

std::string_view ProviderType::icon() const {
  return std::visit([](auto v) { return orvale::icon(v); }, payload);
}

bool ProviderType::supports(ProviderUsageCategory category) const {
  return std::visit([category](auto v) { return supportedCategories(v).contains(category); }, payload);
}

Json ProviderType::toJSON() const {
  ObjectWriter w;
  if (auto p = cloudProvider())
    w.set("type", "cloud").set("cloudProvider", *p);
  else
    w.set("type", "local").set("localType", *localType());
  return w.take();
}

ProviderType ProviderType::fromJSON(const Json& j) {
  ObjectReader r(j);
  // Only the key belonging to the chosen case is read. "Cloud" with a capital takes the local path
  // and fails if localType is missing, even when cloudProvider is present.
  if (r.required<std::string>("type") == "cloud") return cloud(r.required<AIProvider>("cloudProvider"));
  return local(r.required<LocalModelType>("localType"));
}

std::string ProviderSelection::displayName() const {
  std::string out(providerType.displayName());
  // An engine with one model and no choice (the device's recogniser, "on-device") is named
  // alone: the model would only repeat it.
  if (auto p = providerType.cloudProvider(); model && p && isOnDeviceEngine(*p)) {
    // The model is dropped only if it equals the engine's sole model; any other stored name is
    // still shown. An empty model string is appended too, giving "OpenAI " with a trailing space.
    const auto models = availableSTTModels(*p);
    if (models.size() == 1 && models.front() == *model) return out;
  }
  if (model) out += " " + *model;
  return out;
}

Json ProviderSelection::toJSON() const {
  return ObjectWriter().set("providerType", providerType).set("model", model).take();
}

ProviderSelection ProviderSelection::fromJSON(const Json& j) {
  ObjectReader r(j);
  return ProviderSelection{r.required<ProviderType>("providerType"), r.optional<std::string>("model")};
}

bool ProviderSelection::runsOnDevice() const {
  if (isLocal()) return true;
  const auto p = providerType.cloudProvider();
  return p && isOnDeviceEngine(*p);
}

}  // namespace orvale

namespace {
// Mixing in shifted copies of the seed makes the result depend on the order of the calls, so both
// hashes must keep a fixed order.
void combine(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }
}  // namespace

std::size_t std::hash<orvale::ProviderType>::operator()(const orvale::ProviderType& t) const noexcept {
  std::size_t seed = 0;
  // The case index goes in as well as the raw value, so a provider and a local engine with the
  // same raw text would still be mixed differently.
  combine(seed, t.payload.index());
  combine(seed, std::visit([](auto v) { return std::hash<std::string_view>{}(orvale::platform::rawValue(v)); }, t.payload));
  return seed;
}

std::size_t std::hash<orvale::ProviderSelection>::operator()(const orvale::ProviderSelection& s) const noexcept {
  std::size_t seed = std::hash<orvale::ProviderType>{}(s.providerType);
  // Presence is mixed in separately: no model adds 0, an empty model adds 1 and then the hash of
  // "", in line with equality telling them apart.
  combine(seed, s.model ? 1 : 0);
  if (s.model) combine(seed, std::hash<std::string>{}(*s.model));
  return seed;
}
