/*
 * Checks that the setting survives JSON in both directions, that unusable input is refused, and
 * that each text comes from the right table row.
 */
#include "core/models/WordAutocompleteSettings.h"

#include "core/models/ModelTestSupport.h"

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;

TEST(WordAutocompleteSettings, SourcesAndJSON) {
  EXPECT_EQ(decodeJSONText<WordAutocompleteSettings>(R"({"source":"both"})").source, WordAutocompleteSource::both);
  // Compares parsed values, so spacing in the text plays no part.
  EXPECT_EQ(WordAutocompleteSettings{WordAutocompleteSource::ai}.toJSON(), parseJSON(R"({"source":"ai"})"));
  // The key is missing, then holds the display name "System" instead of the raw "system", then has
  // the wrong type.
  expectAllRejected<WordAutocompleteSettings>({{"{}", "source"}, {R"({"source":"System"})", "source"},
                                               {R"({"source":true})", "source"}});
  EXPECT_EQ(allCases<WordAutocompleteSource>().size(), 4u);
  // Samples from rows at different positions would expose a table out of step with the
  // enumeration.
  EXPECT_EQ(displayName(WordAutocompleteSource::both), "System + AI");
  EXPECT_EQ(icon(WordAutocompleteSource::disabled), "xmark.circle");
  EXPECT_EQ(description(WordAutocompleteSource::ai), "AI-powered predictions using your formatting provider");
  EXPECT_EQ(description(WordAutocompleteSource::system), "Local N-gram and spelling predictions");
}
