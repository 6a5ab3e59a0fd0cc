#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

using namespace orvale::platform;
using namespace orvale::platform::json;

namespace {
enum class Quality { automatic, lowBandwidth };
ORVALE_RAW_ENUM(Quality, {Quality::automatic, "auto"}, {Quality::lowBandwidth, "low"})

enum class Duration { five, never };
ORVALE_RAW_ENUM_INT(Duration, {Duration::five, 300}, {Duration::never, 0})

struct Sample {
  UUID id;
  std::string name;
  Quality quality = Quality::automatic;
  std::optional<int> limit;
  Date created;
  Bytes blob;
  std::vector<Duration> durations;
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
  static Sample fromJSON(const Json& j) {
    ObjectReader r(j);
    return Sample{r.required<UUID>("id"),        r.required<std::string>("name"),   r.value("quality", Quality::automatic),
                  r.optional<int>("limit"),      r.required<Date>("created"),       r.value<Bytes>("blob", {}),
                  r.value<std::vector<Duration>>("durations", {})};
  }
};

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
  EXPECT_THROW(decode<std::uint8_t>(Json(300)), DecodingError);
  EXPECT_THROW(decode<bool>(Json(1)), DecodingError);
}

TEST(JSONCoding, LossyArrayKeepsTheReadableElements) {
  auto j = parseJSON(std::string("[") + kSample + R"(,{"name":"broken"},)" + kSample + "]");
  auto result = decodeArrayLossy<Sample>(j);
  EXPECT_EQ(result.elements.size(), 2u);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].first, 1u);
  EXPECT_EQ(result.failures[0].second.path(), "[1].id");
}

TEST(JSONCoding, TextParsingAndWritingNeverCorruptsOrCrashes) {
  EXPECT_THROW(parseJSON("{\"a\":"), DecodingError);
  EXPECT_FALSE(tryParseJSON("[1,"));
  EXPECT_THROW(parseJSON("\"\xff\""), DecodingError);  // invalid UTF-8
  EXPECT_EQ(dumpJSON(Json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
  Json obj = parseJSON(R"({"a":"x"})");
  ObjectReader r(obj);
  EXPECT_EQ(r.lenient<int>("a", 4), 4);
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
  EXPECT_FALSE(base64Decode("aGVsbG8"));
  EXPECT_FALSE(base64Decode("aGVs bG8="));
  EXPECT_EQ(base64Decode(""), Bytes{});
}
