#pragma once
// The root of the Settings tab: the Tethra row (and, while a session runs, its status card),
// one row per settings area with a summary of its current state, and the About rows. It writes
// nothing but a re-read of the keyboard's layout values each time it is shown.

#include "app/screens/engines/EngineServices.h"
#include "platform/desktop/LABiometryType.h"
#include "platform/ui/Runtime.h"

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <string>

namespace orvale {

class BiometricAuthManager;
class ScreenContextCapture;
class SharedSettings;
class TethraSessionManager;

// What the settings root reaches beyond the store; an environment object, or the process's.
struct SettingsServices {
  TethraSessionManager* tethra = nullptr;       // the process's manager when none
  ScreenContextCapture* capture = nullptr;      // the process's screen capture when none
  BiometricAuthManager* biometric = nullptr;    // the process's lock when none
  EngineServices engines;                       // the "Transcription & AI" hub's; none: the app's
  // Shows one of the product's pages in the browser (only the app's table of pages opens).
  std::function<void(const std::string& url)> openWebPage;

  static std::shared_ptr<SettingsServices> standard(boost::asio::any_io_executor executor);
  // The runtime's services, or the process's standard ones.
  static std::shared_ptr<SettingsServices> of(ui::Context& ctx);
};

struct SettingsView {
  ui::Node body(ui::Context& ctx) const;

  // The summaries under the rows, from the store's current values.
  static std::string tethraAppsSummary(const SharedSettings& settings);
  static std::string voiceLanguageSummary(const SharedSettings& settings);
  static std::string transcriptionSummary(const SharedSettings& settings);
  static std::string personalizationSummary(const SharedSettings& settings);
  static std::string powerModeSummary(const SharedSettings& settings);
  static std::string keyboardSummary(const SharedSettings& settings);
  static std::string securitySummary(const SharedSettings& settings, platform::LABiometryType biometry);
  static std::string vaultsSummary(const SharedSettings& settings);
};

}  // namespace orvale
