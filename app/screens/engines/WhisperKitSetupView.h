#pragma once
// The Whisper engine here is whisper.cpp on the CPU, over ggml model files.
// The on-device Whisper screen: pick one of the nine models, have the app's installer make it
// ready from the files in its folder, switch on-device transcription on once it is ready, and
// delete the model's folder again. Without an engine it says so and offers no download.

#include "app/screens/engines/EngineServices.h"
#include "core/models/WhisperModel.h"
#include "platform/text/Formatters.h"
#include "platform/ui/Runtime.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvale {

// The speed warning of a model on a chip generation.
struct WhisperSpeedWarning {
  std::string symbol;
  ui::Color color;
  bool operator==(const WhisperSpeedWarning&) const = default;
};

// One selectable model: check mark, name with its badges, description, speed warning, size.
struct ModelSelectionRow {
  WhisperModel model = WhisperModel::largeV3;
  bool isSelected = false;
  bool isRecommended = false;
  std::int64_t chipGeneration = 15;
  std::function<void()> onSelect;
  ui::Node body(ui::Context& ctx) const;

  // Orange triangle below the minimum less one, yellow circle below the minimum, else none.
  static std::optional<WhisperSpeedWarning> speedWarning(WhisperModel model, std::int64_t chipGeneration);
};

struct WhisperKitSetupView {
  // Every model is judged against this generation; the machine is not inspected.
  static constexpr std::int64_t kChipGeneration = 15;

  EngineServices engines;
  std::optional<platform::Formatters> formatters;  // none: the user's locale and zone

  ui::Node body(ui::Context& ctx) const;

  // "%.0f MB" below 1000 MB, else "%.1f GB".
  static std::string formatBytes(std::int64_t bytes);
};

}  // namespace orvale
