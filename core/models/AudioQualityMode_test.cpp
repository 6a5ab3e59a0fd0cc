/*
 * Pins the stored spelling of each quality mode and the recording settings and texts that go with
 * it. Saved values depend on the raw strings, so those must stay stable even if an enumerator is
 * renamed.
 */
#include "core/models/AudioQualityMode.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;

TEST(AudioQualityMode, RawValuesDifferFromCaseNames) {
  EXPECT_EQ(rawValue(AudioQualityMode::lowBandwidth), "low");
  EXPECT_EQ(rawValue(AudioQualityMode::automatic), "auto");
  EXPECT_EQ(decode<AudioQualityMode>(Json("low")), AudioQualityMode::lowBandwidth);
  // The enumerator name is not the stored form. A raw value in another case is refused as well,
  // and so is a number, even though 1 is the position of a valid mode.
  EXPECT_THROW(decode<AudioQualityMode>(Json("lowBandwidth")), DecodingError);
  EXPECT_THROW(decode<AudioQualityMode>(Json("Auto")), DecodingError);
  EXPECT_THROW(decode<AudioQualityMode>(Json(1)), DecodingError);
  // Compares the order as well as the contents; it is the declaration order, which the settings
  // table also relies on.
  EXPECT_EQ(allCases<AudioQualityMode>(), (std::vector<AudioQualityMode>{AudioQualityMode::automatic, AudioQualityMode::high,
                                                                         AudioQualityMode::standard, AudioQualityMode::lowBandwidth}));
}

TEST(AudioQualityMode, RecordingSettingsAndTexts) {
  struct Case {
    AudioQualityMode mode;
    double rate;
    // The expected encoder quality is the number behind the enumerator, so 96 is high, 64 medium
    // and 32 low. Changing that scale breaks these rows even if the names stay.
    int quality;
    const char* name;
  };
  const Case cases[] = {
      {AudioQualityMode::automatic, 16000, 96, "Auto (detect network)"},  // used unresolved: high settings
      {AudioQualityMode::high, 16000, 96, "High Quality"},
      {AudioQualityMode::standard, 16000, 64, "Standard"},
      {AudioQualityMode::lowBandwidth, 8000, 32, "Low Bandwidth"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sampleRate(c.mode), c.rate);
    EXPECT_EQ(static_cast<int>(encoderQuality(c.mode)), c.quality);
    EXPECT_EQ(displayName(c.mode), c.name);
  }
  EXPECT_EQ(description(AudioQualityMode::high), "Best transcription accuracy, larger files (~100KB/min)");
  EXPECT_EQ(description(AudioQualityMode::lowBandwidth), "Faster uploads, smaller files (~30KB/min)");
}
