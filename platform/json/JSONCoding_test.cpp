/*
 * Exercises the JSON coding kit end to end, mostly through Sample, a local record whose fields
 * cover required, optional, defaulted, enum, date, byte and list values. Text goes through
 * decodeJSONText into a record, back out through toJSON and once more through decode, and the two
 * records must be equal. The refusal tests are tables of inputs that check which field an error
 * names, or its reason, besides the fact that it was thrown. Later tests cover number and date
 * limits, clamped reads, refusal to write non-finite numbers, and the enum and Base64 helpers the
 * coding relies on. The tests share only constants, so they can run in any order.
 */
#include "platform/json/JSONCoding.h"

#include "platform/store/PropertyListValue.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvale::platform;
using namespace orvale::platform::json;

namespace {
enum class Quality { automatic, lowBandwidth };
// The raw values differ from the enumerator names on purpose: a reader that matched "lowBandwidth"
// instead of "low" would be caught.
ORVALE_RAW_ENUM(Quality, {Quality::automatic, "auto"}, {Quality::lowBandwidth, "low"})

enum class Duration { five, never };
// One case has the raw value 0, so zero in a list must read as a real case and not as an absent
// value.
ORVALE_RAW_ENUM_INT(Duration, {Duration::five, 300}, {Duration::never, 0})

struct Sample {
  UUID id;
  std::string name;
  Quality quality = Quality::automatic;
  // A missing key and a null both read as an empty optional, and an empty optional is written as
  // no key at all.
  std::optional<int> limit;
  Date created;
  Bytes blob;
  std::vector<Duration> durations;
  // Compares all seven fields, so the round trip below fails if any one of them is lost or
  // changed.
  bool operator==(const Sample&) const = default;

  Json toJSON() const {
    return ObjectWriter()
        .set("id", id)
        .set("name", name)
        .set("quality", quality)
        .set("limit", limit)
        .set("created", created)
        .set("blob", blob)
        .set("durations", durations)
        .take();
  }
  // The initialisers must stay in the order the members are declared. A braced list is evaluated
  // left to right, so when several fields are bad the first one here is the one reported. The
  // fallbacks given to value() cover a missing or null key only; a present value of the wrong kind
  // still throws.
  static Sample fromJSON(const Json& j) {
    ObjectReader r(j);
    return Sample{r.required<UUID>("id"),        r.required<std::string>("name"),   r.value("quality", Quality::automatic),
                  r.optional<int>("limit"),      r.required<Date>("created"),       r.value<Bytes>("blob", {}),
                  r.value<std::vector<Duration>>("durations", {})};
  }
};

// Leaves out "limit" and carries an unknown key, so one text covers both an absent optional and a
// key the record doesn't know.
const char* kSample = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","quality":"low",
  "created":100.5,"blob":"AAEC","durations":[300,0],"unknown":{"ignored":true}})";
}  // namespace

TEST(JSONCoding, ReadsAndWritesARecordByTheRules) {
  auto s = decodeJSONText<Sample>(kSample);
  EXPECT_EQ(s.id.uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(s.quality, Quality::lowBandwidth);
  EXPECT_FALSE(s.limit);
  EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(s.created), 100.5);
  EXPECT_EQ(s.blob, (Bytes{0, 1, 2}));
  EXPECT_EQ(s.durations, (std::vector<Duration>{Duration::five, Duration::never}));

  Json out = s.toJSON();
  // Asks with contains() because operator[] on a mutable json object would insert a null under a
  // missing key and change what is decoded below.
  EXPECT_FALSE(out.contains("limit")) << "absent optionals are left out";
  EXPECT_FALSE(out.contains("unknown"));
  EXPECT_EQ(out["quality"], "low");
  EXPECT_EQ(out["blob"], "AAEC");
  EXPECT_EQ(decode<Sample>(out), s);
}

TEST(JSONCoding, StrictReadingRejectsTheWholeRecord) {
  struct Case {
    const char* json;
    const char* path;
  };
  // Each text breaks exactly one field and leaves the others readable, so the path can only come
  // from that field. In [300,60] the 300 is a listed Duration and 60 is not, which gives the
  // zero-based "durations[1]".
  const Case cases[] = {
      {R"({"name":"n","created":1})", "id"},                                                      // missing required
      {R"({"id":null,"name":"n","created":1})", "id"},                                            // null required
      {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":5,"created":1})", "name"},          // wrong type
      {R"({"id":"nope","name":"n","created":1})", "id"},                                          // not a UUID
      {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","created":1,"quality":"Low"})", "quality"},  // raw values are case-sensitive
      {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","created":1,"limit":1.5})", "limit"},
      {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","created":"yesterday"})", "created"},
      {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","created":1,"durations":[300,60]})", "durations[1]"},
      {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","created":1,"blob":"***"})", "blob"},
  };
  for (const auto& c : cases) {
    try {
      decodeJSONText<Sample>(c.json);
      // Records a failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.path(), c.path) << c.json << " -> " << e.what();
    }
  }
}

TEST(JSONCoding, NullOptionalsReadAsAbsentAndIntegralNumbersAsIntegers) {
  auto s = decodeJSONText<Sample>(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","created":1,"limit":null,"quality":null})");
  EXPECT_FALSE(s.limit);
  EXPECT_EQ(s.quality, Quality::automatic);
  EXPECT_EQ(decode<int>(Json(3.0)), 3);
  // 300 is above 255 and must be refused; a plain cast would wrap it to 44.
  EXPECT_THROW(decode<std::uint8_t>(Json(300)), DecodingError);
  EXPECT_THROW(decode<bool>(Json(1)), DecodingError);
}

TEST(JSONCoding, LossyArrayKeepsTheReadableElements) {
  // Builds a list of good, broken and good records, so reading has to continue past the failure at
  // index 1.
  auto j = parseJSON(std::string("[") + kSample + R"(,{"name":"broken"},)" + kSample + "]");
  auto result = decodeArrayLossy<Sample>(j);
  EXPECT_EQ(result.elements.size(), 2u);
  // Stops the test here if the count is wrong, because the next lines index failures[0].
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].first, 1u);
  // The broken element lacks both "id" and "created"; "id" is read first, so it is the one named,
  // behind the element's index.
  EXPECT_EQ(result.failures[0].second.path(), "[1].id");
}

TEST(JSONCoding, TextParsingAndWritingNeverCorruptsOrCrashes) {
  EXPECT_THROW(parseJSON("{\"a\":"), DecodingError);
  EXPECT_FALSE(tryParseJSON("[1,"));
  EXPECT_THROW(parseJSON("\"\xff\""), DecodingError);  // invalid UTF-8
  // Writing is more forgiving than parsing: the bad byte comes out as the three bytes of U+FFFD
  // instead of an exception.
  EXPECT_EQ(dumpJSON(Json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
  Json obj = parseJSON(R"({"a":"x"})");
  ObjectReader r(obj);
  // lenient() gives the fallback even for a present value of the wrong type, where value() would
  // throw.
  EXPECT_EQ(r.lenient<int>("a", 4), 4);
}

// Stored numbers outside what a field's type holds are an error of that field, never a crash or
// a wrapped value: far dates (a millisecond timestamp read as seconds), floats beyond float,
// integers at 2^63, and numbers beyond double in the text itself.
TEST(JSONCoding, NumbersAndDatesOutOfRangeAreDecodingErrorsOfTheirField) {
  struct Case {
    const char* json;
    std::function<void(const Json&)> decodeField;
    bool accepted;
  };
  auto asDate = [](const Json& j) { decode<Date>(j); };
  auto asFloat = [](const Json& j) { decode<float>(j); };
  auto asInt64 = [](const Json& j) { decode<std::int64_t>(j); };
  auto asUInt64 = [](const Json& j) { decode<std::uint64_t>(j); };
  auto asInt = [](const Json& j) { decode<int>(j); };
  // Numbers with a point or an exponent arrive as doubles, and casting a double outside the
  // target's range is undefined, so the range has to be checked before the cast. INT64_MAX itself
  // has no exact double and rounds up to 2^63, so a comparison made in double must exclude that
  // upper end while still accepting -2^63.
  const Case cases[] = {
      {"800000000.5", asDate, true},
      {"8000000000", asDate, true},      // 2254
      {"1e10", asDate, false},           // 2317
      {"-1e10", asDate, false},
      {"1.7e12", asDate, false},         // milliseconds where seconds belong
      {"1e300", asDate, false},
      {"-1e300", asDate, false},
      {"3.4e38", asFloat, true},
      {"1e300", asFloat, false},
      {"-1e39", asFloat, false},
      {"-9.223372036854775808e18", asInt64, true},  // -2^63 is INT64_MIN exactly
      {"9.223372036854775808e18", asInt64, false},  // 2^63 is one above INT64_MAX
      {"9223372036854775807", asInt64, true},
      {"1.8446744073709552e19", asUInt64, false},   // 2^64
      {"2147483648.0", asInt, false},
      {"-2147483648.0", asInt, true},
  };
  for (const auto& c : cases) {
    // Parsed outside the expectations, so a text that fails to parse can't pass for a refused
    // field.
    const Json j = parseJSON(c.json);
    if (c.accepted) {
      EXPECT_NO_THROW(c.decodeField(j)) << c.json;
    } else {
      EXPECT_THROW(c.decodeField(j), DecodingError) << c.json;
    }
  }
  // The table only shows that nothing was thrown; this checks that the lowest value also arrives
  // intact.
  EXPECT_EQ(decode<std::int64_t>(parseJSON("-9.223372036854775808e18")), std::numeric_limits<std::int64_t>::min());

  // In a record the field's own rule applies: a required date refuses the record, a lossy
  // list drops the element.
  try {
    decodeJSONText<Sample>(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","created":1.7e12})");
    ADD_FAILURE() << "a far date was read";
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.path(), "created");
  }
  auto lossy = decodeArrayLossy<Sample>(parseJSON(std::string("[") + kSample +
                                                  R"(,{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","created":1e300}])"));
  EXPECT_EQ(lossy.elements.size(), 1u);
  EXPECT_EQ(lossy.failures.size(), 1u);

  // Numbers beyond double in the text are a decoding error of the text.
  for (const char* text : {"1e999", "[1, -1e999]", R"({"a":1e400})"}) {
    EXPECT_THROW(parseJSON(text), DecodingError) << text;
    EXPECT_FALSE(tryParseJSON(text)) << text;
  }

  // Dates stored outside records: property lists and ISO text.
  EXPECT_FALSE(PropertyListValue::deserialize(R"({"a":[{"t":1e10}]})"));
  EXPECT_TRUE(PropertyListValue::deserialize(R"({"a":[{"t":1e8}]})"));
  // Well-formed text with a real calendar date is still refused when the year is beyond what a
  // date can hold.
  EXPECT_FALSE(parseISO8601("9999-12-31T23:59:59Z"));
  EXPECT_FALSE(parseISO8601("0001-01-01T00:00:00Z"));
  EXPECT_TRUE(parseISO8601("2200-01-01T00:00:00Z"));
  // The unchecked readers clamp instead of overflowing, and the clamped date writes back.
  EXPECT_GT(secondsSinceReferenceDate(dateFromSecondsSinceReferenceDate(1e300)), 7e9);
  // The two readers count from different epochs, so their bounds differ. The bounds only ask that
  // the result stays far out on the correct side.
  EXPECT_LT(secondsSince1970(dateFromSecondsSince1970(-1e300)), -8e9);
}

// A number its type cannot hold is refused naming the range and the number; a field read
// with its own range takes the nearer end instead, and anything but a number is still refused.
TEST(JSONCoding, ANumberOutOfRangeNamesTheRangeAndTheNumberAndAClampedFieldTakesTheNearerEnd) {
  struct Refusal {
    const char* json;
    std::function<void(const Json&)> decodeField;
    const char* reason;
  };
  const Refusal refusals[] = {
      {"1e300", [](const Json& j) { decode<float>(j); }, "expected a number from -3.4028235e+38 to 3.4028235e+38, found 1e+300"},
      {"2147483648", [](const Json& j) { decode<int>(j); }, "expected an integer from -2147483648 to 2147483647, found 2147483648"},
      {"-1", [](const Json& j) { decode<std::uint8_t>(j); }, "expected an integer from 0 to 255, found -1"},
      {"1e19", [](const Json& j) { decode<std::int64_t>(j); },
       "expected an integer from -9223372036854775808 to 9223372036854775807, found 1e+19"},
  };
  for (const auto& r : refusals) {
    try {
      // A parse failure would be a DecodingError too, but its reason would not match the expected
      // text.
      r.decodeField(parseJSON(r.json));
      ADD_FAILURE() << "read " << r.json;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.reason(), r.reason) << r.json;
    }
  }

  struct Clamped {
    const char* json;
    std::optional<double> fraction;  // read from 0 to 1; none: refused
    std::optional<std::int64_t> count;  // read from 0 to 10; none: refused
  };
  // 18446744073709551615 is 2^64-1. Converted to a signed 64-bit integer before clamping it would
  // become -1 and end at 0, so the expected 10 shows that the real value is compared.
  const Clamped clamped[] = {
      {"0.5", 0.5, std::nullopt},  // not a whole number: no count
      {"7", 1.0, 7},
      {"-4", 0.0, 0},
      {"1e300", 1.0, 10},
      {"-1e300", 0.0, 0},
      {"18446744073709551615", 1.0, 10},
      {"\"0.5\"", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
  };
  for (const auto& c : clamped) {
    const Json j = parseJSON(std::string(R"({"v":)") + c.json + "}");
    ObjectReader r(j);
    if (c.fraction)
      EXPECT_EQ(r.requiredClamped("v", 0.0, 1.0), *c.fraction) << c.json;
    else
      EXPECT_THROW(r.requiredClamped("v", 0.0, 1.0), DecodingError) << c.json;
    // The fallback 3 is not an expected count in the table, so falling back by mistake would show.
    if (c.count)
      EXPECT_EQ(r.valueClamped<std::int64_t>("v", 3, 0, 10), *c.count) << c.json;
    else
      EXPECT_THROW(r.valueClamped<std::int64_t>("v", 3, 0, 10), DecodingError) << c.json;
  }
  const Json none = parseJSON(R"({"v":null})");
  // A null takes the fallback, whereas the string and the boolean above were refused.
  EXPECT_EQ(ObjectReader(none).valueClamped<std::int64_t>("v", 3, 0, 10), 3);
  try {
    ObjectReader(none).requiredClamped("v", 0.0, 1.0);
    ADD_FAILURE() << "a missing value was read";
  } catch (const DecodingError& e) {
    EXPECT_EQ(std::string(e.what()), "v: required key is missing");
  }
}

// A number JSON cannot hold is refused when writing, naming where, instead of being written as
// a null that makes the saved record unreadable.
TEST(JSONCoding, NonFiniteNumbersAreRefusedOnWriting) {
  struct Holder {
    std::vector<std::map<std::string, float>> thresholds;
    Json toJSON() const { return ObjectWriter().set("thresholds", thresholds).take(); }
  };
  // The first map is finite and the second is not, so the error must carry index 1 and the map
  // key. The path gains one part per level on the way out: "similarity", then "[1]", then
  // "thresholds".
  Holder h{{{{"a", 0.5f}}, {{"similarity", std::numeric_limits<float>::infinity()}}}};
  try {
    h.toJSON();
    ADD_FAILURE() << "infinity was written";
  } catch (const EncodingError& e) {
    EXPECT_EQ(e.path(), "thresholds[1].similarity");
  }
  EXPECT_THROW(encode(std::nan("")), EncodingError);
  // An empty optional encoded by itself has to be some value, so it becomes null; inside an
  // ObjectWriter its key is left out.
  EXPECT_EQ(encode(std::optional<double>{}), Json(nullptr));
}

TEST(RawEnum, TablesGiveRawValuesCasesAndOrder) {
  EXPECT_EQ(rawValue(Quality::lowBandwidth), "low");
  EXPECT_EQ(fromRawValue<Quality>("auto"), Quality::automatic);
  EXPECT_FALSE(fromRawValue<Quality>("lowBandwidth"));
  EXPECT_EQ(rawValue(Duration::five), 300);
  EXPECT_FALSE(fromRawValue<Duration>(60));
  EXPECT_EQ(allCases<Duration>(), (std::vector<Duration>{Duration::five, Duration::never}));
}

TEST(Base64, StrictDecoding) {
  EXPECT_EQ(base64Encode(bytesFromString("hello")), "aGVsbG8=");
  EXPECT_EQ(base64Decode("aGVsbG8="), bytesFromString("hello"));
  // Five bytes encode to eight characters including one "="; without that padding the text is
  // refused, not completed.
  EXPECT_FALSE(base64Decode("aGVsbG8"));
  EXPECT_FALSE(base64Decode("aGVs bG8="));
  EXPECT_EQ(base64Decode(""), Bytes{});
}
