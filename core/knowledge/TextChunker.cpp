/*
 * Splits text into chunks for retrieval, by paragraphs, by sentences or by fixed windows of words,
 * as the configuration chooses. The first two share one kind of running state: pieces are gathered
 * until the next would pass the limit, then the chunk is emitted and its tail may be carried into
 * the next one. A paragraph too long for one chunk is handed to the sentence pass, which goes on
 * from the current index and offset. Every chunk goes through one emitter, which trims it, gives
 * it an id and detects its content type.
 */
#include "core/knowledge/TextChunker.h"

#include "core/models/PowerMode.h"
#include "platform/text/Regex.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <chrono>

namespace orvale {

namespace text = platform::text;

namespace {

std::int64_t chunkerLength(std::string_view s) { return static_cast<std::int64_t>(text::characterCount(s)); }

// The pieces between "\n\n", trimmed, the empty ones dropped.
std::vector<std::string_view> chunkerParagraphs(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // start may equal the size after a closing "\n\n"; the last piece is then empty and dropped. A
  // third line feed stays with the next piece and is trimmed off.
  while (start <= s.size()) {
    const std::size_t at = s.find("\n\n", start);
    const std::size_t end = at == std::string_view::npos ? s.size() : at;
    auto piece = text::trimWhitespaceAndNewlines(s.substr(start, end - start));
    if (!piece.empty()) out.push_back(piece);
    if (at == std::string_view::npos) break;
    start = at + 2;
  }
  return out;
}

// Unicode sentences, trimmed, the empty ones dropped; a text with none is one sentence as given.
std::vector<std::string_view> chunkerSentences(std::string_view s) {
  std::vector<std::string_view> out;
  for (auto sentence : text::sentences(s)) {
    auto trimmed = text::trimWhitespaceAndNewlines(sentence);
    if (!trimmed.empty()) out.push_back(trimmed);
  }
  if (out.empty() && !s.empty()) out.push_back(s);
  return out;
}

}  // namespace

struct TextChunker::Emitter {
  platform::UUID documentId;
  std::vector<DocumentChunk> chunks;
  // Taken once, so the chunks of one call share the same creation time.
  platform::Date now = std::chrono::system_clock::now();

  void emit(std::string_view accumulated, std::int64_t index, std::int64_t start, std::int64_t end, const ChunkMetadata& base) {
    DocumentChunk c;
    c.id = platform::UUID::random();
    c.documentId = documentId;
    c.index = index;
    c.content = std::string(text::trimWhitespaceAndNewlines(accumulated));
    c.startOffset = start;
    c.endOffset = end;
    c.metadata = base;
    c.metadata.contentType = detectContentType(accumulated);
    c.createdAt = now;
    chunks.push_back(std::move(c));
  }
};

TextChunker::TextChunker(const PowerMode& powerMode) : config_(powerMode.ragConfiguration) {}

// About four characters a token, rounded down but at least 1: 11 characters give 2, and an empty
// text gives 1.
std::int64_t TextChunker::estimatedTokens(std::string_view s) { return std::max<std::int64_t>(1, chunkerLength(s) / 4); }

// The first match wins, so the order matters: a list with a fenced block on a later line is a code
// block, not a list item. A leading "#" is enough for a header, with or without a space after it.
ChunkContentType TextChunker::detectContentType(std::string_view raw) {
  static const platform::Regex numberedItem(R"(^\d+\.)");
  const auto t = text::trimWhitespaceAndNewlines(raw);
  if (t.starts_with("#")) return ChunkContentType::header;
  if (t.starts_with("```") || t.find("\n```") != std::string_view::npos) return ChunkContentType::codeBlock;
  if (t.starts_with("- ") || t.starts_with("* ")) return ChunkContentType::listItem;
  if (!t.empty() && numberedItem.matchesAtStart(t)) return ChunkContentType::listItem;
  if (t.starts_with(">")) return ChunkContentType::quote;
  return ChunkContentType::paragraph;
}

std::vector<DocumentChunk> TextChunker::chunk(const ParsedDocument& document, const platform::UUID& documentId) const {
  Emitter out{documentId, {}};
  const ChunkMetadata base;
  switch (config_.chunkingStrategy) {
    case RAGChunkingStrategy::semantic:
      if (document.pages) {
        for (const auto& page : *document.pages) {
          ChunkMetadata pageBase;
          pageBase.pageNumber = page.pageNumber;
          // Each page is a pass of its own: offsets restart at 0 and no text is carried over a
          // page break, while the index goes on from the chunks already emitted.
          semantic(page.content, pageBase, static_cast<std::int64_t>(out.chunks.size()), out);
        }
      } else {
        semantic(document.content, base, 0, out);
      }
      break;
    case RAGChunkingStrategy::fixedSize: fixedSize(document.content, base, out); break;
    case RAGChunkingStrategy::sentence: sentenceGroups(document.content, base, 0, 0, out); break;
  }
  // A member of a local is not moved implicitly on return; without std::move the vector would be
  // copied.
  return std::move(out.chunks);
}

std::vector<DocumentChunk> TextChunker::chunk(std::string_view s, const platform::UUID& documentId, const ChunkMetadata& metadata) const {
  Emitter out{documentId, {}};
  switch (config_.chunkingStrategy) {
    case RAGChunkingStrategy::semantic: semantic(s, metadata, 0, out); break;
    case RAGChunkingStrategy::fixedSize: fixedSize(s, metadata, out); break;
    case RAGChunkingStrategy::sentence: sentenceGroups(s, metadata, 0, 0, out); break;
  }
  return std::move(out.chunks);
}

std::string TextChunker::carryOver(std::string_view accumulated, std::int64_t accumulatedLength) const {
  if (config_.overlapTokens <= 0) return {};
  const std::int64_t n = config_.overlapTokens * 4;
  // An overlap as long as the chunk would repeat all of it, so nothing is carried.
  if (n >= accumulatedLength) return {};
  auto tail = text::suffix(accumulated, static_cast<std::size_t>(n));
  const auto space = tail.find(' ');
  // Drops the word the cut may have split: with 2 overlap tokens, the last 8 characters of "one
  // two three four" are "ree four", and "four" is carried. A tail without a space is kept whole.
  if (space != std::string_view::npos) tail.remove_prefix(space + 1);
  return std::string(tail);
}

void TextChunker::gather(Gathered& g, std::string_view piece, std::int64_t length, std::string_view separator) {
  if (!g.text.empty()) {
    g.text += separator;
    g.length += chunkerLength(separator);
    g.position += chunkerLength(separator);
  }
  g.text += piece;
  g.length += length;
  g.position += length;
}

void TextChunker::emitAndCarry(Gathered& g, std::string_view piece, std::int64_t length, const ChunkMetadata& base,
                               Emitter& out) const {
  out.emit(g.text, g.index++, g.chunkStart, g.position, base);
  std::string carry = carryOver(g.text, g.length);
  const std::int64_t carryLength = chunkerLength(carry);
  g.text = std::move(carry);
  g.text += piece;
  g.length = carryLength + length;
  // The new chunk's range reaches back over the carried text: at position 400 with a carry of 30
  // it starts at 370, so neighbouring ranges overlap.
  g.chunkStart = g.position - carryLength;
  g.position += length;
}

// The last remainder of a pass is always a chunk when it holds any text: dropping a short one
// would lose the end of every document while ingestion still reports success.
void TextChunker::semantic(std::string_view s, const ChunkMetadata& base, std::int64_t firstIndex, Emitter& out) const {
  Gathered g;
  g.index = firstIndex;
  for (auto paragraph : chunkerParagraphs(s)) {
    const std::int64_t length = chunkerLength(paragraph);
    const std::int64_t tP = std::max<std::int64_t>(1, length / 4);
    const std::int64_t tA = std::max<std::int64_t>(1, g.length / 4);
    if (tP > config_.maxChunkTokens) {
      // What was gathered stands before this paragraph, so it must be emitted first to keep the
      // chunks in text order.
      if (!g.text.empty()) {
        out.emit(g.text, g.index++, g.chunkStart, g.position, base);
        g.text.clear();
        g.length = 0;
      }
      const std::size_t before = out.chunks.size();
      sentenceGroups(paragraph, base, g.index, g.position, out);
      // The sentence pass numbers its own chunks, so the index moves on by however many it added.
      g.index += static_cast<std::int64_t>(out.chunks.size() - before);
      g.position += length;
      g.chunkStart = g.position;
    } else if (g.text.empty() || tP + tA <= config_.maxChunkTokens) {
      gather(g, paragraph, length, "\n\n");
    } else {
      emitAndCarry(g, paragraph, length, base, out);
    }
  }
  if (!text::trimWhitespaceAndNewlines(g.text).empty()) out.emit(g.text, g.index, g.chunkStart, g.position, base);
}

void TextChunker::sentenceGroups(std::string_view s, const ChunkMetadata& base, std::int64_t firstIndex, std::int64_t firstOffset,
                                 Emitter& out) const {
  Gathered g;
  g.chunkStart = firstOffset;
  g.position = firstOffset;
  g.index = firstIndex;
  for (auto sentence : chunkerSentences(s)) {
    const std::int64_t length = chunkerLength(sentence);
    const std::int64_t tS = std::max<std::int64_t>(1, length / 4);
    const std::int64_t tA = std::max<std::int64_t>(1, g.length / 4);
    // With nothing gathered, a sentence is taken whatever its length, so one longer than the limit
    // is kept whole rather than cut.
    if (g.text.empty() || tS + tA <= config_.maxChunkTokens) {
      gather(g, sentence, length, " ");
    } else {
      emitAndCarry(g, sentence, length, base, out);
    }
  }
  // Text of white space alone arrives as one blank sentence; this check keeps it from becoming a
  // chunk.
  if (!text::trimWhitespaceAndNewlines(g.text).empty()) out.emit(g.text, g.index, g.chunkStart, g.position, base);
}

// Windows of words (split at horizontal white space only, so a word may hold a line break; a
// piece of line breaks alone is no word, or a window of them would be a blank chunk that the
// embeddings endpoint refuses).
// Each window starts at least one word after the previous one: a stored overlap as large as
// the window, a window below one word or a negative overlap would otherwise never advance.
void TextChunker::fixedSize(std::string_view s, const ChunkMetadata& base, Emitter& out) const {
  std::vector<std::string_view> words;
  for (auto piece : text::splitWhitespace(s))
    if (!text::trimWhitespaceAndNewlines(piece).empty()) words.push_back(piece);
  if (words.empty()) return;
  const auto count = static_cast<std::int64_t>(words.size());
  // In this strategy both settings count words, not estimated tokens.
  const std::int64_t window = std::max<std::int64_t>(1, config_.maxChunkTokens);
  const std::int64_t overlap = std::max<std::int64_t>(0, config_.overlapTokens);
  std::int64_t start = 0;
  std::int64_t index = 0;
  std::int64_t offset = 0;
  for (;;) {
    const std::int64_t end = std::min(start + window, count);
    std::string joined;
    std::int64_t joinedLength = 0;
    for (std::int64_t w = start; w < end; ++w) {
      if (w > start) {
        joined += ' ';
        joinedLength += 1;
      }
      joined += words[static_cast<std::size_t>(w)];
      joinedLength += chunkerLength(words[static_cast<std::size_t>(w)]);
    }
    const std::int64_t endOffset = offset + joinedLength;
    out.emit(joined, index, offset, endOffset, base);
    // Stops once the last word is in, since going on would emit a tail this chunk already holds,
    // or an empty one. With 10 words, a window of 4 and an overlap of 1, the windows are 0-4, 3-7
    // and 6-10.
    if (end == count) break;
    start = std::max(end - overlap, start + 1);
    ++index;
    offset = endOffset + 1;
  }
}

}  // namespace orvale
