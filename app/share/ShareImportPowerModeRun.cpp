/*
 * Puts a Power Mode orchestrator behind the small interface the import uses. `orchestrated`
 * gathers the dependencies, makes the orchestrator and hands it to `over`, which wraps it. The
 * wrapper keeps no results: each getter reads the orchestrator's present state.
 */
#include "app/share/ShareImportPowerModeRun.h"

#include "app/powermodes/execution/PowerModeOrchestrator.h"

namespace orvale {

namespace {

class OrchestratedShareImportRun final : public ShareImportPowerModeRun {
public:
  explicit OrchestratedShareImportRun(std::shared_ptr<PowerModeOrchestrator> run) : run_(std::move(run)) {}
  boost::asio::awaitable<void> processExistingText(std::string text, std::set<platform::UUID> ids) override {
    // The body first runs when it is awaited, so the wrapper must still exist then. From here on
    // the coroutine's own reference keeps the orchestrator, even if the wrapper goes during the
    // wait.
    auto run = run_;  // alive for the whole run
    co_await run->processExistingText(std::move(text), std::move(ids));
  }
  std::optional<PowerModeResult> currentResult() const override { return run_->session.get().currentResult(); }
  std::optional<std::string> errorMessage() const override { return run_->errorMessage.get(); }
  std::vector<std::string> providerNotices() const override { return run_->providerNotices.get(); }
  void cancel() override { run_->cancel(); }

private:
  std::shared_ptr<PowerModeOrchestrator> run_;
};

}  // namespace

std::shared_ptr<ShareImportPowerModeRun> ShareImportPowerModeRun::orchestrated(const PowerMode& mode, SharedSettings& settings,
                                                                          std::optional<platform::UUID> context,
                                                                          std::shared_ptr<ProviderFactoryProtocol> providers) {
  PowerModeOrchestrator::Dependencies deps;
  deps.settings = &settings;
  deps.providers = std::move(providers);
  // The outer optional is set even when `context` is empty, which tells "no context" apart from
  // "not given".
  deps.context.emplace(context);  // none stays none: never the active context in its place
  return over(PowerModeOrchestrator::make(mode, std::move(deps)));
}

std::shared_ptr<ShareImportPowerModeRun> ShareImportPowerModeRun::over(std::shared_ptr<PowerModeOrchestrator> run) {
  return std::make_shared<OrchestratedShareImportRun>(std::move(run));
}

}  // namespace orvale
