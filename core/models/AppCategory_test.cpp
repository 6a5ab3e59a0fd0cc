/*
 * Checks every app category against one table of raw value, name, symbol and colour. The table is
 * in declaration order, so it also catches a category that was moved, or a display row that
 * slipped out of step with the enum.
 */
#include "core/models/AppCategory.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;

TEST(AppCategory, CasesWithTheirDisplayData) {
  struct Case {
    AppCategory c;
    const char* raw;
    const char* name;
    const char* icon;
    NamedColor color;
  };
  const Case cases[] = {
      {AppCategory::messaging, "messaging", "Messaging", "message.fill", NamedColor::green},
      {AppCategory::email, "email", "Email", "envelope.fill", NamedColor::blue},
      {AppCategory::social, "social", "Social Media", "person.2.fill", NamedColor::purple},
      {AppCategory::work, "work", "Work & Productivity", "briefcase.fill", NamedColor::orange},
      {AppCategory::personal, "personal", "Personal", "heart.fill", NamedColor::pink},
      {AppCategory::browser, "browser", "Browser", "globe", NamedColor::cyan},
      {AppCategory::notes, "notes", "Notes & Writing", "note.text", NamedColor::yellow},
      {AppCategory::finance, "finance", "Finance", "creditcard.fill", NamedColor::mint},
      {AppCategory::dating, "dating", "Dating", "heart.circle.fill", NamedColor::red},
      {AppCategory::gaming, "gaming", "Gaming", "gamecontroller.fill", NamedColor::indigo},
      {AppCategory::other, "other", "Other", "square.grid.2x2.fill", NamedColor::gray},
  };
  auto all = allCases<AppCategory>();
  // Stops the test when the counts differ, since the loop below uses one index for both lists.
  ASSERT_EQ(all.size(), std::size(cases));
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(all[i], c.c);
    EXPECT_EQ(rawValue(c.c), c.raw);
    EXPECT_EQ(id(c.c), c.raw);
    EXPECT_EQ(displayName(c.c), c.name);
    EXPECT_EQ(icon(c.c), c.icon);
    EXPECT_EQ(color(c.c), c.color);
  }
  // Display names are not raw values: "Work & Productivity" is what users see, and only "work" is
  // read back. Capitals alone are enough to be refused, as "Work" and "Email" show.
  EXPECT_FALSE(fromRawValue<AppCategory>("Work & Productivity"));
  EXPECT_FALSE(fromRawValue<AppCategory>("Work"));
  EXPECT_THROW(decode<AppCategory>(Json("Email")), DecodingError);
}
