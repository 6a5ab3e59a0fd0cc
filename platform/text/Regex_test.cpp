/*
 * Checks a regular-expression wrapper, a literal caseless replacement and sentence splitting with
 * small inputs and exact expected results. Matches are reported as byte offsets: the first test
 * cuts them out of the text and passes the end of one match as the start of the next search. The
 * tests share no state.
 */
#include "platform/text/Regex.h"
#include "platform/text/Text.h"

#include <gtest/gtest.h>

using namespace orvale::platform;

TEST(Regex, FindsWithGroupsInByteOffsetsAndHonoursOptions) {
  Regex entity("&#(x?)([0-9a-f]+);", Regex::caseInsensitive);
  // The é takes more than one byte in UTF-8, so the substr checks would cut wrongly if find
  // counted characters.
  const std::string text = "é &#X41; &#65;";
  auto m = entity.find(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(text.substr(m->begin, m->end - m->begin), "&#X41;");
  ASSERT_EQ(m->groups.size(), 2u);
  EXPECT_EQ(text.substr(m->groups[1]->begin, m->groups[1]->end - m->groups[1]->begin), "41");
  auto next = entity.find(text, m->end);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->groups[0]->begin, next->groups[0]->end);  // an empty group still took part
  EXPECT_FALSE(entity.find(text, next->end));

  EXPECT_EQ(Regex("<b>.*</b>", Regex::dotAll).replaceAll("a<b>x\ny</b>c", ""), "ac");
  EXPECT_EQ(Regex("<b>.*</b>").replaceAll("a<b>x\ny</b>c", ""), "a<b>x\ny</b>c");
  EXPECT_EQ(Regex("(\\w+)@").replaceAll("me@ you@", "[$1]"), "[me] [you]");
  EXPECT_TRUE(Regex("^\\d+\\.").matchesAtStart("12. item"));
  EXPECT_TRUE(Regex("^\\d+\\.").matchesAtStart("١٢. item"));  // ICU's digits are Unicode digits
  EXPECT_FALSE(Regex("^\\d+\\.").matchesAtStart(" 12. item"));
  EXPECT_THROW(Regex("(unclosed"), RegexError);
}

TEST(Regex, LiteralReplacementIgnoresCaseAndQuotesNothing) {
  EXPECT_EQ(replaceIgnoringCase("a &AMP; b &amp; c", "&amp;", "&"), "a & b & c");
  // Replaced text is not searched again: "&amp;lt;" becomes "&lt;" in one pass.
  EXPECT_EQ(replaceIgnoringCase("&amp;lt;", "&amp;", "&"), "&lt;");
  // As a regular expression the dot would match all three characters; here just the middle one is
  // replaced.
  EXPECT_EQ(replaceIgnoringCase("x.y", ".", "$1\\"), "x$1\\y");
  EXPECT_EQ(replaceIgnoringCase("abc", "", "z"), "abc");
}

TEST(TextSentences, SplitsByUnicodeSentenceRulesIntoPiecesCoveringTheText) {
  const std::string s = "Hello there. How are you?  Fine!\nNext line";
  auto parts = text::sentences(s);
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0], "Hello there. ");
  EXPECT_EQ(parts[1], "How are you?  ");
  EXPECT_EQ(parts[2], "Fine!\n");
  EXPECT_EQ(parts[3], "Next line");
  EXPECT_TRUE(text::sentences("").empty());
  EXPECT_EQ(text::sentences("Zdanie pierwsze. Drugie zdanie.").size(), 2u);
}
