/*
 * Tests the question view alone in a test host, with lambdas that collect its answers and no
 * orchestrator behind it. It covers the symbol picked from an option's title, the three ways to
 * answer and what disappears when free answers are off. The haptic recorder has to exist before
 * the taps it is meant to count.
 */
#include "app/screens/powermodes/run/PowerModeQuestionView.h"
#include "app/screens/powermodes/run/QuestionOptionButton.h"

#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

using namespace orvale;
using ui::byId;
using ui::bySymbol;
using ui::byText;

namespace {

PowerModeQuestion periodQuestion(bool freeform) {
  PowerModeQuestion q;
  q.questionText = "Which period?";
  q.allowFreeform = freeform;
  // The first option has a value that differs from its title, so a test can tell which of the two
  // is sent. The second has a title only.
  q.options = {PowerModeQuestionOption::make(platform::UUID::random(), "Last week", "Seven days", "week"),
               PowerModeQuestionOption::make(platform::UUID::random(), "All time")};
  return q;
}

}  // namespace

TEST(QuestionOptionSymbol, FirstSubstringTestInItsOrder) {
  // The order shows in titles that could match twice: "today and this week" contains "week" but
  // gets the clock. "THIS MONTH" shows that case is ignored, and "Weekend" that a match inside a
  // longer word counts.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Last 24 hours", "clock.fill"},       {"Last week", "calendar"},       {"Last month", "calendar.badge.clock"},
      {"All time", "infinity"},              {"every week", "calendar"},      {"today and this week", "clock.fill"},
      {"whatever", "infinity"},              {"THIS MONTH", "calendar.badge.clock"}, {"Weekend", "calendar"},
      {"Something else", "checkmark.circle.fill"},
  };
  for (const auto& [title, symbol] : cases) EXPECT_EQ(QuestionOptionButton::symbolFor(title), symbol) << title;
}

TEST(PowerModeQuestionView, OptionsSendTheirValueAndFreeformSendsAsTyped) {
  std::vector<std::string> answers;
  int voice = 0;
  ui::HapticRecorder haptics;
  ui::TestHost host(PowerModeQuestionView{periodQuestion(true), [&](const std::string& a) { answers.push_back(a); }, [&] { ++voice; }});
  EXPECT_TRUE(host.exists(byText("Seven days")));
  host.tap(byText("Last week"));
  EXPECT_EQ(answers, std::vector<std::string>{"week"});  // the value, never the title
  auto send = host.get(byId("sendAnswer"));
  EXPECT_FALSE(host.isEnabled(send));
  // Three spaces are the edge case for the send button: not empty, so it is enabled, though there
  // is nothing visible in the field.
  host.type(byId("customAnswer"), "   ");
  EXPECT_TRUE(host.isEnabled(host.get(byId("sendAnswer"))));
  host.submit(byId("customAnswer"));  // return sends nothing
  EXPECT_EQ(answers.size(), 1u);
  host.tap(byId("sendAnswer"));
  EXPECT_EQ(answers.back(), "   ");  // not trimmed
  EXPECT_EQ(host.get(byId("customAnswer")).string(ui::prop::value), "   ");  // not cleared
  host.tap(byText("Answer by Voice"));
  EXPECT_EQ(voice, 1);
  // The three events belong to the option, the send button and the voice button. The return key
  // adds none, as it triggers no action.
  EXPECT_EQ(haptics.events().size(), 3u);
  for (const auto& e : haptics.events()) EXPECT_EQ(e, (ui::HapticEvent{"impact", "medium", 1}));
}

TEST(PowerModeQuestionView, WithoutFreeformOnlyTheOptionsAnswer) {
  ui::TestHost host(PowerModeQuestionView{periodQuestion(false), [](const std::string&) {}, [] {}});
  EXPECT_FALSE(host.exists(byText("OR")));
  EXPECT_FALSE(host.exists(byId("customAnswer")));
  EXPECT_FALSE(host.exists(byText("Answer by Voice")));
  EXPECT_TRUE(host.exists(bySymbol("infinity")));
  // Pressed, the card shrinks with the quick spring.
  host.drag(byText("All time"), 0, 0, /*end=*/false);
  // Index 1 is "All time", the second option in the question's order. The node is fetched again
  // after the release because the host has rebuilt it by then.
  auto card = host.findAll(byId("questionOption"))[1];
  EXPECT_EQ(card.number(ui::prop::scale), QuestionOptionButton::kPressedScale);
  host.drag(byText("All time"), 0, 0, /*end=*/true);
  EXPECT_EQ(host.findAll(byId("questionOption"))[1].number(ui::prop::scale), 1.0);
}
