// Numbers in stored records outside what their field holds. A field with a range of its own
// takes the nearest end and the record is kept; any other field refuses the record with a
// message naming the field, the range it holds and the number found.

#include "core/knowledge/ObsidianVault.h"
#include "core/models/ConversationContext.h"
#include "core/models/LocalModelSettings.h"
#include "core/models/RAGConfiguration.h"
#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <optional>

using namespace orvale;
using platform::json::DecodingError;
using platform::json::Json;
using platform::json::parseJSON;

namespace {

// One record kind: a stored copy to change one key of, and the changed copy read back as the
// number the key's field holds.
struct RangedRecord {
  Json stored;
  std::function<double(const Json&, const std::string& key)> readBack;
};

const std::map<std::string, RangedRecord>& rangedRecords() {
  static const std::map<std::string, RangedRecord> records = {
      {"WhisperKitSettings",
       {WhisperKitSettings::defaultValue().toJSON(),
        [](const Json& j, const std::string&) { return WhisperKitSettings::fromJSON(j).downloadProgress; }}},
      {"ConversationContext",
       {ConversationContext::empty().toJSON(),
        [](const Json& j, const std::string&) { return static_cast<double>(ConversationContext::fromJSON(j).recentMessagesCount); }}},
      {"RAGConfiguration",
       {RAGConfiguration::defaultConfiguration().toJSON(),
        [](const Json& j, const std::string& key) {
          const auto c = RAGConfiguration::fromJSON(j);
          return key == "similarityThreshold" ? static_cast<double>(c.similarityThreshold)
                                              : static_cast<double>(c.maxChunkTokens);
        }}},
      {"ObsidianVault",
       {ObsidianVault{}.toJSON(),
        [](const Json& j, const std::string&) { return static_cast<double>(ObsidianVault::fromJSON(j).similarityThreshold); }}},
  };
  return records;
}

}  // namespace

TEST(RecordNumberRanges, AFieldWithARangeTakesTheNearestEndAndAnyOtherNamesItsFieldRangeAndValue) {
  constexpr double kInt64Max = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  struct Case {
    const char* record;
    const char* key;
    const char* stored;
    std::optional<double> kept;  // none: the record is refused with `refusal`
    const char* refusal = "";
  };
  const Case cases[] = {
      // A fraction from 0 to 1.
      {"WhisperKitSettings", "downloadProgress", "0.25", 0.25},
      {"WhisperKitSettings", "downloadProgress", "1.5", 1.0},
      {"WhisperKitSettings", "downloadProgress", "-2", 0.0},
      {"WhisperKitSettings", "downloadProgress", "1e300", 1.0},
      // Never negative.
      {"ConversationContext", "recentMessagesCount", "7", 7.0},
      {"ConversationContext", "recentMessagesCount", "-3", 0.0},
      {"ConversationContext", "recentMessagesCount", "1e30", kInt64Max},
      {"ConversationContext", "recentMessagesCount", "18446744073709551615", kInt64Max},
      // No range but the number type's own: stored as it is, refused beyond it.
      {"RAGConfiguration", "similarityThreshold", "2.5", 2.5},
      {"RAGConfiguration", "similarityThreshold", "1e39", std::nullopt,
       "similarityThreshold: expected a number from -3.4028235e+38 to 3.4028235e+38, found 1e+39"},
      {"RAGConfiguration", "maxChunkTokens", "1e19", std::nullopt,
       "maxChunkTokens: expected an integer from -9223372036854775808 to 9223372036854775807, found 1e+19"},
      {"ObsidianVault", "similarityThreshold", "-1e300", std::nullopt,
       "similarityThreshold: expected a number from -3.4028235e+38 to 3.4028235e+38, found -1e+300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.record) + "." + c.key + " = " + c.stored);
    const auto& kind = rangedRecords().at(c.record);
    Json stored = kind.stored;
    ASSERT_TRUE(stored.contains(c.key));
    stored[c.key] = parseJSON(c.stored);
    if (c.kept) {
      double read = 0;
      ASSERT_NO_THROW(read = kind.readBack(stored, c.key));
      EXPECT_EQ(read, *c.kept);
    } else {
      try {
        kind.readBack(stored, c.key);
        ADD_FAILURE() << "kept";
      } catch (const DecodingError& e) {
        EXPECT_EQ(std::string(e.what()), c.refusal);
      }
    }
  }
}
