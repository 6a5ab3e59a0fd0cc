/*
 * Checks the script scanner on a small sample, then holds the real table of node properties
 * against the bundled page scripts. The second test needs the scripts to be found in the bundle,
 * and stops at once if they are not.
 */
#include "tests/support/PageProperties.h"

#include "platform/ui/NodeProperties.h"

#include <gtest/gtest.h>

#include <map>

using orvale::testing::pageProperties;
using orvale::testing::pageReadsProperty;
using orvale::testing::propertiesReadBy;

TEST(PageProperties, FindsWhatThePageReads) {
  // The sample has one line or more for each spelling the scanner knows. The last line reads from
  // "other", which is no holder of properties, so "foreground" must stay out.
  const auto read = propertiesReadBy(R"js(
    if (p.italic) s.fontStyle = "italic";
    if ("lineSpacing" in p) s.lineHeight = `calc(1.3em + ${p.lineSpacing}px)`;
    const a = q.angle, t = nodeOf(el).p.tag, r = p["rowInset.top"], c = "cursor" in nodeOf(el).p, l = "lineLimit" in node.p;
    const styled = ["padding", "opacity"].some((key) => key in p);
    Object.keys(p).some((key) => key.startsWith("margin"));
    el.style.color = other.foreground;
  )js");
  EXPECT_EQ(read, (std::set<std::string>{"italic", "lineSpacing", "angle", "tag", "rowInset.top", "cursor", "lineLimit", "padding", "opacity", "margin*"}));
  for (const char* name : {"margin", "margin.top", "margin.", "italic"}) EXPECT_TRUE(pageReadsProperty(read, name)) << name;
  for (const char* name : {"foreground", "ital", "paddingTop"}) EXPECT_FALSE(pageReadsProperty(read, name)) << name;
}

TEST(PageProperties, TheTableNamesEachPropertyOnceAndSaysWhatThePageDoes) {
  const auto page = pageProperties();
  ASSERT_FALSE(page.empty()) << "the page's script was not found";
  std::map<std::string_view, int> seen;
  for (const auto& p : orvale::ui::kNodeProperties) {
    // The count is 1 at a name's first row and 2 at a repeat, which fails.
    EXPECT_EQ(++seen[p.name], 1) << "\"" << p.name << "\" is in the table twice";
    if (p.drawn())
      EXPECT_TRUE(pageReadsProperty(page, p.name)) << "the table says the page draws \"" << p.name << "\", and the page never reads it";
    else
      EXPECT_FALSE(pageReadsProperty(page, p.name)) << "the table says the page ignores \"" << p.name << "\" (" << p.ignored
                                                    << "), and the page reads it";
  }
  // A member of a family must resolve to the family's own entry.
  EXPECT_EQ(orvale::ui::nodeProperty("padding.top"), orvale::ui::nodeProperty("padding."));
  EXPECT_EQ(orvale::ui::nodeProperty("nothing"), nullptr);
}
