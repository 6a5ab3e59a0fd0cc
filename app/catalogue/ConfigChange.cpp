/*
 * Compares two editions of the provider catalogue and words the differences for display.
 * `detectChanges()` walks the configured providers, leaves languages and models to
 * `appendCapabilityChanges()` and compares prices through `comparablePrice()`. Each finding is a
 * ConfigChange around a variant, and its id, texts and category are worked out on demand by
 * visiting that variant.
 */
#include "app/catalogue/ConfigChange.h"

#include "core/models/CostBreakdown.h"

#include <cmath>

namespace orvale {

namespace {
// Joins several lambdas into one visitor: the using-declaration puts their call operators into one
// overload set, and std::visit picks by the alternative's type. An alternative without a matching
// lambda does not compile, so a new kind of change has to be handled in each visitor below.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Raw values go into ids and catalogue lookups, display names into texts the user reads.
std::string raw(AIProvider p) { return std::string(platform::rawValue(p)); }
std::string raw(Language l) { return std::string(platform::rawValue(l)); }
std::string name(AIProvider p) { return std::string(displayName(p)); }
std::string languageTitle(Language l) { return flag(l) + " " + std::string(displayName(l)); }
}  // namespace

std::string_view changeText(LanguageSupportLevel level) {
  switch (level) {
    case LanguageSupportLevel::excellent: return "Excellent";
    case LanguageSupportLevel::good: return "Good";
    case LanguageSupportLevel::limited: return "Limited";
    case LanguageSupportLevel::unsupported: return "Not Supported";
  }
  // Reached only by a value outside the four cases.
  return "Limited";
}

// The prefix keeps kinds apart, so a rise and a fall of the same model's price differ. Costs,
// tiers and the old status are left out: two successive rises for one model share an id. The
// capability is part of the language and model ids because the same model can be reported under
// more than one category.
std::string ConfigChange::id() const {
  return std::visit(
      Overloaded{
          [](const NewLanguage& c) { return "lang-" + raw(c.provider) + "-" + raw(c.language) + "-" + c.capability; },
          [](const LanguageQualityImproved& c) { return "quality-" + raw(c.provider) + "-" + raw(c.language) + "-" + c.capability; },
          [](const PricingIncrease& c) { return "price-up-" + raw(c.provider) + "-" + c.model; },
          [](const PricingDecrease& c) { return "price-down-" + raw(c.provider) + "-" + c.model; },
          [](const NewModel& c) { return "model-" + raw(c.provider) + "-" + c.model.id + "-" + c.capability; },
          [](const StatusChange& c) { return "status-" + raw(c.provider) + "-" + std::string(platform::rawValue(c.newStatus)); },
      },
      value_);
}

std::string ConfigChange::description() const {
  return std::visit(
      Overloaded{
          [](const NewLanguage& c) { return languageTitle(c.language) + " now supported"; },
          [](const LanguageQualityImproved& c) { return languageTitle(c.language) + " improved to " + std::string(changeText(c.newTier)); },
          [](const PricingIncrease& c) { return c.model + " price increased"; },
          [](const PricingDecrease& c) { return c.model + " price decreased"; },
          [](const NewModel& c) { return c.model.name + " now available"; },
          [](const StatusChange& c) { return "Status: " + std::string(displayText(c.newStatus)); },
      },
      value_);
}

// Costs shown here are the comparable prices stored in the change, so a per-second price appears
// as its cost per minute. A rise reads as provider, bullet, old cost, arrow, new cost.
std::string ConfigChange::detail() const {
  const std::string bullet = " \u2022 ";
  const std::string arrow = " \u2192 ";
  return std::visit(
      Overloaded{
          [&](const NewLanguage& c) { return name(c.provider) + " " + c.capability + bullet + std::string(changeText(c.quality)); },
          [&](const LanguageQualityImproved& c) {
            return name(c.provider) + " " + c.capability + bullet + std::string(changeText(c.oldTier)) + arrow +
                   std::string(changeText(c.newTier));
          },
          [&](const PricingIncrease& c) { return name(c.provider) + bullet + formattedCost(c.oldCost) + arrow + formattedCost(c.newCost); },
          [&](const PricingDecrease& c) { return name(c.provider) + bullet + formattedCost(c.oldCost) + arrow + formattedCost(c.newCost); },
          [&](const NewModel& c) { return name(c.provider) + " " + c.capability; },
          [&](const StatusChange& c) { return name(c.provider) + " \u2022 was " + std::string(displayText(c.oldStatus)); },
      },
      value_);
}

ConfigChangeCategory ConfigChange::category() const {
  return std::visit(Overloaded{
                        [](const NewLanguage&) { return ConfigChangeCategory::languages; },
                        [](const LanguageQualityImproved&) { return ConfigChangeCategory::languages; },
                        [](const PricingIncrease&) { return ConfigChangeCategory::pricing; },
                        [](const PricingDecrease&) { return ConfigChangeCategory::pricing; },
                        [](const NewModel&) { return ConfigChangeCategory::models; },
                        [](const StatusChange&) { return ConfigChangeCategory::status; },
                    },
                    value_);
}

// A flat cost with a unit wins over token prices. 0.0001 per second becomes 0.006, 0.0015 per 15
// seconds also 0.006, and 0.00003 per character 0.015. A cost without a unit is passed over and
// the token prices are tried.
double comparablePrice(const PricingRemoteConfig& p) {
  if (p.cost && p.unit) {
    if (*p.unit == "minute") return *p.cost;
    if (*p.unit == "second") return *p.cost * 60;
    if (*p.unit == "15seconds") return *p.cost * 4;
    if (*p.unit == "character") return *p.cost * 500;
    // An unknown unit leaves the cost as it is; two editions still compare well as long as both
    // use that unit.
    return *p.cost;
  }
  // With 3 per million input tokens and 15 per million output tokens: 0.0003 + 0.00225 = 0.00255.
  if (p.inputPerMToken && p.outputPerMToken)
    return *p.inputPerMToken * 100 / 1'000'000 + *p.outputPerMToken * 150 / 1'000'000;
  // Zero stands for "no comparable price"; `detectChanges()` makes no price comparison when the
  // old value is 0.
  return 0;
}

namespace {
// Formatting and power mode share one catalogue entry. The result refers into `p`, so it must not
// outlive the configuration.
const std::optional<CapabilityRemoteConfig>& capabilityFor(const ProviderRemoteConfig& p, ProviderUsageCategory c) {
  switch (c) {
    case ProviderUsageCategory::transcription: return p.transcription;
    case ProviderUsageCategory::translation: return p.translation;
    case ProviderUsageCategory::formatting:
    case ProviderUsageCategory::powerMode: return p.powerMode;
  }
  return p.powerMode;
}

// Appends to `out` and leaves earlier entries alone. Either side may be absent: without a new
// capability nothing is added, so a removed language or model is not reported.
void appendCapabilityChanges(AIProvider provider, const std::string& label, const std::optional<CapabilityRemoteConfig>& oldCap,
                             const std::optional<CapabilityRemoteConfig>& newCap, std::vector<ConfigChange>& out) {
  // New languages.
  if (newCap && newCap->languages) {
    static const std::map<std::string, std::string> kEmpty;
    // Without old languages the empty map stands in, and each language code this program knows
    // counts as new.
    const auto& oldMap = (oldCap && oldCap->languages) ? *oldCap->languages : kEmpty;
    for (const auto& [code, text] : *newCap->languages) {
      if (oldMap.contains(code)) continue;
      auto language = platform::fromRawValue<Language>(code);
      if (!language) continue;
      // An unknown level still announces the language, as limited. The comparison of levels below
      // skips such a text instead, because it has no tier to compare.
      auto level = platform::fromRawValue<LanguageSupportLevel>(text).value_or(LanguageSupportLevel::limited);
      out.emplace_back(ConfigChange::NewLanguage{provider, *language, label, level});
    }
  }
  // Improved languages.
  if (oldCap && oldCap->languages && newCap && newCap->languages) {
    for (const auto& [code, newText] : *newCap->languages) {
      auto old = oldCap->languages->find(code);
      // Not in the old edition, so already reported as new above.
      if (old == oldCap->languages->end()) continue;
      auto language = platform::fromRawValue<Language>(code);
      auto oldLevel = platform::fromRawValue<LanguageSupportLevel>(old->second);
      auto newLevel = platform::fromRawValue<LanguageSupportLevel>(newText);
      if (!language || !oldLevel || !newLevel) continue;
      // Strictly better only; an equal or lower level adds nothing.
      if (*newLevel > *oldLevel) out.emplace_back(ConfigChange::LanguageQualityImproved{provider, *language, label, *oldLevel, *newLevel});
    }
  }
  // New models.
  if (newCap && newCap->models) {
    // Stays empty when the old edition lacks the capability or its models, so every model is then
    // new. Models are matched by id: a changed name under the same id is no change.
    std::vector<std::string> oldIds;
    if (oldCap && oldCap->models)
      for (const auto& m : *oldCap->models) oldIds.push_back(m.id);
    for (const auto& m : *newCap->models)
      if (std::find(oldIds.begin(), oldIds.end(), m.id) == oldIds.end()) out.emplace_back(ConfigChange::NewModel{provider, m, label});
  }
}
}  // namespace

std::vector<ConfigChange> detectChanges(const std::optional<RemoteProviderConfig>& previous, const RemoteProviderConfig& current,
                                        const std::vector<AIProvider>& configuredProviders) {
  std::vector<ConfigChange> out;
  // With no earlier edition there is nothing to compare, so a first catalogue does not report its
  // whole content as new.
  if (!previous) return out;
  for (AIProvider provider : configuredProviders) {
    const std::string key(platform::rawValue(provider));
    auto o = previous->providers.find(key);
    auto n = current.providers.find(key);
    // A provider missing from either edition is skipped, so its arrival or removal gives no
    // entries.
    if (o == previous->providers.end() || n == current.providers.end()) continue;
    const auto& O = o->second;
    const auto& N = n->second;
    if (O.status != N.status) out.emplace_back(ConfigChange::StatusChange{provider, O.status, N.status});
    // Formatting and power mode read the same entry, so one new model there is reported twice,
    // under different labels and therefore different ids.
    for (ProviderUsageCategory c : platform::allCases<ProviderUsageCategory>())
      appendCapabilityChanges(provider, std::string(displayName(c)), capabilityFor(O, c), capabilityFor(N, c), out);
    for (const auto& [model, newPrice] : N.pricing) {
      // A model priced for the first time has no old price to compare with.
      auto old = O.pricing.find(model);
      if (old == O.pricing.end()) continue;
      double oldCost = comparablePrice(old->second);
      double newCost = comparablePrice(newPrice);
      // The first test also prevents a division by zero. Moves of up to 5% of the old price are
      // ignored: 0.0100 to 0.0104 is 4% and stays silent, 0.0100 to 0.0120 is 20% and is reported
      // as an increase.
      if (oldCost > 0 && std::abs(newCost - oldCost) / oldCost > 0.05) {
        if (newCost > oldCost)
          out.emplace_back(ConfigChange::PricingIncrease{provider, model, oldCost, newCost});
        else
          out.emplace_back(ConfigChange::PricingDecrease{provider, model, oldCost, newCost});
      }
    }
  }
  return out;
}

}  // namespace orvale
