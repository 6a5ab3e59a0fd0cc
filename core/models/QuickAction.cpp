/*
 * Supplies the fixed texts of each action kind and builds, stores and hashes the action records.
 * The texts come from one table, which the free functions read and which also fills in labels and
 * prompts left out at creation. The factories for the standard kinds all pass through `make`,
 * while custom actions and records read from JSON are built directly and keep exactly what they
 * are given.
 */
#include "core/models/QuickAction.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

namespace {
// The views point at string literals, which live as long as the program, so callers may keep what
// the accessors return.
struct QuickActionInfo {
  std::string_view displayName, description, icon, color, defaultPrompt;
};

// Rows are found by the enumerator's numeric value, so they must stay in declaration order:
// negative is 2 and picks "Decline Politely". A new kind needs its row at the same position, since
// the index is not checked.
const QuickActionInfo& info(QuickActionType type) {
  static const QuickActionInfo table[] = {
      {"Positive Response", "Generate an enthusiastic, agreeable reply", "hand.thumbsup.fill", "green",
       "Generate an enthusiastic and agreeable response that acknowledges the message positively."},
      {"Neutral Response", "Generate a balanced, informational reply", "hand.raised.fill", "orange",
       "Generate a balanced, informational response that is neither overly positive nor negative."},
      {"Decline Politely", "Generate a polite decline or disagreement", "hand.thumbsdown.fill", "red",
       "Generate a polite but firm response that declines or expresses disagreement respectfully."},
      {"Summarize", "Summarize the screen content concisely", "text.alignleft", "blue",
       "Summarize the key points of this content in 1-2 concise sentences."},
      {"Custom", "Custom prompt for specific responses", "sparkles", "purple", ""},
  };
  return table[static_cast<std::size_t>(type)];
}

// Passing no prompt lets `make` copy the kind's default text into the record, so later changes to
// the table do not alter actions already stored.
QuickAction standard(QuickActionType type, std::int64_t order, std::optional<std::string> label) {
  return QuickAction::make(UUID::random(), type, true, std::move(label), std::nullopt, order);
}
}  // namespace

std::string_view displayName(QuickActionType type) { return info(type).displayName; }
std::string_view description(QuickActionType type) { return info(type).description; }
std::string_view icon(QuickActionType type) { return info(type).icon; }
std::string_view color(QuickActionType type) { return info(type).color; }
std::string_view defaultPrompt(QuickActionType type) { return info(type).defaultPrompt; }

QuickAction QuickAction::make(UUID id, QuickActionType type, bool isEnabled, std::optional<std::string> label,
                              std::optional<std::string> prompt, std::int64_t order) {
  // The test is on whether a value was given, not on whether it has text, so an empty string is
  // moved in unchanged and only nullopt takes the table's text.
  return QuickAction{id,
                     type,
                     isEnabled,
                     label ? std::move(*label) : std::string(displayName(type)),
                     prompt ? std::move(*prompt) : std::string(defaultPrompt(type)),
                     order};
}

QuickAction QuickAction::positive(std::int64_t order, std::optional<std::string> label) {
  return standard(QuickActionType::positive, order, std::move(label));
}
QuickAction QuickAction::neutral(std::int64_t order, std::optional<std::string> label) {
  return standard(QuickActionType::neutral, order, std::move(label));
}
QuickAction QuickAction::negative(std::int64_t order, std::optional<std::string> label) {
  return standard(QuickActionType::negative, order, std::move(label));
}
QuickAction QuickAction::summarize(std::int64_t order, std::optional<std::string> label) {
  return standard(QuickActionType::summarize, order, std::move(label));
}
// Skips `make` because both texts are mandatory here. An empty prompt stays empty.
QuickAction QuickAction::custom(std::int64_t order, std::string label, std::string prompt) {
  return QuickAction{UUID::random(), QuickActionType::custom, true, std::move(label), std::move(prompt), order};
}

std::vector<QuickAction> QuickAction::defaultActions() {
  // The order numbers match the positions in the list, 0 to 2.
  return {positive(0), neutral(1), negative(2)};
}

// For a custom action the fallback is itself empty, so callers can still receive an empty string.
std::string QuickAction::effectivePrompt() const {
  return prompt.empty() ? std::string(defaultPrompt(type)) : prompt;
}

Json QuickAction::toJSON() const {
  return platform::json::ObjectWriter()
      .set("id", id)
      .set("type", type)
      .set("isEnabled", isEnabled)
      .set("label", label)
      .set("prompt", prompt)
      .set("order", order)
      .take();
}

QuickAction QuickAction::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  // Every field is required, with no fallback to the member initialisers or the kind's texts.
  // Braced initialisers run left to right, so with several bad keys the first one in this order is
  // reported.
  return QuickAction{r.required<UUID>("id"),           r.required<QuickActionType>("type"),
                     r.required<bool>("isEnabled"),    r.required<std::string>("label"),
                     r.required<std::string>("prompt"), r.required<std::int64_t>("order")};
}

}  // namespace orvale

std::size_t std::hash<orvale::QuickAction>::operator()(const orvale::QuickAction& a) const noexcept {
  std::size_t h = std::hash<orvale::platform::UUID>{}(a.id);
  // Each step also folds in shifted copies of the running value, so label and prompt swapped
  // between two actions are not mixed alike. All six compared fields take part, and equal actions
  // hash equally.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::string_view>{}(orvale::platform::rawValue(a.type)));
  mix(std::hash<bool>{}(a.isEnabled));
  mix(std::hash<std::string>{}(a.label));
  mix(std::hash<std::string>{}(a.prompt));
  mix(std::hash<std::int64_t>{}(a.order));
  return h;
}
