#pragma once
// The pieces every local-engine card is built from: the frame, the header with its icon tile
// and optional status badge, the unavailable row, the feature labels and the full-width action
// button. A card shows the stored settings record and leaves all work to its host's callbacks.

#include "platform/ui/Runtime.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvale {

// White card (white at 5 % in dark appearance), rounded 12, with a faint secondary border.
struct LocalEngineCardFrame {
  std::vector<ui::Node> content;
  ui::Node body(ui::Context& ctx) const;
};

// A small capsule: checkmark and text, all in one colour, on that colour at 15 %.
struct LocalEngineStatusBadge {
  std::string text;
  ui::Color color;
  ui::Node body(ui::Context& ctx) const;
};

// Icon tile, title and subtitle, a spacer, and the badge when there is one. `titleTag` sits
// beside the title when given.
struct LocalEngineCardHeader {
  std::string icon;
  ui::Color iconColor;
  std::string title;
  std::string subtitle;
  std::optional<LocalEngineStatusBadge> badge;
  std::optional<ui::Node> titleTag;
  ui::Node body(ui::Context& ctx) const;
};

struct LocalEngineUnavailableRow {
  std::string title;
  std::string detail;
  bool detailVerbatim = false;  // a stored reason is shown as it stands
  ui::Node body(ui::Context& ctx) const;
};

struct LocalEngineFeatureLabels {
  std::vector<std::pair<std::string, std::string>> labels;  // title, symbol
  ui::Node body(ui::Context& ctx) const;
};

// A plain-style button whose label is centred across the card on a coloured rounded background.
struct LocalEngineActionButton {
  std::string title;
  ui::Font font;
  std::optional<std::string> symbol;
  bool symbolAfterTitle = false;
  std::optional<ui::Font> symbolFont;
  ui::Color foreground;
  double verticalPadding = 10;
  ui::Color background;
  double cornerRadius = 10;
  std::function<void()> action;
  ui::Node body(ui::Context& ctx) const;
};

// The card's column: header, divider, working section, feature labels, inside the frame.
ui::Node localEngineCard(LocalEngineCardHeader header, ui::Node section, LocalEngineFeatureLabels features);

// A model download in progress: "Downloading <what>...", the bar, the bytes so far and the
// percentage, and a Cancel button in red.
ui::Node localEngineDownloadProgress(const std::string& what, double progress, std::int64_t bytes, ui::Color tint,
                                     std::function<void()> onCancel);

// A switch labelled in the subheadline font, tinted, bound to a field of a settings record.
ui::Node localEngineSwitch(std::string label, ui::Color tint, ui::Binding<bool> isOn);

template <class T>
ui::Node piece(T value, std::string name) {
  return ui::view(std::move(value), std::move(name));
}

}  // namespace orvale
