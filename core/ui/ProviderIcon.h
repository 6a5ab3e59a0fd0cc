#pragma once
// The circular badge of a provider or local engine, in four sizes and three styles. Each icon
// prefers a logo from the asset catalogue and otherwise shows a system symbol; whether the logo
// exists is decided when the icon is made.

#include "core/models/AIProvider.h"
#include "core/models/LocalModelType.h"
#include "core/models/NamedColor.h"
#include "core/models/ProviderSelection.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvale {

// Whether the asset catalogue (the `assets` folder of the program's resources) holds an image.
using AssetLookup = std::function<bool(std::string_view name)>;
bool assetImageExists(std::string_view name);

ui::Color systemColor(NamedColor c);

struct ProviderIcon {
  enum class IconSize { small, medium, large, extraLarge };
  enum class IconStyle { filled, outline, plain };
  struct Metrics {
    double frame, glyphScale, glyph, cornerRadius;
    double badge, badgeSymbol;  // 0 where the size shows no category badge
  };
  static Metrics metrics(IconSize size);

  AIProvider provider;
  IconSize size = IconSize::medium;
  IconStyle style = IconStyle::filled;
  bool isDisabled = false;
  bool hasCustomIcon = false;

  static ProviderIcon make(AIProvider provider, IconSize size, IconStyle style, bool isDisabled,
                           const AssetLookup& assets = assetImageExists);
  static ui::Color brandColor(AIProvider p);
  static std::string_view symbol(AIProvider p);
  static std::optional<std::string_view> assetName(AIProvider p);

  ui::Node body(ui::Context& ctx) const;
};

// The shared composition: background by style, glyph centred at the size's glyph side.
ui::Node providerBadge(ui::Node glyph, ui::Color tint, ProviderIcon::IconSize size, ProviderIcon::IconStyle style);

struct LocalProviderIcon {
  LocalModelType type;
  ProviderIcon::IconSize size = ProviderIcon::IconSize::medium;
  ProviderIcon::IconStyle style = ProviderIcon::IconStyle::filled;
  static ui::Color color(LocalModelType t);
  static std::string_view symbol(LocalModelType t);
  ui::Node body(ui::Context& ctx) const;
};

// Whatever a stored selection points to; "sparkles" in the fallback colour when there is none.
struct ProviderSelectionIcon {
  std::optional<ProviderSelection> selection;
  ProviderIcon::IconSize size = ProviderIcon::IconSize::medium;
  ProviderIcon::IconStyle style = ProviderIcon::IconStyle::filled;
  ui::Color fallbackColor;
  AssetLookup assets = assetImageExists;
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
