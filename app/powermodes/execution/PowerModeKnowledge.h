#pragma once
// What a Power Mode run asks of the knowledge base: the mode's documents (configured with the
// user's OpenAI key on first need) and the note vaults' search. `AppPowerModeKnowledge` serves
// it over the app's `RAGOrchestrator` and `ObsidianQueryService`; tests give their own.

#include "app/knowledge/ObsidianQueryService.h"
#include "core/knowledge/DocumentChunk.h"
#include "core/models/PowerMode.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvale {

class RAGOrchestrator;
class SharedSettings;

using ObsidianSearchResult = ObsidianQueryService::ObsidianSearchResult;

// The note vaults' search of one orchestrator.
class PowerModeNoteSearch {
public:
  virtual ~PowerModeNoteSearch() = default;
  // Best first, at most `limit`, each at least `minSimilarity`; throws the service's error.
  virtual boost::asio::awaitable<std::vector<ObsidianSearchResult>> query(std::string text,
                                                                          std::vector<platform::UUID> vaultIds,
                                                                          std::int64_t limit, float minSimilarity) = 0;
  // One entry per note, by title; throws the store's error.
  virtual boost::asio::awaitable<std::vector<ObsidianSearchResult>> loadAllNotes(std::vector<platform::UUID> vaultIds,
                                                                                 std::int64_t limit) = 0;
};

class PowerModeKnowledge {
public:
  virtual ~PowerModeKnowledge() = default;
  // A key, an embedding client and an open document database.
  virtual bool documentsConfigured() const = 0;
  // Sets the key and the embedding client and opens the database; throws the store's error.
  virtual boost::asio::awaitable<void> configureDocuments(std::string apiKey) = 0;
  // The mode's best document chunks (its own limit and threshold); throws the store's error,
  // `noRelevantChunksFound` among them.
  virtual boost::asio::awaitable<std::vector<SimilarityResult>> queryDocuments(std::string text, PowerMode mode) = 0;
  // The note search, or none without an OpenAI key; throws when the note store cannot open.
  virtual boost::asio::awaitable<std::shared_ptr<PowerModeNoteSearch>> makeNoteSearch(SharedSettings& settings) = 0;
};

class AppPowerModeKnowledge final : public PowerModeKnowledge {
public:
  AppPowerModeKnowledge();
  ~AppPowerModeKnowledge() override;
  bool documentsConfigured() const override;
  boost::asio::awaitable<void> configureDocuments(std::string apiKey) override;
  boost::asio::awaitable<std::vector<SimilarityResult>> queryDocuments(std::string text, PowerMode mode) override;
  boost::asio::awaitable<std::shared_ptr<PowerModeNoteSearch>> makeNoteSearch(SharedSettings& settings) override;

private:
  std::unique_ptr<RAGOrchestrator> documents_;
};

}  // namespace orvale
