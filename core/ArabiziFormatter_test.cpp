/*
 * Checks the Arabic-to-Latin conversion and the test for Arabic script against literal UTF-8
 * strings. One table of input and output pairs drives the static method and the free function
 * together, so the two must agree. The second test probes the edges of the code blocks that count
 * as Arabic.
 */
#include "core/ArabiziFormatter.h"

#include <gtest/gtest.h>

using namespace orvale;

TEST(ArabiziFormatter, ConvertsArabicScript) {
  struct Case {
    std::string in, out;
  };
  // Plain Latin text, digits and emoji come back unchanged, and empty input gives an empty string.
  const Case cases[] = {
      {"Hello 123 \U0001F600", "Hello 123 \U0001F600"},
      {"", ""},
      {"\u0627\u0644\u0644\u0647", "allah"},                        // not a-l-l-h
      {"\u0644\u0644\u0647", "lillah"},
      {"\u0645\u0631\u062D\u0628\u0627", "mr7ba"},                  // marhaba
      {"\u0623\u0646\u0627 \u0625\u0646 \u0622\u0645", "2ana 2en 2am"},  // hamza forms before bare alef
      {"\u0636\u063A\u0638", "9'3'6'"},
      {"\u0661\u0662\u0663\u0660\u0669", "12309"},
      {"\u061F\u060C\u061B", "?,;"},
      // Marks between letters and a stretching tatweel disappear.
      {"\u0643\u064E\u062A\u064E\u0628\u064E", "ktb"},
      {"\u0645\u062D\u0640\u0640\u0645\u062F", "m7md"},
      {"\u0634\u062F\u0651", "shd"},
      // Letters and signs outside the table stay in Arabic script.
      {"\u067E\u0686\u06A9\u06CC\u0671", "\u067E\u0686\u06A9\u06CC\u0671"},
      {"\u06F0\u06F9", "\u06F0\u06F9"},
      {"\u0628\u06D4 \u066A", "b\u06D4 \u066A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ArabiziFormatter::toArabizi(c.in), c.out) << c.in;
    EXPECT_EQ(arabizi(c.in), c.out) << c.in;
  }
}

TEST(ArabiziFormatter, ContainsArabicChecksBothBlocks) {
  EXPECT_FALSE(ArabiziFormatter::containsArabic(""));
  EXPECT_FALSE(ArabiziFormatter::containsArabic("Hello 123 \U0001F600"));
  EXPECT_TRUE(ArabiziFormatter::containsArabic("abc \u0645"));
  EXPECT_TRUE(ArabiziFormatter::containsArabic("x\u0750"));
  EXPECT_TRUE(ArabiziFormatter::containsArabic("\u077F"));
  // U+0750 to U+077F is the Arabic Supplement block; U+08A0 lies beyond it and does not count.
  EXPECT_FALSE(ArabiziFormatter::containsArabic("x\u08A0"));
  // Conversion does not guarantee Latin-only output.
  EXPECT_TRUE(containsArabic(ArabiziFormatter::toArabizi("\u067E")));  // what stays is still Arabic
}
