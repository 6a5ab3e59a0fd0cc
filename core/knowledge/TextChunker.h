#pragma once
// Cuts a document's text into chunks bounded by an estimated token count (a quarter token per
// character, at least 1), with a short carry-over from one chunk into the next: by paragraphs
// (semantic, page by page where the document has pages), by word windows (fixed size) or by
// sentences. Pure computation; one chunker may be used from any thread.

#include "core/knowledge/DocumentChunk.h"
#include "core/knowledge/ParsedDocument.h"
#include "core/models/RAGConfiguration.h"
#include "platform/UUID.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

struct PowerMode;

class TextChunker {
public:
  explicit TextChunker(RAGConfiguration config) : config_(config) {}
  explicit TextChunker(const PowerMode& powerMode);

  const RAGConfiguration& config() const { return config_; }

  std::vector<DocumentChunk> chunk(const ParsedDocument& document, const platform::UUID& documentId) const;
  // Every chunk keeps `metadata` but for its detected content type.
  std::vector<DocumentChunk> chunk(std::string_view text, const platform::UUID& documentId, const ChunkMetadata& metadata) const;

  // max(1, characters / 4): the estimate all of the chunker's size decisions use.
  static std::int64_t estimatedTokens(std::string_view text);
  // The kind of text a chunk holds, from its first characters (never sets isHeader).
  static ChunkContentType detectContentType(std::string_view text);

private:
  struct Emitter;

  void semantic(std::string_view text, const ChunkMetadata& base, std::int64_t firstIndex, Emitter& out) const;
  void sentenceGroups(std::string_view text, const ChunkMetadata& base, std::int64_t firstIndex, std::int64_t firstOffset,
                      Emitter& out) const;
  void fixedSize(std::string_view text, const ChunkMetadata& base, Emitter& out) const;
  std::string carryOver(std::string_view accumulated, std::int64_t accumulatedLength) const;
  // The text gathered for the chunk being built, and where it stands in the document.
  struct Gathered {
    std::string text;
    std::int64_t length = 0;  // characters
    std::int64_t chunkStart = 0;
    std::int64_t position = 0;
    std::int64_t index = 0;
  };
  // Adds a piece after `separator` (left out before the first piece).
  static void gather(Gathered& g, std::string_view piece, std::int64_t length, std::string_view separator);
  // Emits what was gathered and starts the next chunk with its carried-over tail and `piece`.
  void emitAndCarry(Gathered& g, std::string_view piece, std::int64_t length, const ChunkMetadata& base, Emitter& out) const;

  RAGConfiguration config_;
};

}  // namespace orvale
