/*
 * Checks the engine kinds and set-up states from two sides: the raw values that stored settings
 * depend on, and the texts a user sees. The two may drift apart, so a display text can change
 * while its stored value stays fixed. Expected strings are written out, so a change to either side
 * has to be made here as well.
 */
#include "core/models/LocalModelType.h"

#include "platform/json/JSONCoding.h"
#include "tests/support/OtherPlatformNames.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;

TEST(LocalModelType, EnginesAndTheirTasks) {
  using T = LocalModelType;
  using C = ProviderUsageCategory;
  EXPECT_EQ(allCases<T>().size(), 5u);
  EXPECT_EQ(rawValue(T::appleIntelligence), "apple_intelligence");
  EXPECT_EQ(decode<T>(Json("lm_studio")), T::lmStudio);
  // Stored values use underscores and lower case. Neither the enumerator's spelling nor a
  // capitalised form is accepted.
  EXPECT_THROW(decode<T>(Json("appleIntelligence")), DecodingError);
  EXPECT_THROW(decode<T>(Json("WhisperKit")), DecodingError);

  EXPECT_EQ(supportedCategories(T::appleIntelligence), (std::set<C>{C::powerMode}));
  EXPECT_EQ(supportedCategories(T::appleTranslation), (std::set<C>{C::translation}));
  EXPECT_EQ(supportedCategories(T::ollama), (std::set<C>{C::transcription, C::translation, C::powerMode}));
  // Runs over all the kinds, so a new one that claims formatting fails without a test of its own.
  for (auto t : allCases<T>()) EXPECT_FALSE(supportedCategories(t).contains(C::formatting));
  EXPECT_TRUE(isOnDevice(T::whisperKit));
  EXPECT_FALSE(isOnDevice(T::lmStudio));
  // The same engine appears as a model kind and as a provider, and the two lists must show one
  // name.
  EXPECT_EQ(displayName(T::whisperKit), displayName(AIProvider::whisperKit));
  EXPECT_EQ(icon(T::lmStudio), "display");
  EXPECT_EQ(description(T::lmStudio), "Local AI server with GUI");
}

TEST(LocalModelType, OnDeviceEnginesAreShownForWhatRunsOnThisComputerAndStoredAsBefore) {
  using T = LocalModelType;
  for (auto t : allCases<T>()) {
    // The stored values still contain "apple", so only the name and the description are held to
    // this rule.
    EXPECT_FALSE(orvale::testing::namesAnotherPlatform(displayName(t))) << displayName(t);
    EXPECT_FALSE(orvale::testing::namesAnotherPlatform(description(t))) << description(t);
  }
  EXPECT_EQ(displayName(T::appleTranslation), "On-Device Translation");
  EXPECT_EQ(description(T::appleTranslation), "Runs on this computer with Apertium");
  EXPECT_EQ(displayName(T::appleIntelligence), "On-Device Language Model");
  // Renaming this value would make settings already stored with it fail to decode.
  EXPECT_EQ(encode(T::appleTranslation), Json("apple_translation"));  // stored as before
  EXPECT_EQ(decode<T>(Json("apple_intelligence")), T::appleIntelligence);
}

TEST(LocalModelStatus, RawValuesAndTexts) {
  using S = LocalModelStatus;
  EXPECT_EQ(rawValue(S::notConfigured), "not_configured");
  EXPECT_EQ(rawValue(S::notAvailable), "not_available");
  EXPECT_EQ(decode<S>(Json("not_available")), S::notAvailable);
  EXPECT_THROW(decode<S>(Json("notAvailable")), DecodingError);
  EXPECT_EQ(displayName(S::notConfigured), "Not Set Up");
  EXPECT_EQ(icon(S::error), "exclamationmark.triangle");
}
