/*
 * Picks the icon and name shown for a record's formatting: of() takes them from the mode, unless
 * wasFormatted finds a formatting step in a raw-mode record.
 */
#include "app/screens/history/HistoryFormattingLabel.h"

#include <algorithm>

namespace orvale {

bool HistoryFormattingLabel::wasFormatted(const TranscriptionRecord& record) {
  // Without metadata there is no step to find, so a raw record keeps the raw label.
  if (!record.processingMetadata) return false;
  const auto& steps = record.processingMetadata->steps;
  return std::any_of(steps.begin(), steps.end(), [](const ProcessingStepInfo& s) { return s.stepType == ProcessingStepType::formatting; });
}

HistoryFormattingLabel HistoryFormattingLabel::of(const TranscriptionRecord& record) {
  if (record.mode == FormattingMode::raw && wasFormatted(record)) return {std::string(kFormattedIcon), std::string(kFormattedName)};
  return {std::string(orvale::icon(record.mode)), std::string(orvale::displayName(record.mode))};
}

}  // namespace orvale
