#pragma once
// One result version against the one before it, line by line: a single forward pass with a
// look-ahead of one line on each side (not a longest-common-subsequence diff). Unchanged lines
// plain, added lines "+" on green, removed lines "-" on red and struck through.

#include "platform/UUID.h"
#include "platform/ui/Node.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvale {

enum class DiffType { unchanged, added, removed };

struct DiffElement {
  platform::UUID id;  // made with the element: a row's identity for one draw
  DiffType type = DiffType::unchanged;
  std::string line;
};

// Every line of both texts once, each side's lines in their own order; lines compare as
// canonically equivalent Unicode texts, untrimmed.
std::vector<DiffElement> computeLineDiff(std::string_view oldText, std::string_view newText);

struct InlineDiffView {
  std::string oldText;
  std::string newText;
  bool operator==(const InlineDiffView&) const = default;
  ui::Node body(ui::Context&) const;
  static ui::Node diffRow(const DiffElement& element);
};

}  // namespace orvale
