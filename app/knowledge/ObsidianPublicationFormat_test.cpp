/*
 * Feeds hand-built and helper-built publication data to the three parsers and checks what they
 * keep, skip or refuse. Embedding batches are compared by outcome text and then bit for bit, while
 * the chunk index and manifest cases vary valid JSON one defect at a time.
 */
#include "app/knowledge/ObsidianPublicationFormat.h"

#include "app/knowledge/ObsidianSyncError.h"
#include "core/knowledge/ObsidianVaultManifest.h"
#include "tests/support/VaultPublisher.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using platform::UUID;

// Folds success and refusal into one string, so that a table row can state either. An exception of
// another type is not caught and fails the test.
std::string batchOutcome(const platform::Bytes& data) {
  try {
    return std::to_string(ObsidianPublicationFormat::parseEmbeddingBatch(data).size()) + " records";
  } catch (const ObsidianSyncError& e) {
    EXPECT_EQ(e.kind(), ObsidianSyncError::Kind::deserializationError);
    return e.errorDescription();
  }
}

TEST(ObsidianPublicationFormatTest, EmbeddingBatchCases) {
  const std::vector<float> v(1536, 0.5F);
  auto two = testing::embeddingBatchBytes({{UUID::random(), v}, {UUID::random(), v}});
  auto twoTrailing = two;
  // 100 bytes are less than one 6160-byte record, so the division in the parser still yields two.
  twoTrailing.insert(twoTrailing.end(), 100, 0xAB);
  struct Case {
    const char* name;
    platform::Bytes data;
    std::string outcome;
  } cases[] = {
      {"empty", {}, "Failed to deserialize data: Invalid header"},
      {"three bytes", {0, 0, 0}, "Failed to deserialize data: Invalid header"},
      {"zero records, more bytes", {0, 0, 0, 0, 9, 9}, "0 records"},
      {"one declared, none there", {1, 0, 0, 0}, "Failed to deserialize data: Incomplete chunk data"},
      {"trailing bytes ignored", twoTrailing, "2 records"},
      {"three declared, two there", testing::embeddingBatchBytes({{UUID::random(), v}, {UUID::random(), v}}, 3),
       "Failed to deserialize data: Incomplete chunk data"},
  };
  for (const auto& c : cases) EXPECT_EQ(batchOutcome(c.data), c.outcome) << c.name;

  std::array<std::uint8_t, 16> idBytes{};
  // Gives 0x00, 0x11 up to 0xFF, sixteen different bytes, so a swapped byte order would show in
  // the id's text.
  for (std::size_t i = 0; i < 16; ++i) idBytes[i] = static_cast<std::uint8_t>(i * 0x11);
  std::vector<float> ramp(1536);
  // Quarter steps of this size are exact in a float, so the vectors can be compared for equality,
  // and each value differs from its neighbours, which exposes a shifted read.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) - 0.25F;
  const auto records = ObsidianPublicationFormat::parseEmbeddingBatch(testing::embeddingBatchBytes({{UUID(idBytes), ramp}}));
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].chunkId.uuidString(), "00112233-4455-6677-8899-AABBCCDDEEFF");
  EXPECT_EQ(records[0].vector, ramp);
}

TEST(ObsidianPublicationFormatTest, ChunkIndexDropsBadIdsAndKeepsOrder) {
  const auto a = UUID::random(), b = UUID::random(), note = UUID::random();
  std::string lower = note.uuidString();
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // Four entries: a good one with its note id in lower case, one with a bad id, one with a bad
  // note id, and a good one. The first and last must remain, in that order.
  const std::string text = R"({"chunks":[)"
                           R"({"id":")" + a.uuidString() + R"(","noteId":")" + lower + R"(","content":"one","startOffset":0,"endOffset":3},)"
                           R"({"id":"word","noteId":")" + lower + R"(","content":"bad","startOffset":0,"endOffset":3},)"
                           R"({"id":")" + b.uuidString() + R"(","noteId":"nope","content":"bad","startOffset":0,"endOffset":3},)"
                           R"({"id":")" + b.uuidString() + R"(","noteId":")" + note.uuidString() + R"(","content":"two","startOffset":4,"endOffset":9}]})";
  const auto entries = ObsidianPublicationFormat::parseChunksIndex(text);
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].id, a);
  EXPECT_EQ(entries[0].noteId, note);
  EXPECT_EQ(entries[1].content, "two");
  EXPECT_EQ(entries[1].endOffset, 9);
  // The last two texts have unusable ids as well as a missing or mistyped offset. They must throw,
  // which shows that the fields are checked before an entry can be skipped.
  for (const char* bad : {"not json", R"({"other":[]})", R"({"chunks":[{"id":"x","noteId":"y","content":"c","startOffset":0}]})",
                          R"({"chunks":[{"id":"x","noteId":"y","content":"c","startOffset":"0","endOffset":1}]})"})
    EXPECT_ANY_THROW(ObsidianPublicationFormat::parseChunksIndex(bad)) << bad;
}

TEST(ObsidianPublicationFormatTest, ManifestKeysAreRequiredAndExtraOnesIgnored) {
  ObsidianVaultManifest m;
  m.vaultId = UUID::random();
  m.embeddingModel = "m";
  auto j = m.toJSON();
  j["addedLater"] = true;
  EXPECT_EQ(ObsidianPublicationFormat::parseManifest(platform::json::dumpJSON(j)).vaultId, m.vaultId);
  // This copy and the next start from the JSON with the extra key, already shown to parse, so the
  // one further change must cause the error.
  auto textDate = j;
  textDate["indexedAt"] = "2024-01-01T00:00:00Z";
  EXPECT_ANY_THROW(ObsidianPublicationFormat::parseManifest(platform::json::dumpJSON(textDate)));
  auto noNotes = j;
  noNotes.erase("notes");
  EXPECT_ANY_THROW(ObsidianPublicationFormat::parseManifest(platform::json::dumpJSON(noNotes)));
}

}  // namespace
}  // namespace orvale
