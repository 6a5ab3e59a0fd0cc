/*
 * Builds the "Timing" tab as a column of headed cards: the processing timeline, then the audio
 * details. The timeline has a row for each recorded step and the stored total, or a short
 * explanation when the record has no processing details. The two text functions turn seconds into
 * words and share one range check, which has to pass before a double is cast to an integer.
 */
#include "app/screens/history/HistoryTimingTab.h"

#include "app/screens/history/HistoryDetailRows.h"
#include "core/ui/AppTheme.h"
#include "core/ui/ProviderIcon.h"
#include "platform/text/Formatters.h"

#include <cmath>

namespace orvale {

using namespace ui;
using namespace history_detail;

namespace timing_tab {
// 2^63, which a double holds exactly. The greatest 64-bit signed value, 2^63 - 1, has no double of
// its own and would round up to this, so the limit is compared with `<`.
constexpr double kTwoToThe63 = 9223372036854775808.0;
// Casting a double that is out of range, infinite or not a number to an integer is undefined in
// C++, so both text functions ask this first. The bounds themselves are refused.
bool fits(double v) { return std::isfinite(v) && v < kTwoToThe63 && v > -kTwoToThe63; }
}  // namespace timing_tab

// The cast cuts the fraction: 59.9 gives "59 seconds", 60 gives "1m 0s" and 3725 gives "62m 5s".
std::string HistoryTimingTab::durationText(double seconds) {
  if (!timing_tab::fits(seconds)) return "—";
  const auto s = static_cast<long long>(seconds);
  if (s <= 59) return std::to_string(s) + " seconds";
  return std::to_string(s / 60) + "m " + std::to_string(s % 60) + "s";
}

// The check is made on the milliseconds, not the seconds: 1e16 seconds would fit, but times 1000
// it is 1e19 and does not. Parts of a millisecond are cut.
std::string HistoryTimingTab::totalText(double seconds) {
  const double ms = seconds * 1000;
  if (!timing_tab::fits(ms)) return "—";
  return std::to_string(static_cast<long long>(ms)) + "ms";
}

Node HistoryTimingTab::body(Context&) const {
  std::vector<Node> blocks{sectionHeader("PROCESSING TIMELINE")};
  // The metadata is optional and is read below without another check, so this test must keep
  // implying that it is present.
  if (record.hasProcessingDetails()) {
    std::vector<Node> rows;
    // Rows keep the order in which the steps were stored, and each takes its step's own id as
    // identity.
    for (const auto& step : record.processingMetadata->steps)
      rows.push_back(HStack({Symbol(std::string(icon(step.stepType))).font(Font::caption()).foregroundStyle(systemColor(color(step.stepType))).frame(24, std::nullopt),
                             Text(std::string(displayName(step.stepType))).font(Font::subheadline()).foregroundStyle(Color::primary()), Spacer(),
                             Text(step.responseTimeFormatted()).font(Font::subheadline()).monospacedDigit().foregroundStyle(Color::secondary())})
                         .id(step.id.uuidString())
                         .accessibilityIdentifier("timing.step"));
    rows.push_back(Divider());
    // The total is the stored figure, not a sum of the rows above, so the two need not agree.
    rows.push_back(HStack({LocalizedText("Total Processing").font(Font::subheadline().weighted("semibold")), Spacer(),
                           Text(totalText(record.processingMetadata->totalProcessingTime))
                               .font(Font::subheadline().weighted("bold"))
                               .monospacedDigit()
                               .foregroundStyle(AppTheme::accent())
                               .accessibilityIdentifier("timing.total")}));
    blocks.push_back(detailCard(VStack(std::move(rows), 12), dark).accessibilityIdentifier("timing.card"));
  } else {
    blocks.push_back(detailCard(VStack({Symbol("clock.arrow.circlepath").font(Font::title2()).foregroundStyle(Color::tertiary()),
                                        LocalizedText("Detailed timing not available").font(Font::caption()).foregroundStyle(Color::tertiary()),
                                        LocalizedText("No step timings were recorded for this transcription.")
                                            .font(Font::caption2())
                                            .foregroundStyle(Color::named("quaternary"))
                                            .multilineTextAlignment("center")},
                                       8)
                                     .maxWidthInfinity(),
                                 dark, 24)
                         .accessibilityIdentifier("timing.fallback"));
  }
  blocks.push_back(sectionHeader("AUDIO INFO"));
  // Formatted at each drawing with the current formatters: a medium date and a short time.
  const auto date = platform::Formatters::current().dateTime(record.timestamp, platform::DateStyle::mediumStyle, platform::DateStyle::shortStyle);
  blocks.push_back(detailCard(VStack({ui::view(MetadataRow{"calendar", "Date", date}),
                                      ui::view(MetadataRow{"clock", "Recording Duration", durationText(record.duration)})},
                                     12),
                              dark)
                       .accessibilityIdentifier("timing.audio"));
  return VStack(std::move(blocks), 16, "leading").accessibilityIdentifier("detail.timingTab");
}

}  // namespace orvale
