#pragma once
// A configured provider in the settings lists: its logo and name, whether its key is present
// (for providers that need one), and a chip per model it serves. A tap goes to `onEdit`.

#include "core/models/AIProviderConfig.h"
#include "platform/ui/Runtime.h"

#include <functional>

namespace orvale {

struct ConfiguredAIProviderRow {
  AIProviderConfig config;
  ui::ColorScheme colorScheme = ui::ColorScheme::light;  // the row draws the same in both
  std::function<void()> onEdit;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
