/*
 * Pins the order of the modes, their raw values and the exact prompt lengths, so that an
 * accidental edit to any of these shows up.
 */
#include "core/models/FormattingMode.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;

TEST(FormattingMode, CasesRawValuesAndPrompts) {
  using M = FormattingMode;
  EXPECT_EQ(allCases<M>(), (std::vector<M>{M::raw, M::email, M::formal, M::casual}));
  EXPECT_EQ(decode<M>(Json("email")), M::email);
  // Raw values are case-sensitive: the display name "Email" is no raw value, and decoding it
  // throws.
  EXPECT_FALSE(fromRawValue<M>("Email"));
  EXPECT_THROW(decodeJSONText<M>(R"("Email")"), DecodingError);

  EXPECT_TRUE(prompt(M::raw).empty());
  // Sizes count the line breaks: the formal prompt is 49 + 1 + 57 = 107.
  EXPECT_EQ(prompt(M::email).size(), 145u);
  EXPECT_EQ(prompt(M::formal).size(), 107u);
  EXPECT_EQ(prompt(M::casual).size(), 104u);
  EXPECT_EQ(prompt(M::formal),
            "Rewrite this text in a formal, professional tone.\nUse proper business language. Fix any grammatical errors.");
  EXPECT_EQ(displayName(M::casual), "Casual");
  EXPECT_EQ(icon(M::casual), "face.smiling.fill");
  EXPECT_EQ(icon(M::raw), "text.alignleft");
}
