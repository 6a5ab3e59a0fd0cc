/*
 * Carries the data of vault indexing and search as plain values, and reports failures as
 * exceptions with ready-made messages. The chunk and hit structs are aggregates that their
 * fromJSON functions fill by position, so reordering members means changing those functions too.
 * Progress is a snapshot whose fraction is computed on request. Each error class pairs a kind, for
 * code to branch on, with a text to show, and is built through named factories.
 */
#pragma once
// Pieces of vault notes with their vectors, hits of a vault search, snapshots of an indexing
// run, and the errors of indexing and querying vaults.

#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

struct ObsidianChunk {
  platform::UUID id;
  platform::UUID vaultId;
  platform::UUID noteId;
  std::string notePath;
  std::string noteTitle;
  std::string content;
  std::int64_t chunkIndex = 0;
  // Unset and empty differ: an unset vector is left out of the JSON, while an empty one is written
  // and comes back as present.
  std::optional<std::vector<float>> embedding;

  platform::json::Json toJSON() const;
  static ObsidianChunk fromJSON(const platform::json::Json& j);
};

struct ObsidianSearchResult {
  platform::UUID id;
  platform::UUID noteId;
  platform::UUID vaultId;
  std::string vaultName;
  std::string notePath;
  std::string noteTitle;
  std::string content;
  // May be negative: -0.5 is shown as -50 percent.
  float similarity = 0;

  std::int64_t similarityPercentage() const;

  platform::json::Json toJSON() const;
  static ObsidianSearchResult fromJSON(const platform::json::Json& j);
};

enum class ObsidianIndexingPhase { scanning, parsing, chunking, embedding, complete, error };
// The strings serve both as display text and as lookup keys. Matching is exact, so "Complete"
// finds a phase and "complete" does not; rewording one changes both uses.
ORVALE_RAW_ENUM(ObsidianIndexingPhase, {ObsidianIndexingPhase::scanning, "Scanning vault..."},
                {ObsidianIndexingPhase::parsing, "Parsing notes..."}, {ObsidianIndexingPhase::chunking, "Chunking content..."},
                {ObsidianIndexingPhase::embedding, "Generating embeddings..."}, {ObsidianIndexingPhase::complete, "Complete"},
                {ObsidianIndexingPhase::error, "Error"})

struct ObsidianIndexingProgress {
  using Phase = ObsidianIndexingPhase;

  Phase phase = Phase::scanning;
  std::optional<std::string> currentNote;
  std::int64_t notesProcessed = 0;
  std::int64_t totalNotes = 0;
  std::int64_t chunksGenerated = 0;
  double estimatedCost = 0;  // US dollars

  // notesProcessed / totalNotes when there is at least one note, else 0; not clamped.
  double progress() const {
    // The check avoids dividing by zero, and the casts keep the fraction: 1 of 4 gives 0.25, where
    // integer division would give 0.
    return totalNotes >= 1 ? static_cast<double>(notesProcessed) / static_cast<double>(totalNotes) : 0.0;
  }
};

// The private constructor leaves the factories as the way to make one, so kind and message stay
// paired. It must not become explicit, since the factories return a plain braced list.
class ObsidianIndexerError : public std::exception {
public:
  enum class Kind { vaultNotFound, notObsidianVault, embeddingFailed, apiError, noMarkdownFiles, noEmbeddingProvider };

  static ObsidianIndexerError vaultNotFound(const std::string& path) { return {Kind::vaultNotFound, "Vault folder not found: " + path}; }
  static ObsidianIndexerError notObsidianVault(const std::string& path) {
    return {Kind::notObsidianVault, "Not a valid Obsidian vault (missing .obsidian folder): " + path};
  }
  static ObsidianIndexerError embeddingFailed(const std::string& m) { return {Kind::embeddingFailed, "Failed to generate embeddings: " + m}; }
  static ObsidianIndexerError apiError(const std::string& m) { return {Kind::apiError, "API error: " + m}; }
  static ObsidianIndexerError noMarkdownFiles() { return {Kind::noMarkdownFiles, "No markdown files found in vault"}; }
  static ObsidianIndexerError noEmbeddingProvider() {
    return {Kind::noEmbeddingProvider, "No embedding provider configured. Add an OpenAI API key in Settings."};
  }

  Kind kind() const { return kind_; }
  const std::string& errorDescription() const { return text_; }
  // Points into text_, so the pointer is good only while this exception object lives.
  const char* what() const noexcept override { return text_.c_str(); }

private:
  ObsidianIndexerError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// Built like ObsidianIndexerError but unrelated to it except through std::exception, so a handler
// for one does not catch the other. Both have a vaultNotFound kind: there the message carries a
// path, here an identifier.
class ObsidianQueryError : public std::exception {
public:
  enum class Kind { vaultNotFound, queryFailed, notConfigured, noVaultsSelected };

  static ObsidianQueryError vaultNotFound(const platform::UUID& id) { return {Kind::vaultNotFound, "Vault not found: " + id.uuidString()}; }
  static ObsidianQueryError queryFailed(const std::string& m) { return {Kind::queryFailed, "Query failed: " + m}; }
  static ObsidianQueryError notConfigured() { return {Kind::notConfigured, "Obsidian query service is not configured."}; }
  static ObsidianQueryError noVaultsSelected() { return {Kind::noVaultsSelected, "No vaults selected for query."}; }

  Kind kind() const { return kind_; }
  const std::string& errorDescription() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

private:
  ObsidianQueryError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace orvale
