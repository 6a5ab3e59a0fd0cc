#pragma once
// The sheet from which the user adds a model that runs without a cloud provider: the on-device
// engines that still need setting up (each pushes its set-up screen inside the sheet) and the
// three kinds of self-hosted server (each opens the provider editor pre-filled for it). A saved
// server is added and the whole sheet closes; when a server is already stored, the user is
// asked before it is replaced.

#include "app/screens/engines/EngineServices.h"
#include "app/providers/ProviderModelDiscovery.h"
#include "core/models/AIProviderConfig.h"
#include "core/models/LocalModelType.h"
#include "platform/ui/Runtime.h"

#include <memory>
#include <optional>
#include <string>

namespace orvale {

// The label of every option row: a tinted symbol tile, the title with an optional badge, and
// the description.
struct AddLocalModelOptionLabel {
  LocalModelType type = LocalModelType::whisperKit;
  std::string title;
  std::string description;
  std::optional<std::string> badge;
  ui::Color badgeColor;
  ui::Node body(ui::Context& ctx) const;
};

struct AddLocalModelSheet {
  EngineServices engines;
  std::shared_ptr<ProviderModelDiscovery> discovery;  // the editor's network operations; none: real

  ui::Node body(ui::Context& ctx) const;

  // A fresh configuration for a self-hosted server of that kind: provider local, no key,
  // Power Mode only, the kind's loopback address and default model.
  static AIProviderConfig serverConfiguration(LocalProviderType type);
};

}  // namespace orvale
