#include "app/screens/powermodes/PowerModeDetailView.h"

#include "app/screens/memory/MemoryEditorSheet.h"
#include "app/persistence/CoreDataManager.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/PowerModeIcon.h"
#include "app/screens/RootScreens.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/PresetGradient.h"
#include "platform/Formatters.h"

namespace orvale {

using namespace ui;

std::vector<TranscriptionRecord> PowerModeDetailView::recentRecords(const std::vector<TranscriptionRecord>& history,
                                                                    const platform::UUID& powerModeId, std::size_t limit) {
  std::vector<TranscriptionRecord> out;
  for (const auto& r : history) {
    if (out.size() >= limit) break;
    if (r.powerModeId && *r.powerModeId == powerModeId) out.push_back(r);
  }
  return out;
}

namespace {

Node powerModeDetailTitle(std::string title) {
  return Text(std::move(title)).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary());
}

Node powerModeDetailTitleRow(std::string title, Node trailing) {
  return HStack({powerModeDetailTitle(std::move(title)), Spacer(), std::move(trailing)}).maxWidthInfinity();
}

Node powerModeStatCard(std::string title, std::string value, std::string icon) {
  return VStack({HStack({Symbol(std::move(icon)), Text(std::move(title))}, 6).font(Font::caption()).foregroundStyle(Color::secondary()),
                 Text(std::move(value)).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary())},
                8, "leading")
      .maxWidthInfinity("leading")
      .padding(12)
      .background(Color::primary().opacity(0.05))
      .clipShape("roundedRectangle", 8);
}

}  // namespace

Node PowerModeDetailView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  SharedSettings* store = &settings;
  CoreDataManager& history = records ? *records : CoreDataManager::shared();
  ctx.observe(history.transcriptionHistory);
  auto showingMemoryEditor = ctx.state<bool>("showingMemoryEditor", false);
  auto editingMemoryContent = ctx.state<std::string>("editingMemoryContent");
  const platform::Date now = ctx.clock().now();
  const auto formatters = platform::Formatters::current();
  auto relative = [&](platform::Date d) {
    return formatters.relative(d, now, platform::RelativeUnits::wide, platform::RelativePresentation::named);
  };

  // The memory parts follow the store's entry (the pushed copy once it is gone).
  PowerMode current = powerMode;
  for (const auto& m : settings.powerModes.get())
    if (m.id == powerMode.id) {
      current = m;
      break;
    }

  std::vector<Node> header{ZStack({RoundedRectangle(20).fill(presetGradient(powerMode.iconBackgroundColor)).opacity(0.2).frame(80, 80),
                                   powerModeIcon(powerMode.icon, powerMode.iconColor, Font::system(36))})};
  if (!powerMode.outputFormat.empty())
    header.push_back(Text(powerMode.outputFormat)
                         .font(Font::subheadline())
                         .foregroundStyle(Color::secondary())
                         .multilineTextAlignment("center")
                         .lineLimit(2)
                         .accessibilityIdentifier("powerModeDetail.outputFormat"));

  auto run = onRun;
  auto edit = onEdit;
  auto callRun = [run] {
    if (run) run();
  };
  auto callEdit = [edit] {
    if (edit) edit();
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
              Button(callEdit, HStack({Symbol("pencil").font(Font::body().weighted("semibold")), Text("Edit").font(Font::callout().weighted("semibold"))}, 8)
                                   .foregroundStyle(Color::primary())
                                   .frame(100, 50)
                                   .background(Color::primary().opacity(0.1))
                                   .clipShape("roundedRectangle", 12))
                  .buttonStyle("plain")
                  .accessibilityIdentifier("powerModeDetail.edit")},
             12)
          .maxWidthInfinity(),
      VStack({powerModeDetailTitle("DEFINITION"), Text(powerMode.instruction)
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
  Node viewAll = NavigationLink(HStack({Text("View All").font(Font::caption().weighted("medium")),
                                        Symbol("chevron.right").font(Font::caption2().weighted("semibold"))},
                                       4)
                                    .foregroundStyle(AppTheme::powerAccent()),
                                [shown](Context& c) {
                                  return RootScreens::of(c).showFilteredHistory(c, shown.id, std::nullopt, false).navigationTitle(shown.name + " History");
                                })
                     .set("inlineLink", true)
                     .accessibilityIdentifier("powerModeDetail.viewAll");
  std::vector<Node> historyContent{powerModeDetailTitleRow("HISTORY", std::move(viewAll))};
  const auto recent = recentRecords(history.transcriptionHistory.get(), powerMode.id);
  if (recent.empty()) {
    historyContent.push_back(HStack({Text("No history yet").font(Font::subheadline()).foregroundStyle(Color::tertiary()).set("italic", true)})
                                 .maxWidthInfinity()
                                 .padding(16)
                                 .background(Color::primary().opacity(0.03))
                                 .clipShape("roundedRectangle", 12)
                                 .accessibilityIdentifier("powerModeDetail.noHistory"));
  } else {
    std::vector<Node> rows;
    for (const auto& r : recent)
      rows.push_back(HStack({VStack({Text(r.text).font(Font::subheadline()).foregroundStyle(Color::primary()).lineLimit(1),
                                     Text(relative(r.timestamp)).font(Font::caption2()).foregroundStyle(Color::tertiary())},
                                    4, "leading"),
                             Spacer()})
                         .padding(12)
                         .background(Color::primary().opacity(0.03))
                         .clipShape("roundedRectangle", 8)
                         .id(r.id.uuidString())
                         .accessibilityIdentifier("powerModeDetail.record"));
    historyContent.push_back(VStack(std::move(rows), 8, "leading"));
  }
  items.push_back(VStack(std::move(historyContent), 12, "leading").maxWidthInfinity("leading").accessibilityIdentifier("powerModeDetail.history"));

  // ---- workflow memory ----
  const platform::UUID id = powerMode.id;
  if (current.memoryEnabled) {
    const auto memory = current.memory;
    Node editButton = Button(
                          [editingMemoryContent, showingMemoryEditor, memory] {
                            HapticManager::lightTap();
                            editingMemoryContent.set(memory.value_or(""));
                            showingMemoryEditor.set(true);
                          },
                          HStack({Symbol("pencil").font(Font::caption2()), Text("Edit").font(Font::caption().weighted("medium"))}, 4)
                              .foregroundStyle(AppTheme::accent()))
                          .buttonStyle("plain")
                          .accessibilityIdentifier("powerModeDetail.editMemory");
    std::vector<Node> card{HStack({Symbol("brain").font(Font::caption()), Text("Memory Enabled").font(Font::caption().weighted("medium"))})
                               .foregroundStyle(Color::named("purple"))};
    // Emptiness is not trimmed: a memory of spaces is a memory, and can be cleared.
    if (memory && !memory->empty()) {
      card.push_back(Text(*memory).font(Font::subheadline()).foregroundStyle(Color::primary()).lineLimit(4).accessibilityIdentifier("powerModeDetail.memoryText"));
      std::vector<Node> footer;
      if (current.lastMemoryUpdate)
        footer.push_back(Text("Updated " + relative(*current.lastMemoryUpdate))
                             .font(Font::caption2())
                             .foregroundStyle(Color::tertiary())
                             .accessibilityIdentifier("powerModeDetail.memoryUpdated"));
      footer.push_back(Spacer());
      footer.push_back(Button(
                           [store, id] {
                             HapticManager::warning();
                             store->updatePowerModeMemory(id, std::string());
                           },
                           Text("Clear").font(Font::caption().weighted("medium")).foregroundStyle(Color::named("red").opacity(0.8)))
                           .buttonStyle("plain")
                           .accessibilityIdentifier("powerModeDetail.clearMemory"));
      card.push_back(HStack(std::move(footer)));
    } else {
      card.push_back(Text("No memory stored yet. Memories are automatically created after using this Power Mode.")
                         .font(Font::subheadline())
                         .foregroundStyle(Color::tertiary())
                         .set("italic", true)
                         .accessibilityIdentifier("powerModeDetail.noMemory"));
    }
    items.push_back(VStack({powerModeDetailTitleRow("WORKFLOW MEMORY", std::move(editButton)),
                            VStack(std::move(card), 8, "leading")
                                .maxWidthInfinity("leading")
                                .padding(16)
                                .background(Color::named("purple").opacity(0.1))
                                .clipShape("roundedRectangle", 12)},
                           12, "leading")
                        .maxWidthInfinity("leading")
                        .accessibilityIdentifier("powerModeDetail.memory"));
  }

  // ---- stats ----
  items.push_back(VStack({powerModeDetailTitle("STATS"),
                          HStack({powerModeStatCard("Uses", std::to_string(powerMode.usageCount), "clock.arrow.circlepath"),
                                  powerModeStatCard("Created", formatters.dateTime(powerMode.createdAt, platform::DateStyle::mediumStyle, platform::DateStyle::none),
                                                    "calendar")},
                                 16)
                              .maxWidthInfinity()},
                         12, "leading")
                      .maxWidthInfinity("leading")
                      .accessibilityIdentifier("powerModeDetail.stats"));

  Node screen = ScrollView(VStack(std::move(items), 24).padding(16)).set("showsIndicators", true);
  screen.background(ColorView(AppTheme::darkBase()).set("ignoresSafeArea", true))
      .navigationTitle(powerMode.name)
      .set("navigationBarTitleDisplayMode", std::string("large"))
      .toolbar("topBarTrailing", Button(callEdit, Text("Edit").fontWeight("medium")).accessibilityIdentifier("powerModeDetail.toolbarEdit"));
  const std::string title = powerMode.name + " - Workflow Memory";
  const auto lastUpdated = current.lastMemoryUpdate;
  screen.sheet(showingMemoryEditor.binding(), [editingMemoryContent, store, id, title, lastUpdated](Context& c) {
    return c.view(MemoryEditorSheet{title, editingMemoryContent.binding(), lastUpdated,
                                    [store, id, editingMemoryContent] { store->updatePowerModeMemory(id, editingMemoryContent.get()); },
                                    [store, id] { store->updatePowerModeMemory(id, std::string()); }, 2000});
  });
  return screen;
}

}  // namespace orvale
