/*
 * Pins down where the chunker cuts text, what it carries over and which indices, offsets and
 * metadata it records. Small builders make texts of exact length or numbered words, a helper runs
 * one configuration over them, and the tests compare the chunks with sums worked out by hand. The
 * texts are ASCII, so byte sizes can stand for character counts in the expected offsets. The last
 * but one test works from generated texts instead and checks only that no word is lost.
 */
#include "core/knowledge/TextChunker.h"

#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <random>

using namespace orvale;

namespace {

// The limits mean different things by strategy: for paragraphs and sentences the defaults come to
// about 2000 characters with 200 carried over, while fixed-size windows take them as 500 words
// with 50 repeated. Fields not set here keep the defaults of RAGConfiguration.
RAGConfiguration chunkerConfig(RAGChunkingStrategy strategy, std::int64_t maxTokens = 500, std::int64_t overlap = 50) {
  RAGConfiguration c;
  c.chunkingStrategy = strategy;
  c.maxChunkTokens = maxTokens;
  c.overlapTokens = overlap;
  return c;
}

// A sentence of `chars` characters: words of "w" followed by a full stop.
std::string chunkerSentenceOf(std::size_t chars, char letter = 'w') {
  // Every sixth character is a space, giving five-letter words; the loop stops one short of
  // `chars` to leave room for the full stop.
  std::string s;
  while (s.size() + 1 < chars) s += (s.size() % 6 == 5) ? ' ' : letter;
  // A space just before the full stop would change the last word, so it becomes a letter: for 7
  // characters the sixth would be a space, and the result is six letters and a stop.
  if (!s.empty() && s.back() == ' ') s.back() = letter;
  return s + ".";
}

// The document id is random and the metadata default, so callers can compare only content,
// offsets, indices and counts.
std::vector<DocumentChunk> chunkerRun(const RAGConfiguration& config, const std::string& text) {
  return TextChunker(config).chunk(text, platform::UUID::random(), ChunkMetadata{});
}

// Numbered words let a test read a window's bounds from its first and last word; the separator
// stands only between words, so the text ends exactly with the last one.
std::string chunkerWordsText(std::size_t n, const char* separator = " ") {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += (i ? separator : "") + std::string("w") + std::to_string(i);
  return s;
}

}  // namespace

TEST(TextChunker, SemanticJoinsParagraphsAndCarriesOverTheTail) {
  const auto p1 = chunkerSentenceOf(400, 'a');
  const auto p2 = chunkerSentenceOf(400, 'b');
  const auto p3 = chunkerSentenceOf(400, 'c');
  // Three line feeds between the second and third paragraph still make one break and are joined
  // again with two: 3 × 400 + 2 × 2 = 1204 characters, or 301 tokens, which fits in 500.
  auto one = chunkerRun(chunkerConfig(RAGChunkingStrategy::semantic), p1 + "\n\n" + p2 + "\n\n\n" + p3);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].content, p1 + "\n\n" + p2 + "\n\n" + p3);
  EXPECT_EQ(one[0].startOffset, 0);
  EXPECT_EQ(one[0].endOffset, 1204);

  // Four 400-character paragraphs (100 tokens each) with their separators come to 401 tokens:
  // the fifth does not fit beside them.
  std::string text;
  std::vector<std::string> paragraphs;
  for (char letter : std::string("abcdef")) paragraphs.push_back(chunkerSentenceOf(400, letter));
  for (std::size_t i = 0; i < paragraphs.size(); ++i) text += (i ? "\n\n" : "") + paragraphs[i];
  auto chunks = chunkerRun(chunkerConfig(RAGChunkingStrategy::semantic), text);
  // With the fifth paragraph the first chunk would hold 2008 characters, or 502 tokens, so it is
  // closed after the fourth at 1606.
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].endOffset, 4 * 400 + 3 * 2);
  // An overlap of 50 tokens is 200 characters. The cut falls inside a word, so the carry-over
  // starts after the first space: 4 characters go and 196 remain.
  const std::string tail = std::string(platform::text::suffix(chunks[0].content, 200));
  const std::string carry = tail.substr(tail.find(' ') + 1);
  // The carried tail is followed by the next paragraph with no separator; only the pieces after it
  // are joined with a blank line.
  EXPECT_EQ(chunks[1].content, carry + paragraphs[4] + "\n\n" + paragraphs[5]);
  // The second chunk starts where its carried text stood in the first: 1606 - 196 = 1410.
  EXPECT_EQ(chunks[1].startOffset, chunks[0].endOffset - static_cast<std::int64_t>(carry.size()));
  EXPECT_EQ(chunks[1].index, 1);
}

TEST(TextChunker, ShortRemaindersAreKept) {
  // A remainder below 80 characters is the last chunk rather than lost.
  for (std::size_t n : {1u, 79u, 80u}) {
    // The lengths lie at both ends and on either side of 80, so a minimum chunk size creeping back
    // into either strategy would show up as a missing chunk.
    for (auto strategy : {RAGChunkingStrategy::semantic, RAGChunkingStrategy::sentence}) {
      auto chunks = chunkerRun(chunkerConfig(strategy), chunkerSentenceOf(n));
      ASSERT_EQ(chunks.size(), 1u) << n;
      EXPECT_EQ(chunks[0].index, 0);
    }
  }
  for (auto strategy : {RAGChunkingStrategy::semantic, RAGChunkingStrategy::sentence, RAGChunkingStrategy::fixedSize}) {
    EXPECT_TRUE(chunkerRun(chunkerConfig(strategy), "").empty());
    // Text of nothing but white space gives no chunks, just like empty text, rather than one blank
    // chunk.
    EXPECT_TRUE(chunkerRun(chunkerConfig(strategy), " \n\n \t\n ").empty());
  }
}

TEST(TextChunker, OversizedParagraphFlushesThenGroupsSentences) {
  // max 30 tokens = 120 characters: the second paragraph (three 100-character sentences) is oversized.
  const std::string small = "Short opening paragraph.";
  // Capitals after each full stop: a lower-case word after one does not start a sentence.
  const std::string big = chunkerSentenceOf(100, 'X') + " " + chunkerSentenceOf(100, 'Y') + " " + chunkerSentenceOf(40, 'Z');
  const std::string after = "After.";
  // The big paragraph has 242 characters, or 60 tokens, against a maximum of 30. Two of its
  // sentences together (201 characters, 50 tokens) are too much as well, so each gets its own
  // chunk: one small, three from the big paragraph and one after it.
  auto chunks = chunkerRun(chunkerConfig(RAGChunkingStrategy::semantic, 30, 5), small + "\n\n" + big + "\n\n" + after);
  ASSERT_EQ(chunks.size(), 5u);
  EXPECT_EQ(chunks[0].content, small);
  EXPECT_EQ(chunks[1].content, chunkerSentenceOf(100, 'X'));
  // The start is 24, the length of the opening paragraph: the two line feeds between the
  // paragraphs are not counted here.
  EXPECT_EQ(chunks[1].startOffset, static_cast<std::int64_t>(small.size()));
  EXPECT_TRUE(chunks[3].content.ends_with(chunkerSentenceOf(40, 'Z')));  // the short last group is kept
  EXPECT_EQ(chunks[4].content, after);  // a fresh chunk, no carry-over from the big paragraph
  for (std::size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(chunks[i].index, static_cast<std::int64_t>(i));

  // One sentence beyond the maximum stays whole.
  auto whole = chunkerRun(chunkerConfig(RAGChunkingStrategy::sentence, 10, 0), chunkerSentenceOf(300));
  // 300 characters are 75 tokens against a maximum of 10, yet a sentence is the smallest unit this
  // strategy cuts to.
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].content.size(), 300u);
}

TEST(TextChunker, PagesRunIndicesOnAndRestartOffsets) {
  // The page numbers skip from 2 to 7 so that a number taken from the page can be told from one
  // counted by position.
  ParsedDocument doc{"ignored content", {}, std::vector<ParsedPage>{{1, chunkerSentenceOf(100, 'a'), {}}, {2, chunkerSentenceOf(100, 'b'), {}},
                                                                     {7, chunkerSentenceOf(100, 'c'), {}}}};
  TextChunker chunker(chunkerConfig(RAGChunkingStrategy::semantic));
  auto chunks = chunker.chunk(doc, platform::UUID::random());
  ASSERT_EQ(chunks.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(chunks[i].index, static_cast<std::int64_t>(i));
    EXPECT_EQ(chunks[i].startOffset, 0);
  }
  EXPECT_EQ(chunks[2].metadata.pageNumber, 7);
  // The page list is now empty but still present, and the semantic strategy goes by that: it
  // yields nothing instead of falling back to the content.
  doc.pages->clear();
  EXPECT_TRUE(chunker.chunk(doc, platform::UUID::random()).empty());
  // The other strategies read the content and leave the pages alone.
  EXPECT_EQ(TextChunker(chunkerConfig(RAGChunkingStrategy::fixedSize)).chunk(doc, platform::UUID::random()).size(), 1u);
}

TEST(TextChunker, FixedSizeWindowsAndTheirEnds) {
  auto chunks = chunkerRun(chunkerConfig(RAGChunkingStrategy::fixedSize), chunkerWordsText(1200));
  // Windows of 500 words that repeat 50 advance by 450, so they start at words 0, 450 and 900; the
  // last one holds the remaining 300.
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_TRUE(chunks[0].content.starts_with("w0 ") && chunks[0].content.ends_with(" w499"));
  EXPECT_TRUE(chunks[1].content.starts_with("w450 ") && chunks[1].content.ends_with(" w949"));
  EXPECT_TRUE(chunks[2].content.starts_with("w900 ") && chunks[2].content.ends_with(" w1199"));
  EXPECT_EQ(chunks[1].startOffset, chunks[0].endOffset + 1);
  EXPECT_EQ(chunkerRun(chunkerConfig(RAGChunkingStrategy::fixedSize), chunkerWordsText(30)).size(), 1u);
  // A line feed is part of a word.
  EXPECT_EQ(chunkerRun(chunkerConfig(RAGChunkingStrategy::fixedSize, 1, 0), "a\nb c").size(), 2u);

  // Settings that would never advance: each window still starts a word later, so the walk ends.
  struct Case {
    std::int64_t max;
    std::int64_t overlap;
    std::size_t chunks;
  };
  // Twenty words each. With 10/10 and 10/50 the step is held at one word, and the window starting
  // at word 10 reaches the end, hence 11. A maximum of zero or less acts as one word, hence 20. A
  // negative overlap counts as none, so 5/-4 gives 20 / 5 = 4.
  for (const auto& c : std::vector<Case>{{10, 10, 11}, {10, 50, 11}, {0, 0, 20}, {-3, 2, 20}, {5, -4, 4}}) {
    auto windows = chunkerRun(chunkerConfig(RAGChunkingStrategy::fixedSize, c.max, c.overlap), chunkerWordsText(20));
    EXPECT_EQ(windows.size(), c.chunks) << c.max << "/" << c.overlap;
    EXPECT_TRUE(windows.back().content.ends_with("w19"));
  }
}

TEST(TextChunker, EveryWordOfGeneratedTextsLandsInAChunk) {
  // A fixed seed with plain remainders instead of a standard distribution gives the same texts on
  // every platform, so a failure can be repeated.
  std::mt19937 gen(42);
  for (int round = 0; round < 6; ++round) {
    std::string text;
    std::vector<std::string> words;
    const int paragraphs = 1 + static_cast<int>(gen() % 12);
    for (int p = 0; p < paragraphs; ++p) {
      const int sentences = 1 + static_cast<int>(gen() % 15);
      for (int s = 0; s < sentences; ++s) {
        const int n = 1 + static_cast<int>(gen() % 30);
        for (int w = 0; w < n; ++w) {
          words.push_back("w" + std::to_string(words.size()) + "x");
          text += words.back() + (w + 1 < n ? " " : ". ");
        }
      }
      text += (gen() % 2) ? "\n\n" : "\n\n\n";
    }
    for (auto strategy : {RAGChunkingStrategy::semantic, RAGChunkingStrategy::fixedSize, RAGChunkingStrategy::sentence}) {
      // Maxima run from 20 to 119 and overlaps from 0 to 9, so the overlap stays below the maximum
      // in each run.
      auto chunks = chunkerRun(chunkerConfig(strategy, 20 + static_cast<std::int64_t>(gen() % 100), static_cast<std::int64_t>(gen() % 10)), text);
      // A carried-over tail is joined to the next piece without a space, so words are looked
      // for as text ("w12x" cannot hide inside another word).
      std::string all;
      // The bar keeps the end of one chunk and the start of the next from forming a word that
      // neither holds whole, such as "w1" and "2x".
      for (const auto& c : chunks) all += c.content + "|";
      for (const auto& w : words) ASSERT_NE(all.find(w), std::string::npos) << w << " lost by strategy " << static_cast<int>(strategy);
    }
  }
}

TEST(TextChunker, ContentTypesAndKeptMetadata) {
  struct Case {
    const char* text;
    ChunkContentType type;
  };
  // The near misses matter most: a number needs its full stop and a dash its space to make a list
  // item. A code fence counts after leading spaces or on a later line too.
  for (const auto& c : std::vector<Case>{{"# Title", ChunkContentType::header},
                                         {"  ```cpp\nx\n```", ChunkContentType::codeBlock},
                                         {"Intro\n```\ncode", ChunkContentType::codeBlock},
                                         {"- item", ChunkContentType::listItem},
                                         {"* item", ChunkContentType::listItem},
                                         {"12. twelfth", ChunkContentType::listItem},
                                         {"12 apples", ChunkContentType::paragraph},
                                         {"> quoted", ChunkContentType::quote},
                                         {"-item", ChunkContentType::paragraph}})
    EXPECT_EQ(TextChunker::detectContentType(c.text), c.type) << c.text;

  // The metadata starts out as a table so that the detected type has something to replace; the
  // other fields must come through unchanged.
  ChunkMetadata base{"Setup", 4, 10, 20, true, ChunkContentType::table};
  auto chunks = TextChunker(chunkerConfig(RAGChunkingStrategy::semantic)).chunk("# Heading line", platform::UUID::random(), base);
  ASSERT_EQ(chunks.size(), 1u);
  auto expected = base;
  expected.contentType = ChunkContentType::header;
  EXPECT_EQ(chunks[0].metadata, expected);
  EXPECT_FALSE(chunks[0].embedding);

  // Unlike TokenCounter, which gives 0 for empty text and rounds up, this estimate rounds down but
  // never below 1: 7 characters make 1, not 2.
  EXPECT_EQ(TextChunker::estimatedTokens(""), 1);
  EXPECT_EQ(TextChunker::estimatedTokens(std::string(7, 'a')), 1);
  EXPECT_EQ(TextChunker::estimatedTokens(std::string(80, 'a')), 20);
}
