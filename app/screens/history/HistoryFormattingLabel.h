#pragma once
// What a history record says about its formatting. A record dictated in the raw mode is still
// rewritten when a context, its memory or a custom template asks for it; such a record is
// "Formatted", not "Raw". Whether a call was made is read from the record's processing steps.

#include "core/models/TranscriptionRecord.h"

#include <string>
#include <string_view>

namespace orvale {

struct HistoryFormattingLabel {
  std::string icon;
  std::string name;
  bool operator==(const HistoryFormattingLabel&) const = default;

  static constexpr std::string_view kFormattedIcon = "wand.and.stars";
  static constexpr std::string_view kFormattedName = "Formatted";

  // The mode's own icon and name, except for a raw-mode record that a formatting call rewrote.
  static HistoryFormattingLabel of(const TranscriptionRecord& record);
  // A formatting step in the record's processing metadata.
  static bool wasFormatted(const TranscriptionRecord& record);
};

}  // namespace orvale
