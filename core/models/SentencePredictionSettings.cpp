/*
 * Chooses between a context's own quick actions and the global list, filters and orders them for
 * use, and converts the settings to JSON, back from it, and to a hash.
 */
#include "core/models/SentencePredictionSettings.h"

#include "platform/json/JSONCoding.h"

#include <algorithm>

namespace orvale {

std::vector<QuickAction> SentencePredictionSettings::effectiveQuickActions(const std::vector<QuickAction>& global) const {
  return quickActions ? *quickActions : global;
}

std::vector<QuickAction> SentencePredictionSettings::enabledQuickActions(const std::vector<QuickAction>& global) const {
  std::vector<QuickAction> out;
  // The list is a copy that lives as long as the loop, so moving actions out of it leaves both the
  // settings and `global` untouched.
  for (auto& a : effectiveQuickActions(global))
    if (a.isEnabled) out.push_back(std::move(a));
  // A plain std::sort could swap actions of equal order.
  std::stable_sort(out.begin(), out.end(), [](const QuickAction& a, const QuickAction& b) { return a.order < b.order; });
  return out;
}

platform::json::Json SentencePredictionSettings::toJSON() const {
  return platform::json::ObjectWriter().set("enabled", enabled).set("quickActions", quickActions).take();
}

SentencePredictionSettings SentencePredictionSettings::fromJSON(const platform::json::Json& j) {
  platform::json::ObjectReader r(j);
  return SentencePredictionSettings{r.required<bool>("enabled"), r.optional<std::vector<QuickAction>>("quickActions")};
}

}  // namespace orvale

std::size_t std::hash<orvale::SentencePredictionSettings>::operator()(
    const orvale::SentencePredictionSettings& s) const noexcept {
  std::size_t h = std::hash<bool>{}(s.enabled);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  if (!s.quickActions) {
    mix(0);  // absent
  } else {
    // Adding 1 keeps an empty list (1) apart from an absent one (0), matching ==.
    mix(1 + s.quickActions->size());  // present, even when empty
    for (const auto& a : *s.quickActions) mix(std::hash<orvale::QuickAction>{}(a));
  }
  return h;
}
