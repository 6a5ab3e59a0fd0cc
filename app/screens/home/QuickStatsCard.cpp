#include "app/screens/home/QuickStatsCard.h"

#include "app/persistence/CoreDataManager.h"
#include "app/persistence/HistoryIndex.h"
#include "app/persistence/SharedSettings.h"
#include "core/ui/ButtonStyles.h"

#include <cstdio>

namespace orvale {

using namespace ui;

std::string QuickStatsCard::timeText(double totalSeconds) {
  const auto seconds = static_cast<long long>(totalSeconds);
  if (seconds < 60) return "0m";
  const long long minutes = seconds / 60;
  if (seconds < 3600) return std::to_string(minutes) + "m";
  return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
}

std::string QuickStatsCard::wordsText(std::int64_t words) {
  char out[32];
  if (words <= 999) return std::to_string(words);
  if (words <= 999'999) std::snprintf(out, sizeof out, "%.1fK", static_cast<double>(words) / 1000);
  else std::snprintf(out, sizeof out, "%.1fM", static_cast<double>(words) / 1'000'000);
  return out;
}

std::string QuickStatsCard::countText(std::int64_t count) {
  return count <= 999'999 ? std::to_string(count) : wordsText(count);
}

std::int64_t QuickStatsCard::words(const TranscriptionRecord& record) { return HistoryIndex::words(record); }

Node QuickStatsCard::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The app's record store keeps the totals with its history; while that is still being read at
  // start (and the store kept none) the three history figures stay blank and the card says it
  // is counting; they are drawn when the read is in.
  std::optional<HistoryIndex::Totals> totals;
  if (history) {
    totals = HistoryIndex::totalsOf(history->transcriptionHistory());
  } else {
    CoreDataManager& store = CoreDataManager::shared();
    ctx.observe(store.historyVersion);
    totals = store.historyTotals();
  }
  std::int64_t uses = 0;
  for (const auto& m : settings.powerModes.get()) uses += m.usageCount;

  auto stat = [](std::string icon, std::string value, std::string label) {
    return ui::view(ThemedStatItem{std::move(icon), std::move(value), label}).maxWidthInfinity().accessibilityIdentifier("stat." + label);
  };
  auto divider = [] { return Rectangle().fill(Color::secondary().opacity(0.3)).frame(1, 40); };
  Node row = HStack({stat("waveform", totals ? countText(totals->records) : "", "Transcriptions"), divider(),
                     stat("bolt.fill", countText(uses), "Power Modes"), divider(),
                     stat("clock", totals ? timeText(totals->seconds) : "", "Time"), divider(),
                     stat("text.word.spacing", totals ? wordsText(totals->words) : "", "Words")},
                    0)
                 .padding("vertical", 16)
                 .padding("horizontal", 12);
  // A home whose figures were never kept has them counted at start, beside the first screen.
  if (!totals)
    row = VStack({std::move(row), Text("Counting…").font(Font::caption()).foregroundStyle(Color::secondary())
                                      .padding("bottom", 10)
                                      .accessibilityIdentifier("quickStats.counting")},
                 0);
  return glassBackground(std::move(row), 16, false).accessibilityIdentifier("quickStats");
}

}  // namespace orvale
