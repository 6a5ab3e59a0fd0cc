/*
 * Puts a Power Mode run's knowledge requests onto the app's own services. Document requests go to
 * one `RAGOrchestrator` owned for the object's whole life, which must be configured with a key
 * before it can answer. Note searches are different: each `makeNoteSearch` call builds a fresh
 * service from the settings and wraps it in an adapter that owns it.
 */
#include "app/powermodes/execution/PowerModeKnowledge.h"

#include "app/knowledge/RAGOrchestrator.h"
#include "app/persistence/SharedSettings.h"

namespace orvale {

namespace {

class AppNoteSearch final : public PowerModeNoteSearch {
public:
  explicit AppNoteSearch(std::unique_ptr<ObsidianQueryService> service) : service_(std::move(service)) {}
  boost::asio::awaitable<std::vector<ObsidianSearchResult>> query(std::string text, std::vector<platform::UUID> vaultIds,
                                                                  std::int64_t limit, float minSimilarity) override {
    co_return co_await service_->query(std::move(text), std::move(vaultIds), limit, minSimilarity);
  }
  boost::asio::awaitable<std::vector<ObsidianSearchResult>> loadAllNotes(std::vector<platform::UUID> vaultIds,
                                                                         std::int64_t limit) override {
    co_return co_await service_->loadAllNotes(std::move(vaultIds), limit);
  }

private:
  std::unique_ptr<ObsidianQueryService> service_;
};

}  // namespace

AppPowerModeKnowledge::AppPowerModeKnowledge() : documents_(std::make_unique<RAGOrchestrator>()) {}
AppPowerModeKnowledge::~AppPowerModeKnowledge() = default;

bool AppPowerModeKnowledge::documentsConfigured() const { return documents_->isConfigured(); }

boost::asio::awaitable<void> AppPowerModeKnowledge::configureDocuments(std::string apiKey) {
  co_await documents_->configure(std::move(apiKey));
}

boost::asio::awaitable<std::vector<SimilarityResult>> AppPowerModeKnowledge::queryDocuments(std::string text, PowerMode mode) {
  // Of the whole query result only the chunks go back to the caller; the rest is dropped here.
  auto result = co_await documents_->query(std::move(text), std::move(mode), std::nullopt);
  co_return std::move(result.chunks);
}

boost::asio::awaitable<std::shared_ptr<PowerModeNoteSearch>> AppPowerModeKnowledge::makeNoteSearch(SharedSettings& settings) {
  auto service = co_await ObsidianQueryService::makeConfigured(settings);
  // No service gives a null pointer rather than an adapter around nothing, so callers test the
  // search once and `service_` is set in adapters made here.
  if (!service) co_return nullptr;
  co_return std::make_shared<AppNoteSearch>(std::move(service));
}

}  // namespace orvale
