/*
 * Checks the JSON forms, computed numbers and message texts of the chunk types in a single test.
 * It changes the same chunk and hit objects step by step, so the order of the checks matters.
 */
#include "core/knowledge/ObsidianChunk.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

namespace json = platform::json;

TEST(ObsidianChunk, JSONFormsAndComputedValues) {
  auto chunk = ObsidianChunk::fromJSON(json::parseJSON(
      R"({"id":"11111111-2222-4333-8444-555555555555","vaultId":"11111111-2222-4333-8444-555555555556",
          "noteId":"11111111-2222-4333-8444-555555555557","notePath":"a.md","noteTitle":"A","content":"c","chunkIndex":0,"embedding":null})"));
  EXPECT_FALSE(chunk.embedding);
  EXPECT_FALSE(chunk.toJSON().contains("embedding"));
  // An empty vector must still count as present after a round trip.
  chunk.embedding = std::vector<float>{};
  EXPECT_TRUE(ObsidianChunk::fromJSON(chunk.toJSON()).embedding.has_value());

  auto hit = json::parseJSON(R"({"id":"11111111-2222-4333-8444-555555555555","noteId":"11111111-2222-4333-8444-555555555556",
      "vaultId":"11111111-2222-4333-8444-555555555557","vaultName":"V","notePath":"a.md","noteTitle":"A","content":"c","similarity":0.999})");
  // 99.9 percent must give 99, so the value is not rounded to the nearest whole number.
  EXPECT_EQ(ObsidianSearchResult::fromJSON(hit).similarityPercentage(), 99);
  hit["similarity"] = -0.5;
  EXPECT_EQ(ObsidianSearchResult::fromJSON(hit).similarityPercentage(), -50);
  // The other keys are still valid, so the missing name alone must cause the throw.
  hit.erase("vaultName");
  EXPECT_THROW(ObsidianSearchResult::fromJSON(hit), json::DecodingError);

  // Each row is notes done, total and expected fraction. With a total of 0 the result is 0 even
  // when 5 are done; 6 of 4 and -1 of 4 show that values outside 0 to 1 pass through. These
  // fractions are exact in binary, so plain equality works.
  for (const auto& [done, total, progress] : std::vector<std::tuple<int, int, double>>{{5, 0, 0}, {1, 4, 0.25}, {4, 4, 1}, {6, 4, 1.5}, {-1, 4, -0.25}})
    EXPECT_EQ((ObsidianIndexingProgress{ObsidianIndexingPhase::parsing, std::nullopt, done, total, 0, 0}.progress()), progress);
  EXPECT_EQ(platform::fromRawValue<ObsidianIndexingPhase>(std::string_view("Complete")), ObsidianIndexingPhase::complete);
  // Lookup is case-sensitive.
  EXPECT_EQ(platform::fromRawValue<ObsidianIndexingPhase>(std::string_view("complete")), std::nullopt);
  EXPECT_EQ(platform::rawValue(ObsidianIndexingPhase::embedding), "Generating embeddings...");

  EXPECT_EQ(ObsidianIndexerError::apiError("").errorDescription(), "API error: ");
  EXPECT_EQ(ObsidianIndexerError::noMarkdownFiles().errorDescription(), "No markdown files found in vault");
  EXPECT_EQ(ObsidianIndexerError::notObsidianVault("/v").errorDescription(), "Not a valid Obsidian vault (missing .obsidian folder): /v");
  // Parsed in lower case, the identifier is printed in upper case.
  EXPECT_EQ(ObsidianQueryError::vaultNotFound(*platform::UUID::parse("abcdef01-2222-4333-8444-555555555555")).errorDescription(),
            "Vault not found: ABCDEF01-2222-4333-8444-555555555555");
}

}  // namespace
}  // namespace orvale
