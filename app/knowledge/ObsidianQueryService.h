#pragma once
// Answers a Power Mode's questions to the downloaded note vaults: the query text is embedded
// and the vault store searched within the chosen vaults; or one chunk per note is listed for
// browsing. Built only when an OpenAI key is configured. Store calls run on the shared pool.

#include "app/dictation/ProviderEndpoints.h"
#include "app/knowledge/ObsidianVectorStore.h"
#include "core/knowledge/EmbeddingService.h"
#include "core/models/LogEntry.h"
#include "platform/UUID.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class SharedSettings;

class ObsidianQueryService {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;

  // One hit; the app's own record, not the shared module's of the same name.
  struct ObsidianSearchResult {
    platform::UUID id;  // fresh for every result
    platform::UUID vaultId;
    std::string vaultName;
    platform::UUID noteId;
    std::string notePath;
    std::string noteTitle;
    std::string chunkContent;
    float similarity = 0;
  };

  class ObsidianQueryError : public std::exception {
  public:
    enum class Kind { vaultNotFound, queryFailed, notConfigured, noVaultsSelected };
    static ObsidianQueryError vaultNotFound(const platform::UUID& id);
    static ObsidianQueryError queryFailed(const std::string& message);
    static ObsidianQueryError notConfigured();
    static ObsidianQueryError noVaultsSelected();
    Kind kind() const { return kind_; }
    const std::string& errorDescription() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    ObsidianQueryError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
  };

  struct Dependencies {
    std::optional<std::filesystem::path> dbPath;  // the app-group container's store when none
    HTTPClient* httpClient = nullptr;             // HTTPClient::shared() when none
    ProviderEndpoints endpoints;                  // where the app's OpenAI provider is reached
    Logger log;                                   // the shared log when none
  };

  // None without an OpenAI key (nothing opened); throws the store's error when it cannot open.
  static boost::asio::awaitable<std::unique_ptr<ObsidianQueryService>> makeConfigured(SharedSettings& settings);
  static boost::asio::awaitable<std::unique_ptr<ObsidianQueryService>> makeConfigured(SharedSettings& settings,
                                                                                      Dependencies deps);

  ObsidianQueryService(std::shared_ptr<ObsidianVectorStore> store, std::unique_ptr<EmbeddingService> embeddings,
                       Logger log = {});

  // Most similar first; throws noVaultsSelected or queryFailed.
  boost::asio::awaitable<std::vector<ObsidianSearchResult>> query(std::string text, std::vector<platform::UUID> vaultIds,
                                                                  std::int64_t limit, float minSimilarity);
  // One per note, by title, similarity 1.
  boost::asio::awaitable<std::vector<ObsidianSearchResult>> loadAllNotes(std::vector<platform::UUID> vaultIds,
                                                                         std::int64_t limit);

private:
  void log(std::string message, LogEntry::LogLevel level) const;

  std::shared_ptr<ObsidianVectorStore> vectorStore_;
  std::unique_ptr<EmbeddingService> embeddingService_;
  Logger log_;
};

}  // namespace orvale
