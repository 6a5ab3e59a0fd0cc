#pragma once
// The app's logo, painted in the caller's colour and sized by the caller; the microphone
// symbol when the logo image is not in the asset catalogue.

#include "core/ui/ProviderIcon.h"
#include "platform/ui/Runtime.h"

namespace orvale {

struct OrvaleLogoView {
  static constexpr const char* kAssetName = "OrvaleLogo";
  AssetLookup assets = assetImageExists;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
