/*
 * Pins down the behaviour of the knowledge value types: chunks, search results, document sources,
 * parsed documents and the error classes. The JSON tests write a value, read it back and compare
 * with ==, then feed altered or malformed text to show what the readers tolerate and what they
 * reject. The remaining tests check derived numbers and exact message wording, so a change to any
 * of those strings has to be made here too.
 */
#include "core/knowledge/DocumentChunk.h"
#include "core/knowledge/DocumentSource.h"
#include "core/knowledge/EmbeddingError.h"
#include "core/knowledge/ParsedDocument.h"
#include "core/knowledge/VectorStoreError.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

using namespace orvale;
namespace json = orvale::platform::json;

namespace {

// A chunk with fixed ids and a fixed date, so comparisons are repeatable. Metadata keeps its
// defaults and the embedding stays unset, which lets a test cover the unembedded form first.
DocumentChunk sampleChunkRecord() {
  DocumentChunk c;
  c.id = *platform::UUID::parse("5F2B1C3D-0000-4000-8000-000000000010");
  c.documentId = *platform::UUID::parse("5F2B1C3D-0000-4000-8000-000000000011");
  c.index = 3;
  c.content = "Hello";
  c.startOffset = 10;
  c.endOffset = 15;
  // The half second makes the round trip prove that fractions of a second survive, since equality
  // includes createdAt.
  c.createdAt = platform::dateFromSecondsSinceReferenceDate(800'000'000.5);
  return c;
}

}  // namespace

TEST(DocumentChunk, TokenEstimateCountsCharactersAndEmbeddingPresence) {
  struct Case {
    const char* content;
    std::int64_t tokens;
  };
  // The non-ASCII rows separate characters from bytes. Four decomposed letters are 12 bytes and 8
  // code points but 4 characters, hence 1 token; the flag followed by "abc" is 11 bytes but also 4
  // characters.
  for (const auto& c : std::vector<Case>{{"", 0}, {"abc", 0}, {"abcdefg", 1}, {"abcdefgh", 2},
                                         {"e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81", 1},  // four decomposed é
                                         {"\xF0\x9F\x87\xB5\xF0\x9F\x87\xB1" "abc", 1}}) {
    DocumentChunk chunk;
    chunk.content = c.content;
    EXPECT_EQ(chunk.estimatedTokens(), c.tokens) << c.content;
  }
  DocumentChunk chunk;
  EXPECT_FALSE(chunk.isEmbedded());
  // A vector that is present but has no elements counts as not embedded, the same as no vector.
  chunk.embedding = std::vector<float>{};
  EXPECT_FALSE(chunk.isEmbedded());
  chunk.embedding = std::vector<float>{0.5F};
  EXPECT_TRUE(chunk.isEmbedded());
}

TEST(DocumentChunk, MetadataJSONIsCompactAndStrict) {
  // Unset optionals leave no key behind, and the expected text has its keys in alphabetical order,
  // not in the order toJSON sets them.
  EXPECT_EQ(ChunkMetadata{}.toJSONText(), R"({"contentType":"paragraph","isHeader":false})");
  ChunkMetadata full{"Intro", 2, 5, 9, true, ChunkContentType::codeBlock};
  EXPECT_EQ(ChunkMetadata::fromJSON(full.toJSON()), full);

  auto read = [](const char* text) { return ChunkMetadata::fromJSON(json::parseJSON(text)); };
  // An explicit null reads like an absent optional, and the unknown key "x" is ignored.
  EXPECT_EQ(read(R"({"isHeader":false,"contentType":"quote","pageNumber":null,"x":1})").pageNumber, std::nullopt);
  // One fault per text: a missing isHeader, a raw value in the wrong letter case, a number in
  // place of a boolean, and a fraction where an integer is needed.
  for (const char* bad : {R"({"contentType":"quote"})", R"({"isHeader":false,"contentType":"Quote"})",
                          R"({"isHeader":0,"contentType":"quote"})", R"({"isHeader":false,"contentType":"quote","pageNumber":1.5})"})
    EXPECT_THROW(read(bad), json::DecodingError) << bad;
  EXPECT_EQ(platform::fromRawValue<ChunkContentType>("listItem"), ChunkContentType::listItem);
  EXPECT_EQ(icon(ChunkContentType::codeBlock), "chevron.left.forwardslash.chevron.right");
}

TEST(DocumentChunk, JSONRoundTripAndEquality) {
  auto c = sampleChunkRecord();
  auto j = c.toJSON();
  // Without a vector the key is left out altogether, not written as null.
  EXPECT_FALSE(j.contains("embedding"));
  EXPECT_EQ(DocumentChunk::fromJSON(j), c);
  c.embedding = std::vector<float>{0.25F, -1.5F};
  EXPECT_EQ(DocumentChunk::fromJSON(c.toJSON()), c);
  auto lower = c.toJSON();
  // Ids are compared as parsed values, so lower-case hexadecimal gives the same id.
  lower["id"] = "5f2b1c3d-0000-4000-8000-000000000010";
  EXPECT_EQ(DocumentChunk::fromJSON(lower).id, c.id);
  // The previous read shows that this object is otherwise valid, so the throw comes from the
  // missing date alone.
  lower.erase("createdAt");
  EXPECT_THROW(DocumentChunk::fromJSON(lower), json::DecodingError);

  // Equality covers every field, the vector and the creation date included.
  auto other = c;
  other.createdAt += std::chrono::milliseconds(1);
  EXPECT_NE(other, c);
  other = c;
  // Changes the last element from -1.5 to 2 in the copy only; c keeps its own vector.
  other.embedding->back() = 2;
  EXPECT_NE(other, c);
}

TEST(SimilarityResult, PercentageTruncatesTowardZero) {
  struct Case {
    float score;
    std::int64_t percent;
  };
  // Rounding would turn 87.6 into 88 and flooring would turn -12.3 into -13; truncation gives 87
  // and -12. NaN and infinity take the branches that avoid the integer cast.
  for (const auto& c : std::vector<Case>{{0.876F, 87}, {0.5F, 50}, {-0.123F, -12}, {0.999F, 99}, {-0.5F, -50}, {1.0F, 100},
                                         {std::numeric_limits<float>::quiet_NaN(), 0},
                                         {std::numeric_limits<float>::infinity(), std::numeric_limits<std::int64_t>::max()}}) {
    // The percentage depends on the score alone, so a random id and a default chunk are enough.
    SimilarityResult r{platform::UUID::random(), {}, c.score, "doc"};
    EXPECT_EQ(r.similarityPercentage(), c.percent) << c.score;
  }
}

TEST(DocumentSource, CaseKeyedJSONAndDisplayNames) {
  // A remote source that has no fetch date writes just its address, with no lastFetched key.
  auto remote = DocumentSource::remote("https://docs.example.org/a?b", std::nullopt);
  auto j = remote.toJSON();
  EXPECT_EQ(json::dumpJSON(j), R"({"remote":{"_0":"https://docs.example.org/a?b"}})");
  EXPECT_EQ(DocumentSource::fromJSON(j), remote);
  auto fetched = DocumentSource::remote("https://x.test/", platform::dateFromSecondsSinceReferenceDate(5));
  EXPECT_EQ(DocumentSource::fromJSON(fetched.toJSON()), fetched);
  auto local = DocumentSource::local("file:///home/me/notes.md");
  // Only the two case keys are counted, so an unrelated key beside "local" does no harm.
  EXPECT_EQ(DocumentSource::fromJSON(json::parseJSON(R"({"local":{"_0":"file:///home/me/notes.md"},"other":1})")), local);

  // Neither case key and both case keys are refused with the same message.
  for (const char* bad : {R"({})", R"({"local":{"_0":"a"},"remote":{"_0":"b"}})"}) {
    try {
      DocumentSource::fromJSON(json::parseJSON(bad));
      ADD_FAILURE() << bad;
    } catch (const json::DecodingError& e) {
      EXPECT_EQ(e.reason(), "Invalid number of keys found, expected one.");
    }
  }
  // The case key is present here, but its nested object lacks the required "_0".
  EXPECT_THROW(DocumentSource::fromJSON(json::parseJSON(R"({"remote":{}})")), json::DecodingError);

  EXPECT_TRUE(remote.isRemote());
  EXPECT_EQ(remote.displayName(), "docs.example.org");
  // A mailto address has no host, so the fixed fallback name is used.
  EXPECT_EQ(DocumentSource::remote("mailto:me", std::nullopt).displayName(), "Remote");
  EXPECT_EQ(local.displayName(), "Local File");
}

TEST(KnowledgeErrors, MessagesAsShown) {
  EXPECT_EQ(EmbeddingError::batchTooLarge(150, 100).errorDescription(), "Batch size (150) exceeds maximum (100).");
  // An empty payload still leaves the full prefix, trailing space included.
  EXPECT_EQ(EmbeddingError::apiError("").errorDescription(), "API error: ");
  EXPECT_EQ(EmbeddingError::networkError("down").errorDescription(), "Network error: down");
  EXPECT_STREQ(EmbeddingError::emptyInput().what(), "Cannot generate embeddings for empty input.");
  EXPECT_EQ(VectorStoreError::embeddingDimensionMismatch(1536, 3072).errorDescription(),
            "Embedding dimension mismatch: expected 1536, got 3072");
  auto id = *platform::UUID::parse("5f2b1c3d-0000-4000-8000-00000000abcd");
  // The id was parsed from lower-case text, yet the message prints it in upper case.
  EXPECT_EQ(VectorStoreError::chunkNotFound(id).errorDescription(), "Chunk not found: 5F2B1C3D-0000-4000-8000-00000000ABCD");
  EXPECT_EQ(DocumentParserError::unsupportedFormat("docx").errorDescription(), "Unsupported document format: .docx");
  // The dot belongs to the fixed wording, not to the format passed in, so an empty format leaves a
  // dot before the closing full stop.
  EXPECT_EQ(DocumentParserError::unsupportedFormat("").errorDescription(), "Unsupported document format: .");
  EXPECT_EQ(DocumentParserError::securityViolation("Refused.").errorDescription(), "Refused.");
}

// Uses the same rule as for chunks: characters divided by 4 and truncated, so 3 characters give 0
// tokens and 4 give 1. The decomposed letter is 3 bytes but counts as one character.
TEST(ParsedDocument, CountsCharactersAndTruncatedTokens) {
  for (const auto& [content, chars, tokens] : std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{
           {"", 0, 0}, {"abc", 3, 0}, {"abcd", 4, 1}, {std::string(400, 'x'), 400, 100}, {"e\xCC\x81", 1, 0}}) {
    ParsedDocument d{content, {}, std::nullopt};
    EXPECT_EQ(d.characterCount(), chars);
    EXPECT_EQ(d.estimatedTokens(), tokens);
  }
}
