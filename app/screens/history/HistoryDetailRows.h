#pragma once
// The small rows the record detail tabs build their cards from: a section caption, a label
// and value behind a symbol, the round-badge rows of the settings and prompt cards, and one
// cost line. Each shows only what it is given.

#include "platform/ui/Runtime.h"

#include <optional>
#include <string>

namespace orvale {

// A label and a value behind a small accent symbol.
struct MetadataRow {
  std::string icon, label, value;
  bool operator==(const MetadataRow&) const = default;
  ui::Node body(ui::Context& ctx) const;
};

// A round badge (a symbol name, or an emoji drawn as text) with the label above the value.
struct SettingsUsedRow {
  std::string icon;
  ui::Color iconColor;
  std::string label, value;
  bool operator==(const SettingsUsedRow&) const = default;
  ui::Node body(ui::Context& ctx) const;
};

namespace history_detail {

// The caption over a card, padded on top only.
ui::Node sectionHeader(std::string title);
// A round badge with label and value on one line.
ui::Node promptConfigRow(std::string icon, ui::Color iconColor, std::string label, std::string value);
// One cost: "Free" (dimmed) at exactly 0, the note in brackets after the label.
ui::Node costDetailRow(std::string icon, std::string label, double cost, std::optional<std::string> note = std::nullopt);
// The round badge of the two badge rows.
ui::Node iconBadge(const std::string& icon, const ui::Color& color);
// The frame of a tab's cards: white, or white at 8 % when dark; radius 12.
ui::Node detailCard(ui::Node content, bool dark, double padding = 16);

}  // namespace history_detail

}  // namespace orvale
