#pragma once
// What the import needs of a Power Mode run on its text: run it with the chosen output
// actions, then the result or the error, and a cancel that closes whatever the run awaits.
// The app's run is the Power Mode orchestrator; tests script one.

#include "core/models/PowerMode.h"
#include "core/models/PowerModeResult.h"
#include "platform/UUID.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvale {

class PowerModeOrchestrator;
class ProviderFactoryProtocol;
class SharedSettings;

class ShareImportPowerModeRun {
public:
  virtual ~ShareImportPowerModeRun() = default;
  // Runs the Power Mode on `text` and executes the selected output actions.
  virtual boost::asio::awaitable<void> processExistingText(std::string text, std::set<platform::UUID> selectedOutputActionIds) = 0;
  virtual std::optional<PowerModeResult> currentResult() const = 0;
  virtual std::optional<std::string> errorMessage() const = 0;
  // Which provider choices of the run could not serve and what served instead, one line each.
  virtual std::vector<std::string> providerNotices() const { return {}; }
  // Ends the run: what it awaits is cancelled and it delivers, saves and executes nothing more.
  virtual void cancel() = 0;

  // The orchestrator's run of `mode` over `settings` (not started from the keyboard), with the
  // context the import shows: `context`, or none at all, never the active one in its place;
  // its providers from `providers` (a factory over the settings when none), as the import's own.
  static std::shared_ptr<ShareImportPowerModeRun> orchestrated(const PowerMode& mode, SharedSettings& settings,
                                                               std::optional<platform::UUID> context,
                                                               std::shared_ptr<ProviderFactoryProtocol> providers = nullptr);
  // The import's run over an orchestrator made for it.
  static std::shared_ptr<ShareImportPowerModeRun> over(std::shared_ptr<PowerModeOrchestrator> run);
};

}  // namespace orvale
