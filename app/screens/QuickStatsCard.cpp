/*
 * Adds up the stored dictation records and the power modes' use counts and shows four figures in a
 * row on a glass card. The body reads the whole history each time it runs, from the store it was
 * given or else the shared one, and keeps no totals between runs.
 */
#include "app/screens/QuickStatsCard.h"

#include "app/dictation/DictationRecordStore.h"
#include "app/persistence/SharedSettings.h"
#include "core/ui/ButtonStyles.h"

#include <cstdio>

namespace orvale {

using namespace ui;

// Rounds down to whole minutes: 59 s gives "0m", 3599 s gives "59m" and 3660 s gives "1h 1m".
std::string QuickStatsCard::timeText(double totalSeconds) {
  const auto seconds = static_cast<long long>(totalSeconds);
  if (seconds < 60) return "0m";
  const long long minutes = seconds / 60;
  if (seconds < 3600) return std::to_string(minutes) + "m";
  return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
}

// Exact up to 999, then one decimal: 1500 gives "1.5K" and 2300000 gives "2.3M".
std::string QuickStatsCard::wordsText(std::int64_t words) {
  char out[32];
  if (words <= 999) return std::to_string(words);
  if (words <= 999'999) std::snprintf(out, sizeof out, "%.1fK", static_cast<double>(words) / 1000);
  else std::snprintf(out, sizeof out, "%.1fM", static_cast<double>(words) / 1'000'000);
  return out;
}

// A count stored with the costs wins; the text is counted only when there is none.
std::int64_t QuickStatsCard::words(const TranscriptionRecord& record) {
  if (record.costBreakdown && record.costBreakdown->wordCount) return *record.costBreakdown->wordCount;
  return CostBreakdown::countWords(record.text);
}

Node QuickStatsCard::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  const TranscriptionHistoryStore& store = history ? *history : CoreDataRecordStore::shared();
  const std::vector<TranscriptionRecord> records = store.transcriptionHistory();
  double seconds = 0;
  std::int64_t words = 0;
  for (const auto& r : records) {
    seconds += r.duration;
    // The class name is needed here because the local total hides the method.
    words += QuickStatsCard::words(r);
  }
  std::int64_t uses = 0;
  for (const auto& m : settings.powerModes.get()) uses += m.usageCount;

  auto stat = [](std::string icon, std::string value, std::string label) {
    // The label is copied, not moved, since the identifier after it still uses it.
    return ui::view(ThemedStatItem{std::move(icon), std::move(value), label}).maxWidthInfinity().accessibilityIdentifier("stat." + label);
  };
  auto divider = [] { return Rectangle().fill(Color::secondary().opacity(0.3)).frame(1, 40); };
  Node row = HStack({stat("waveform", std::to_string(records.size()), "Transcriptions"), divider(),
                     stat("bolt.fill", std::to_string(uses), "Power Modes"), divider(),
                     stat("clock", timeText(seconds), "Time"), divider(),
                     stat("text.word.spacing", wordsText(words), "Words")},
                    0)
                 .padding("vertical", 16)
                 .padding("horizontal", 12);
  return glassBackground(std::move(row), 16, false).accessibilityIdentifier("quickStats");
}

}  // namespace orvale
