/*
 * Checks that the settings records keep their stored form: default values, exact JSON, round
 * trips, and the inputs that must be refused. Literal JSON stands for documents already on disk,
 * so a renamed key or raw value fails here before it can make stored settings unreadable. Round
 * trips compare whole records through their defaulted equality, which covers fields that have no
 * check of their own. The refusal cases expect DecodingError, not a silent fall back to defaults.
 */
#include "core/models/LocalModelSettings.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;

TEST(WhisperKitSettings, JSONAndDefaults) {
  auto d = WhisperKitSettings::defaultValue();
  EXPECT_EQ(d.selectedModel, WhisperModel::largeV3Turbo);
  EXPECT_EQ(d.status, LocalModelStatus::notConfigured);
  EXPECT_FALSE(d.isEnabled);
  // The expected object has no lastDownloadDate key, because an unset optional is left out, not
  // written as null.
  EXPECT_EQ(d.toJSON(), parseJSON(R"({"selectedModel":"large-v3-turbo","status":"not_configured","downloadProgress":0,
                                      "downloadedBytes":0,"isEnabled":false})"));

  // The date is stored as a number of seconds from the reference date, and its quarter second must
  // survive reading and writing.
  auto s = decodeJSONText<WhisperKitSettings>(
      R"({"selectedModel":"large-v3-turbo","status":"ready","downloadProgress":1,"downloadedBytes":848297984,
          "lastDownloadDate":787654321.25,"isEnabled":true})");
  EXPECT_EQ(s.selectedModel, WhisperModel::largeV3Turbo);
  ASSERT_TRUE(s.lastDownloadDate);
  EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(*s.lastDownloadDate), 787654321.25);
  EXPECT_EQ(decode<WhisperKitSettings>(s.toJSON()), s);

  auto noDate = decodeJSONText<WhisperKitSettings>(
      R"({"selectedModel":"base","status":"downloading","downloadProgress":0.4,"downloadedBytes":100,"isEnabled":false})");
  EXPECT_FALSE(noDate.lastDownloadDate);

  // Each document breaks one rule: a missing required key, a raw value in the wrong case, an
  // unknown model, a number given as text, and a date given as text. The last shows that an
  // optional field may be absent but not malformed.
  for (const char* bad : {
           R"({"selectedModel":"base","status":"ready","downloadProgress":1,"downloadedBytes":1})",  // no isEnabled
           R"({"selectedModel":"base","status":"Ready","downloadProgress":1,"downloadedBytes":1,"isEnabled":true})",
           R"({"selectedModel":"large-v4","status":"ready","downloadProgress":1,"downloadedBytes":1,"isEnabled":true})",
           R"({"selectedModel":"base","status":"ready","downloadProgress":"1","downloadedBytes":1,"isEnabled":true})",
           R"({"selectedModel":"base","status":"ready","downloadProgress":1,"downloadedBytes":1,"isEnabled":true,"lastDownloadDate":"today"})",
       })
    EXPECT_THROW(decodeJSONText<WhisperKitSettings>(bad), DecodingError) << bad;
}

TEST(ParakeetMLXSettings, JSONAndNamedValues) {
  EXPECT_EQ(rawValue(ParakeetOutputFormat::text), "txt");
  // The enumerator is called text but stored as "txt", so looking it up by its own name finds
  // nothing.
  EXPECT_FALSE(fromRawValue<ParakeetOutputFormat>("text"));
  EXPECT_EQ(displayName(ParakeetOutputFormat::text), "Plain Text");
  EXPECT_EQ(displayName(ParakeetOutputFormat::json), "JSON");

  auto na = ParakeetMLXSettings::notAvailable();
  EXPECT_EQ(na.status, LocalModelStatus::notAvailable);
  EXPECT_EQ(na.modelId, "mlx-community/parakeet-tdt-0.6b-v3");
  // Only the status differs from the defaults. errorMessage is unset and so absent, while the
  // download fields are written even at zero.
  EXPECT_EQ(na.toJSON(), parseJSON(R"({"isEnabled":false,"status":"not_available",
                                       "modelId":"mlx-community/parakeet-tdt-0.6b-v3","outputFormat":"txt",
                                       "downloadProgress":0.0,"downloadedBytes":0})"));
  // A record written before the download fields reads as no download.
  EXPECT_EQ(decodeJSONText<ParakeetMLXSettings>(
                R"({"isEnabled":false,"status":"not_available","modelId":"mlx-community/parakeet-tdt-0.6b-v3","outputFormat":"txt"})"),
            na);
  // Sets the optional message and a partial download, so that the round trip carries values a
  // default record would not exercise.
  auto failed = na;
  failed.status = LocalModelStatus::error;
  failed.errorMessage = "parakeet-mlx not found";
  failed.downloadProgress = 0.5;
  failed.downloadedBytes = 1234;
  EXPECT_EQ(decode<ParakeetMLXSettings>(failed.toJSON()), failed);
  EXPECT_NE(ParakeetMLXSettings::defaultValue(), na);
  // The absent download fields are allowed, which leaves the output format as the one reason for
  // this to throw.
  EXPECT_THROW(decodeJSONText<ParakeetMLXSettings>(
                   R"({"isEnabled":false,"status":"ready","modelId":"m","outputFormat":"text"})"),
               DecodingError);
}

TEST(AppleIntelligenceConfig, JSON) {
  EXPECT_EQ(AppleIntelligenceConfig::defaultValue().toJSON(), parseJSON(R"({"isEnabled":false,"isAvailable":false})"));
  auto c = decodeJSONText<AppleIntelligenceConfig>(
      R"({"isEnabled":true,"isAvailable":false,"unavailableReason":"Device not eligible"})");
  EXPECT_EQ(c.unavailableReason, "Device not eligible");
  EXPECT_EQ(decode<AppleIntelligenceConfig>(c.toJSON()), c);
  // isAvailable has no fallback on reading, although the struct itself starts it at false.
  EXPECT_THROW(decodeJSONText<AppleIntelligenceConfig>(R"({"isEnabled":true})"), DecodingError);
}

TEST(AppleTranslationConfig, JSONAndSizes) {
  auto d = AppleTranslationConfig::defaultValue();
  EXPECT_TRUE(d.isAvailable);
  EXPECT_TRUE(d.downloadedLanguages.empty());

  auto c = decodeJSONText<AppleTranslationConfig>(R"({"isAvailable":true,"downloadedLanguages":[
      {"language":"en","sizeBytes":0,"isSystem":true},
      {"language":"arz","sizeBytes":52428800,"isSystem":false}]})");
  // An assertion, not an expectation, because the lines below index the second element and must
  // not run on a shorter list.
  ASSERT_EQ(c.downloadedLanguages.size(), 2u);
  EXPECT_EQ(c.downloadedLanguages[1].language, Language::egyptianArabic);
  EXPECT_EQ(c.downloadedLanguages[1].id(), "arz");
  // 52428800 is 50 times 1048576, so the rounding has no fraction to hide.
  EXPECT_EQ(c.downloadedLanguages[1].sizeFormatted(), "50 MB");
  EXPECT_EQ(decode<AppleTranslationConfig>(c.toJSON()), c);

  auto reordered = c;
  // The same two languages in another order make an unequal configuration, so code that rebuilds
  // the list must keep its order if it compares for changes.
  std::swap(reordered.downloadedLanguages[0], reordered.downloadedLanguages[1]);
  EXPECT_NE(reordered, c);

  // The list itself is required, and one bad entry, with an unknown language or no size, rejects
  // the whole configuration.
  for (const char* bad : {R"({"isAvailable":true})",
                          R"({"isAvailable":true,"downloadedLanguages":[{"language":"xx","sizeBytes":1,"isSystem":false}]})",
                          R"({"isAvailable":true,"downloadedLanguages":[{"language":"en","isSystem":false}]})"})
    EXPECT_THROW(decodeJSONText<AppleTranslationConfig>(bad), DecodingError) << bad;
}
