/*
 * Checks how a context's quick actions override the global list and how the settings survive JSON.
 * The central rule is that an absent list and an empty one differ, in comparison, in hash, in
 * stored form and in effect. The helpers build short actions and reduce result lists to their
 * labels, so that order can be compared at a glance.
 */
#include "core/models/SentencePredictionSettings.h"

#include "core/models/ModelTestSupport.h"

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;

namespace {
// Without a label the action is named after its order, so action(3) becomes "o3" and a sorted
// result can be read from the labels.
QuickAction action(std::int64_t order, bool enabled = true, std::string label = "") {
  auto a = QuickAction::custom(order, label.empty() ? "o" + std::to_string(order) : label, "p");
  a.isEnabled = enabled;
  return a;
}
std::vector<std::string> labels(const std::vector<QuickAction>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.label);
  return out;
}
}  // namespace

TEST(SentencePredictionSettings, AbsentAndEmptyListsDiffer) {
  SentencePredictionSettings none{true, std::nullopt};
  SentencePredictionSettings empty{true, std::vector<QuickAction>{}};
  EXPECT_NE(none, empty);
  // Both hashes start from the same `enabled` value and then mix in 0 or 1, so these two cannot
  // collide.
  EXPECT_NE(std::hash<SentencePredictionSettings>{}(none), std::hash<SentencePredictionSettings>{}(empty));
  EXPECT_EQ(none.toJSON(), parseJSON(R"({"enabled":true})"));
  EXPECT_EQ(empty.toJSON(), parseJSON(R"({"enabled":true,"quickActions":[]})"));
  EXPECT_EQ(decode<SentencePredictionSettings>(empty.toJSON()), empty);
  // A stored null reads as absent, though writing an absent list leaves the key out, as the check
  // of `none` above shows.
  EXPECT_EQ(decodeJSONText<SentencePredictionSettings>(R"({"enabled":false,"quickActions":null})"),
            (SentencePredictionSettings{false, std::nullopt}));
}

TEST(SentencePredictionSettings, ReadsAContextsListAndRejectsBadOnes) {
  // As a stored conversation context carries it.
  auto s = decodeJSONText<SentencePredictionSettings>(R"({"enabled":true,"quickActions":[
    {"id":"0E984725-C51C-4BF4-9960-E1C80E27ABA0","type":"summarize","isEnabled":true,"label":"TL;DR","prompt":"","order":0}]})");
  ASSERT_TRUE(s.quickActions);
  EXPECT_EQ((*s.quickActions)[0].type, QuickActionType::summarize);
  EXPECT_EQ(decode<SentencePredictionSettings>(s.toJSON()), s);
  // Each row pairs a document with the place of its fault: a missing key, a wrong type, and a list
  // element without an id.
  expectAllRejected<SentencePredictionSettings>({
      {R"({"quickActions":[]})", "enabled"},
      {R"({"enabled":"yes"})", "enabled"},
      {R"({"enabled":true,"quickActions":[{"type":"positive"}]})", "quickActions[0].id"},
  });
}

TEST(SentencePredictionSettings, EffectiveAndEnabledQuickActions) {
  const std::vector<QuickAction> global = {action(0, true, "global")};
  EXPECT_EQ(labels(SentencePredictionSettings{true, std::nullopt}.enabledQuickActions(global)),
            (std::vector<std::string>{"global"}));
  EXPECT_TRUE((SentencePredictionSettings{true, std::vector<QuickAction>{}}.effectiveQuickActions(global)).empty());
  // When the context's own actions are all disabled the result is empty; it does not fall back to
  // the global list.
  EXPECT_TRUE((SentencePredictionSettings{true, std::vector<QuickAction>{action(1, false)}}.enabledQuickActions(global)).empty());

  // Dropping the disabled action leaves orders 3, 1, 0, 2, 0. Sorting puts the two zeros first, in
  // the order they were listed, followed by 1, 2 and 3.
  SentencePredictionSettings own{true, std::vector<QuickAction>{action(3), action(1), action(0, true, "first zero"),
                                                                action(2), action(0, true, "second zero"), action(4, false)}};
  EXPECT_EQ(labels(own.enabledQuickActions(global)),
            (std::vector<std::string>{"first zero", "second zero", "o1", "o2", "o3"}));
  // Filtering and sorting worked on a copy, so the own list still has its six actions.
  EXPECT_EQ(own.effectiveQuickActions(global).size(), 6u) << "unchanged, disabled ones included";
}
