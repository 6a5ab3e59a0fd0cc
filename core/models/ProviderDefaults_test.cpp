/*
 * Checks how the stored defaults are read and written, from the default value through a partly
 * filled record to documents that must be refused.
 */
#include "core/models/ProviderDefaults.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::platform::json;

TEST(ProviderDefaults, JSONReadingRules) {
  // Absent selections are left out of the output altogether, not written as null.
  EXPECT_EQ(ProviderDefaults::defaultValue().toJSON(), parseJSON(R"({"useLocalWhenOffline":true})"));

  // As the default-providers screen stores it.
  auto d = decodeJSONText<ProviderDefaults>(R"({
    "transcription":{"providerType":{"type":"cloud","cloudProvider":"deepgram"},"model":"nova-2"},
    "translation":null,
    "powerMode":{"providerType":{"type":"local","localType":"apple_intelligence"}},
    "useLocalWhenOffline":false})");
  ASSERT_TRUE(d.transcription);
  EXPECT_EQ(d.transcription->model, "nova-2");
  // An explicit null (translation) and a missing key (formatting) both read as no selection.
  EXPECT_FALSE(d.translation);
  EXPECT_FALSE(d.formatting);
  ASSERT_TRUE(d.powerMode);
  EXPECT_EQ(d.powerMode->providerType, ProviderType::local(LocalModelType::appleIntelligence));
  EXPECT_EQ(decode<ProviderDefaults>(d.toJSON()), d);

  auto other = d;
  other.useLocalWhenOffline = true;
  EXPECT_NE(other, d);

  // A bad nested selection, such as the unknown provider "gpt", fails the whole record instead of
  // falling back to automatic.
  for (const char* bad : {R"({})", R"({"useLocalWhenOffline":"yes"})",
                          R"({"useLocalWhenOffline":true,"formatting":{"providerType":{"type":"cloud","cloudProvider":"gpt"}}})",
                          R"({"useLocalWhenOffline":true,"translation":{"providerType":{"type":"local"}}})"})
    EXPECT_THROW(decodeJSONText<ProviderDefaults>(bad), DecodingError) << bad;
}
