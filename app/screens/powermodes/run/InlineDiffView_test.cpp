/*
 * Checks the diff at two levels. The first test flattens the elements into marked strings, which
 * leaves out their random ids and makes order and type easy to compare. The second draws the view
 * in a test host and reads the colours, fonts and spacing back from the nodes.
 */
#include "app/screens/powermodes/run/InlineDiffView.h"

#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

using namespace orvale;

namespace {

// "=a" unchanged, "+a" added, "-a" removed.
std::vector<std::string> outline(std::string_view oldText, std::string_view newText) {
  std::vector<std::string> out;
  for (const auto& e : computeLineDiff(oldText, newText))
    out.push_back((e.type == DiffType::unchanged ? "=" : e.type == DiffType::added ? "+" : "-") + e.line);
  return out;
}

using Lines = std::vector<std::string>;

}  // namespace

// The cases fix the order of the rules as well as the result. From "x, y" to "y, x" both
// look-aheads would match; the deletion is tried first, so the outcome is -x, =y, +x and not +y,
// =x, -y.
TEST(LineDiff, OneLookAheadPassInItsOrder) {
  const std::vector<std::tuple<std::string, std::string, Lines>> cases = {
      {"a\nb", "a\nb", {"=a", "=b"}},
      {"a\nb", "a\nx\nb", {"=a", "+x", "=b"}},
      {"a\nx\nb", "a\nb", {"=a", "-x", "=b"}},
      {"a\nx\nc", "a\ny\nc", {"=a", "-x", "+y", "=c"}},
      {"a\nb", "a\nx\ny\nb", {"=a", "-b", "+x", "+y", "+b"}},
      {"x\ny", "y\nx", {"-x", "=y", "+x"}},
      {"", "x", {"-", "+x"}},
      {"a\n", "a", {"=a", "-"}},
      {"a\n\nb", "a\n\nc", {"=a", "=", "-b", "+c"}},
      {"caf\u00e9", "cafe\u0301", {"=caf\u00e9"}},  // canonically equal lines are one line
      {" a", "a", {"- a", "+a"}},                     // lines are not trimmed
      {"🎉\nb", "🎉\nb\nc", {"=🎉", "=b", "+c"}},
  };
  for (const auto& [oldText, newText, want] : cases) EXPECT_EQ(outline(oldText, newText), want) << oldText << " → " << newText;
}

// This pair of texts gives four rows, one of each kind: plain "a", the blank gap, removed "x" and
// added "y". That makes the gap child 1.
TEST(LineDiff, RowsDrawMarkersGroundsAndStrikethrough) {
  ui::TestHost host(InlineDiffView{"a\n\nx", "a\n\ny"});
  auto minus = host.get(ui::byText("-"));
  EXPECT_EQ(minus.font(), ui::Font::body().designed("monospaced"));
  EXPECT_EQ(minus.color(ui::prop::foreground), ui::Color::named("red"));
  auto removed = host.get(ui::byText("x"));
  EXPECT_EQ(removed.color(ui::prop::strikethrough), ui::Color::secondary());
  EXPECT_EQ(removed.color(ui::prop::foreground), ui::Color::secondary());
  auto plus = host.get(ui::byText("+"));
  EXPECT_EQ(plus.color(ui::prop::foreground), ui::Color::named("green"));
  EXPECT_FALSE(host.get(ui::byText("y")).has(ui::prop::strikethrough));
  auto stack = host.get(ui::byKind(ui::NodeKind::VStack));
  EXPECT_EQ(stack.number(ui::prop::spacing), 4);
  EXPECT_EQ(stack.children()[1].number(ui::prop::height), 8);  // a blank unchanged line
  // An empty added or removed line draws nothing.
  ui::TestHost empty(InlineDiffView{"", "x"});
  // The empty old text still counts as one line, so it pairs with "x" as a replacement: two
  // children, the first drawn as nothing.
  auto rows = empty.get(ui::byKind(ui::NodeKind::VStack)).children();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].kind(), ui::NodeKind::Empty);
  EXPECT_FALSE(empty.exists(ui::byText("-")));
}
