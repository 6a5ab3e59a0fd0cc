#pragma once
// The "Transcription & AI" hub of the settings: the configured cloud providers and the way to
// add, edit and remove them, the on-device engines and self-hosted servers, the default
// providers with the local-only Privacy Mode, the recording options with the network's state,
// and the provider catalogue's status. Every value lives in the settings store; the on-device
// engine records are brought in line with the machine each time the hub appears.

#include "app/catalogue/RemoteConfigManager.h"
#include "app/screens/engines/EngineServices.h"
#include "app/providers/ProviderModelDiscovery.h"
#include "core/models/AudioQualityMode.h"
#include "platform/ui/Runtime.h"

#include <memory>
#include <string>

namespace orvale {

class SharedSettings;

class NetworkQualityMonitor;

struct TranscriptionAISettingsView {
  EngineServices engines;                              // none: the app's
  const NetworkQualityMonitor* network = nullptr;      // none: the shared monitor
  RemoteConfigManager* catalogue = nullptr;            // none: the shared one
  std::shared_ptr<ProviderModelDiscovery> discovery;   // the editors' network operations; none: real

  ui::Node body(ui::Context& ctx) const;

  // The five providers that stream, by raw value only.
  static bool currentProviderSupportsStreaming(AIProvider provider);
  // The transcription default's short name, else "Using defaults".
  static std::string defaultProvidersSummary(const SharedSettings& settings);
  // The ready, switched-on Whisper model and at least one usable on-device text or
  // translation engine.
  static bool showsPrivacyModeRow(const SharedSettings& settings);
  // Green for high (and auto), yellow for standard, orange for low bandwidth.
  static ui::Color networkColor(AudioQualityMode recommended);
};

}  // namespace orvale
