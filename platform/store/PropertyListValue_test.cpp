/*
 * Checks that every property-list kind survives a round trip through the text form and that
 * malformed text yields no value. everyKind() supplies labelled samples, including edge cases such
 * as empty containers and invalid UTF-8, and the first test compares each with its decoded copy.
 * The remaining tests cover NaN, damaged or too deeply nested text, unsigned overflow and string
 * arrays.
 */
#include "platform/store/PropertyListValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvale::platform;
using Array = PropertyListValue::Array;
using Dictionary = PropertyListValue::Dictionary;

namespace {
// The fraction .25 is exact in binary, so the seconds carry no rounding of their own into the
// equality check.
Date sampleDate() { return dateFromSecondsSinceReferenceDate(800'000'000.25); }

// The literal "a\xff\xfe" "b" is split because a hex escape takes every hex digit that follows,
// and b is one. The embedded NUL sample passes its length, 3, since a plain literal would stop at
// the NUL.
std::vector<std::pair<std::string, PropertyListValue>> everyKind() {
  return {
      {"true", true},
      {"false", false},
      {"zero", 0},
      {"int64 max", std::numeric_limits<std::int64_t>::max()},
      {"int64 min", std::numeric_limits<std::int64_t>::min()},
      {"one point zero", 1.0},
      {"real", -2.5e-300},
      {"infinity", std::numeric_limits<double>::infinity()},
      {"string", "héllo \"quoted\" \n"},
      {"empty string", ""},
      {"invalid UTF-8 string", std::string("a\xff\xfe" "b")},
      {"embedded NUL", std::string("a\0b", 3)},
      {"data", Bytes{0, 1, 2, 255}},
      {"empty data", Bytes{}},
      {"date", sampleDate()},
      {"empty array", Array{}},
      {"empty dictionary", Dictionary{}},
      {"nested", Dictionary{{"list", Array{1, "1", 1.0, true, Bytes{1}, sampleDate(), Array{Dictionary{{"deep", "x"}}}}},
                            {"", Dictionary{}}}},
  };
}
}  // namespace

TEST(PropertyListValue, SerializedFormKeepsEveryKindApart) {
  for (const auto& [label, value] : everyKind()) {
    auto back = PropertyListValue::deserialize(value.serialized());
    ASSERT_TRUE(back.has_value()) << label;
    EXPECT_EQ(*back, value) << label << ": " << value.serialized();
    EXPECT_EQ(back->type(), value.type()) << label;
  }
  // The pairs a looser encoding would merge.
  EXPECT_NE(PropertyListValue(1), PropertyListValue(true));
  EXPECT_NE(PropertyListValue(1), PropertyListValue(1.0));
  // "AAE=" is the base64 of the bytes 0 and 1, so both values encode to the same body and only the
  // tags "s" and "d" tell them apart.
  EXPECT_NE(PropertyListValue("AAE="), PropertyListValue(Bytes{0, 1}));
  EXPECT_EQ(PropertyListValue::deserialize(PropertyListValue(1.0).serialized())->type(), PropertyListType::real);
  EXPECT_EQ(PropertyListValue::deserialize(PropertyListValue(true).serialized())->type(), PropertyListType::boolean);
}

// NaN compares unequal to itself, so it cannot sit in everyKind(), whose samples are checked with
// ==.
TEST(PropertyListValue, NotANumberSurvivesTheSerializedForm) {
  auto back = PropertyListValue::deserialize(PropertyListValue(std::nan("")).serialized());
  ASSERT_TRUE(back && back->isReal());
  EXPECT_TRUE(std::isnan(*back->asReal()));
}

TEST(PropertyListValue, DamagedTextIsNotAValue) {
  for (const char* text : {"", "not json", "1", "\"s\"", "{}", R"({"i":1,"s":"x"})", R"({"i":"1"})", R"({"i":1.5})",
                           R"({"i":9223372036854775808})", R"({"b":1})", R"({"d":"not base64!"})", R"({"t":"nan"})",
                           R"({"r":"seven"})", R"({"a":[1]})", R"({"a":[{"i":1},{"q":2}]})", R"({"m":{"k":3}})",
                           R"({"z":0})"})
    EXPECT_FALSE(PropertyListValue::deserialize(text).has_value()) << text;

  // Builds 5,000 nested arrays around one boolean, well-formed JSON but far past the limit of 512,
  // so the refusal comes from decode() and not from the parser.
  std::string deep;
  for (int i = 0; i < 5'000; ++i) deep += R"({"a":[)";
  deep += R"({"b":true})";
  for (int i = 0; i < 5'000; ++i) deep += "]}";
  EXPECT_FALSE(PropertyListValue::deserialize(deep).has_value()) << "deep nesting is refused, not a stack overflow";
}

TEST(PropertyListValue, UnsignedIntegersBeyondTheSignedRangeAreRefused) {
  // 2^62 fits the signed range, so the unsigned and signed forms must store the same integer.
  EXPECT_EQ(PropertyListValue(std::uint64_t{1} << 62), PropertyListValue(std::int64_t{1} << 62));
  EXPECT_THROW((void)PropertyListValue(std::numeric_limits<std::uint64_t>::max()), std::out_of_range);
}

TEST(PropertyListValue, StringArrayOnlyForArraysOfStrings) {
  EXPECT_EQ(PropertyListValue(std::vector<std::string>{"a", "b"}).stringArray(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(PropertyListValue(Array{}).stringArray(), std::vector<std::string>{});
  EXPECT_FALSE(PropertyListValue(Array{"a", 1}).stringArray().has_value());
  EXPECT_FALSE(PropertyListValue("a").stringArray().has_value());
}
