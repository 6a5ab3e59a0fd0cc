/*
 * Checks the Markdown code at three levels. parseMarkdown() turns text into one element for each
 * line, parseInlineMarkdown() cuts a line into runs at its bold spans, and MarkdownView draws the
 * elements as a stack. The tables pair an input with its expected outcome, so a further case is
 * one more row. The last test renders a small document in a TestHost and looks at the nodes that
 * come out.
 */
#include "app/screens/powermodes/run/MarkdownView.h"

#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

using namespace orvale;

namespace {

struct BlockCase {
  std::string text;
  MarkdownType type;
  std::string payload;
  std::string marker = "";
};

// Puts each run that has a font of its own in brackets, so one string shows both where the text
// was split and which parts are bold: "Total: [42] items".
std::string runsText(const std::vector<ui::TextRun>& runs) {
  std::string s;
  for (const auto& r : runs) s += (r.font ? "[" + r.text + "]" : r.text);
  return s;
}

}  // namespace

TEST(MarkdownParse, EachLineTakesTheFirstRuleThatHolds) {
  // Spaces and tabs around a line go before the rules see it, so "# " becomes "#", has no space
  // after the hash and stays a paragraph. After a marker exactly one space is taken: "#  Title"
  // keeps the second one in its text.
  const std::vector<BlockCase> cases = {
      {"# Title", MarkdownType::h1, "Title"},
      {"#Title", MarkdownType::paragraph, "#Title"},
      {"#### Four", MarkdownType::paragraph, "#### Four"},
      {"   ## Indented", MarkdownType::h2, "Indented"},
      {"\t### Three\t", MarkdownType::h3, "Three"},
      {"* item", MarkdownType::bullet, "item"},
      {"- item", MarkdownType::bullet, "item"},
      {"*item*", MarkdownType::paragraph, "*item*"},
      {"12. Twelfth", MarkdownType::numbered, "Twelfth", "12."},
      {"1.5 million", MarkdownType::paragraph, "1.5 million"},
      {"3.Item", MarkdownType::paragraph, "3.Item"},
      {"#  Title", MarkdownType::h1, " Title"},
      {"1.  Item", MarkdownType::numbered, " Item", "1."},
      {"-", MarkdownType::paragraph, "-"},
      {"# ", MarkdownType::paragraph, "#"},
      {"1. ", MarkdownType::paragraph, "1."},
      {"   ", MarkdownType::spacer, ""},
      {"line\r", MarkdownType::paragraph, "line\r"},  // a carriage return is not white space here
      {"# Café 🎉", MarkdownType::h1, "Café 🎉"},
  };
  for (const auto& c : cases) {
    const auto elements = parseMarkdown(c.text);
    // Leaves the test when the count is wrong, since elements[0] below needs an element.
    ASSERT_EQ(elements.size(), 1u) << c.text;
    EXPECT_EQ(elements[0].type, c.type) << c.text;
    EXPECT_EQ(elements[0].text, c.payload) << c.text;
    EXPECT_EQ(elements[0].marker, c.marker) << c.text;
  }
}

TEST(MarkdownParse, SplitsAtLineFeedsOnlyKeepingEmptyLines) {
  auto kinds = [](std::string_view text) {
    std::vector<MarkdownType> out;
    for (const auto& e : parseMarkdown(text)) out.push_back(e.type);
    return out;
  };
  EXPECT_EQ(kinds("a\n\nb"), (std::vector{MarkdownType::paragraph, MarkdownType::spacer, MarkdownType::paragraph}));
  // Empty lines are not merged: a, empty, empty, b make four elements.
  EXPECT_EQ(kinds("a\n\n\nb").size(), 4u);
  EXPECT_EQ(kinds("a\n").back(), MarkdownType::spacer);  // a trailing line feed ends with a spacer
  EXPECT_EQ(kinds(""), std::vector{MarkdownType::spacer});
  const auto a = parseMarkdown("x\ny"), b = parseMarkdown("x\ny");
  EXPECT_NE(a[0].id, a[1].id);
  EXPECT_NE(a[0].id, b[0].id);  // every parse makes new identities
}

TEST(MarkdownInline, BoldSpansLoseTheirAsterisks) {
  // Asterisks go only when two pairs enclose some text; an unclosed pair and an empty "****" stay
  // as typed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Total: **42** items", "Total: [42] items"},
      {"**unclosed", "**unclosed"},
      {"****", "****"},
      {"**a** and **a**", "[a] and [a]"},
      {"**Summary**", "[Summary]"},
      {"*single* _under_ `code`", "*single* _under_ `code`"},
      {"**é** then **🎉👍**", "[é] then [🎉👍]"},
      {"**e\u0301**x", "[e\u0301]x"},
      {"a **b** c **d**", "a [b] c [d]"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(runsText(parseInlineMarkdown(in)), want) << in;
  const auto runs = parseInlineMarkdown("Total: **42** items");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].font, ui::Font::body().weighted("bold"));
  EXPECT_FALSE(runs[0].font);
}

TEST(MarkdownView, DrawsHeadingsListsAndBoldRuns) {
  ui::TestHost host(MarkdownView{"# **Summary**\n- point\n12. Twelfth\n\nTotal: **42** items"});
  auto heading = host.get(ui::byText("Summary"));
  EXPECT_EQ(heading.font(), ui::Font::title2().weighted("bold"));
  // The bold run's own font (body size) beats the heading's.
  ASSERT_EQ(ui::textRuns(heading).size(), 1u);
  EXPECT_EQ(ui::textRuns(heading)[0].font, ui::Font::body().weighted("bold"));
  EXPECT_TRUE(host.exists(ui::byText("•")));
  auto marker = host.get(ui::byText("12."));
  EXPECT_EQ(marker.number(ui::prop::width), 20);
  EXPECT_EQ(marker.string(ui::prop::frameAlignment), "trailing");
  EXPECT_TRUE(host.exists(ui::byText("Total: 42 items")));
  auto stack = host.get(ui::byKind(ui::NodeKind::VStack));
  EXPECT_EQ(stack.number(ui::prop::spacing), 12);
  // Five lines make five children, the empty fourth line among them, which is why index 3 below is
  // the spacer.
  EXPECT_EQ(stack.children().size(), 5u);
  EXPECT_EQ(stack.children()[3].number(ui::prop::height), 8);  // the spacer
}
