/*
 * Builds the detail screen of one Power Mode as a single scrolling column: header, run and edit
 * buttons, instruction, recent history, memory if it is switched on, and stats. It draws on two
 * copies of the mode: the one the screen was opened with supplies most of the content, while the
 * memory parts use the store's present entry. History comes from the record store, and a change
 * there draws the screen again. DetailSections supplies the shared building blocks, which get
 * "powerModeDetail" as the prefix of their identifiers.
 */
#include "app/screens/powermodes/PowerModeDetailView.h"

#include "app/persistence/CoreDataManager.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/PowerModeIcon.h"
#include "app/screens/root/RootScreens.h"
#include "app/screens/memory/DetailSections.h"
#include "core/ui/AppTheme.h"
#include "core/ui/PresetGradient.h"
#include "app/persistence/MemorySettingsStore.h"
#include "platform/text/Formatters.h"

namespace orvale {

using namespace ui;

// Filters a list of full records down to those of one mode and leaves the limit to DetailSections.
// body() does not come through here: it asks the history with the same test on its index.
std::vector<TranscriptionRecord> PowerModeDetailView::recentRecords(const std::vector<TranscriptionRecord>& history,
                                                                    const platform::UUID& powerModeId, std::size_t limit) {
  return DetailSections::recentRecords(history, [&](const TranscriptionRecord& r) { return r.powerModeId == powerModeId; }, limit);
}

Node PowerModeDetailView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // A pointer that the memory's save closure can copy. The closure runs after body() has returned,
  // so the settings must outlive the screen.
  SharedSettings* store = &settings;
  CoreDataManager& history = records ? *records : CoreDataManager::shared();
  // Ties this body to the history's version, so that new records, and the first arrival of the
  // history, bring the screen up to date.
  ctx.observe(history.historyVersion);
  // Before the start's read of the history is in, the records show when it arrives (a spinner
  // meanwhile): the main loop does not wait for it.
  const bool arriving = history.isHistoryArriving();
  // Read once, so that all relative times in one drawing are measured from the same moment.
  const platform::Date now = ctx.clock().now();
  const auto formatters = platform::Formatters::current();
  // Captures the formatters and the time by reference, so it can be called only while body() is
  // running.
  auto relative = [&](platform::Date d) {
    return formatters.relative(d, now, platform::RelativeUnits::wide, platform::RelativePresentation::named);
  };

  // The memory parts follow the store's entry (the pushed copy once it is gone).
  PowerMode current = powerMode;
  // Only the memory parts read this copy. Name, instruction, icon and usage count below stay as
  // they were when the screen was opened, even if the store's entry changes meanwhile.
  for (const auto& m : settings.powerModes.get())
    if (m.id == powerMode.id) {
      current = m;
      break;
    }

  std::vector<Node> header{ZStack({RoundedRectangle(20).fill(presetGradient(powerMode.iconBackgroundColor)).opacity(0.2).frame(80, 80),
                                   powerModeIcon(powerMode.icon, powerMode.iconColor, Font::system(36))})};
  // An empty output format adds no node at all, so the header has no blank line or extra spacing
  // under the icon.
  if (!powerMode.outputFormat.empty())
    header.push_back(Text(powerMode.outputFormat)
                         .font(Font::subheadline())
                         .foregroundStyle(Color::secondary())
                         .multilineTextAlignment("center")
                         .lineLimit(2)
                         .accessibilityIdentifier("powerModeDetail.outputFormat"));

  auto run = onRun;
  // Calling an empty std::function throws, so without a handler the button does nothing. The
  // handler is copied because the tap comes after body() has returned.
  auto callRun = [run] {
    if (run) run();
  };
  std::vector<Node> items{
      VStack(std::move(header), 12).maxWidthInfinity().padding("vertical", 8),
      HStack({Button(callRun, HStack({Symbol("play.fill").font(Font::body().weighted("semibold")), Text("Run Mode").font(Font::callout().weighted("semibold"))}, 8)
                                  .foregroundStyle(Color::named("white"))
                                  .maxWidthInfinity()
                                  .frame(std::nullopt, 50)
                                  .background(ui::LinearGradient(presetGradient(powerMode.iconColor)))
                                  .clipShape("roundedRectangle", 12))
                  .buttonStyle("plain")
                  .maxWidthInfinity()
                  .accessibilityIdentifier("powerModeDetail.run"),
              DetailSections::editButton(onEdit, "powerModeDetail")},
             12)
          .maxWidthInfinity(),
      VStack({DetailSections::title("DEFINITION"), Text(powerMode.instruction)
                                                      .font(Font::body())
                                                      .foregroundStyle(Color::primary())
                                                      .maxWidthInfinity("leading")
                                                      .padding(16)
                                                      .background(Color::primary().opacity(0.05))
                                                      .clipShape("roundedRectangle", 12)
                                                      .accessibilityIdentifier("powerModeDetail.instruction")},
             12, "leading")
          .maxWidthInfinity("leading")};

  // ---- history ----
  const PowerMode shown = powerMode;
  // The link's target is built later with its own context, from a copy of the mode. The list is
  // limited to three records picked by mode id; while the history is arriving it is left empty and
  // the flag tells the section so.
  items.push_back(DetailSections::history({"powerModeDetail", AppTheme::powerAccent(),
                                           [shown](Context& c) {
                                             return RootScreens::of(c)
                                                 .showFilteredHistory(c, shown.id, std::nullopt, false)
                                                 .navigationTitle(shown.name + " History");
                                           },
                                           arriving ? std::vector<TranscriptionRecord>{}
                                                    : history.recentHistory(3, [id = powerMode.id](const HistoryIndex& index, std::size_t i) { return index.powerModeId(i) == id; }),
                                           arriving},
                                          relative));

  // ---- workflow memory ----
  const platform::UUID id = powerMode.id;
  // Built even when memory is switched off, because the editor attached at the end needs it too.
  // Saving passes only the id and the new text, so the older copy of the mode held here cannot
  // overwrite the store's other fields.
  const DetailSections::Memory memory{"powerModeDetail",
                                      "WORKFLOW MEMORY",
                                      current.memory,
                                      current.lastMemoryUpdate,
                                      "No memory stored yet. Memories are automatically created after using this Power Mode.",
                                      powerMode.name + " - Workflow Memory",
                                      [store, id](const std::string& text) { store->memory().updatePowerModeMemory(id, text); }};
  // Asks the store's copy, so switching memory on or off elsewhere shows or hides the section on
  // an open screen.
  if (current.memoryEnabled) items.push_back(DetailSections::memory(ctx, memory, relative));

  // ---- stats ----
  items.push_back(VStack({DetailSections::title("STATS"),
                          HStack({DetailSections::statCard("Uses", std::to_string(powerMode.usageCount), "clock.arrow.circlepath"),
                                  DetailSections::statCard("Created", formatters.dateTime(powerMode.createdAt, platform::DateStyle::mediumStyle, platform::DateStyle::none),
                                                    "calendar")},
                                 16)
                              .maxWidthInfinity()},
                         12, "leading")
                      .maxWidthInfinity("leading")
                      .accessibilityIdentifier("powerModeDetail.stats"));

  Node screen = ScrollView(VStack(std::move(items), 24).padding(16)).set(prop::showsIndicators, true);
  DetailSections::frame(screen, powerMode.name, onEdit, "powerModeDetail");
  // Works on the finished screen in place, like the call before it, and gets the same memory value
  // as the section, so both use one text and one way to save.
  DetailSections::attachMemoryEditor(ctx, screen, memory);
  return screen;
}

}  // namespace orvale
