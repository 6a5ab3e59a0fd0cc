#include "app/screens/contexts/ContextDetailView.h"

#include "app/screens/memory/MemoryEditorSheet.h"
#include "app/persistence/CoreDataManager.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/RootScreens.h"
#include "app/screens/contexts/ContextIconBadge.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/IconText.h"
#include "core/ui/PresetGradient.h"
#include "platform/Formatters.h"
#include "platform/ui/FlowLayout.h"

namespace orvale {

using namespace ui;

std::vector<TranscriptionRecord> ContextDetailView::recentRecords(const std::vector<TranscriptionRecord>& history,
                                                                  const platform::UUID& contextId, std::size_t limit) {
  std::vector<TranscriptionRecord> out;
  for (const auto& r : history) {
    if (out.size() >= limit) break;
    if (r.contextId && *r.contextId == contextId) out.push_back(r);
  }
  return out;
}

std::string ContextDetailView::memoryEditorTitle(const ConversationContext& context) {
  // A symbol name would show as its bare name in a title: only a text icon leads the title.
  const std::string lead = context.icon.empty() || isSymbolIconName(context.icon) ? "" : context.icon + " ";
  return lead + context.name + " - Context Memory";
}

namespace {

Node detailSection(std::string title, std::vector<Node> content, std::string id) {
  content.insert(content.begin(), Text(std::move(title)).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary()));
  return VStack(std::move(content), 12, "leading").maxWidthInfinity("leading").accessibilityIdentifier(std::move(id));
}

Node detailSectionTitleRow(std::string title, Node trailing) {
  return HStack({Text(std::move(title)).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary()), Spacer(),
                 std::move(trailing)})
      .maxWidthInfinity();
}

Node detailBlock(Node content, double padding, double opacity, double radius) {
  return content.maxWidthInfinity("leading").padding(padding).background(Color::primary().opacity(opacity)).clipShape("roundedRectangle", radius);
}

Node detailStatCard(std::string title, std::string value, std::string icon) {
  return VStack({HStack({Symbol(std::move(icon)), Text(std::move(title))}, 6).font(Font::caption()).foregroundStyle(Color::secondary()),
                 Text(std::move(value)).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary())},
                8, "leading")
      .maxWidthInfinity("leading")
      .padding(12)
      .background(Color::primary().opacity(0.05))
      .clipShape("roundedRectangle", 8);
}

}  // namespace

Node ContextDetailView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  SharedSettings* store = &settings;
  CoreDataManager& history = records ? *records : CoreDataManager::shared();
  ctx.observe(history.transcriptionHistory);
  auto showingMemoryEditor = ctx.state<bool>("showingMemoryEditor", false);
  auto editingMemoryContent = ctx.state<std::string>("editingMemoryContent");
  const auto activeId = settings.activeContextId.get();
  const bool isActive = activeId && *activeId == context.id;
  const platform::Date now = ctx.clock().now();
  const auto formatters = platform::Formatters::current();
  const Color tint = presetColor(context.color);

  // The memory parts follow the stored context; everything else shows the value pushed.
  ConversationContext currentContext = context;
  for (const auto& c : settings.contexts.get())
    if (c.id == context.id) currentContext = c;

  std::vector<Node> header{ui::view(ContextIconBadge{context.icon, context.color, 80, Font::system(40), 0.15, true, false})};
  if (!context.description.empty())
    header.push_back(Text(context.description)
                         .font(Font::subheadline())
                         .foregroundStyle(Color::secondary())
                         .multilineTextAlignment("center")
                         .lineLimit(2)
                         .accessibilityIdentifier("contextDetail.headerDescription"));
  if (isActive)
    header.push_back(HStack({Symbol("checkmark.circle.fill").font(Font::caption()), Text("Active").font(Font::caption().weighted("semibold"))}, 4)
                         .foregroundStyle(tint)
                         .padding("horizontal", 10)
                         .padding("vertical", 4)
                         .background(tint.opacity(0.15))
                         .clipShape("capsule")
                         .accessibilityIdentifier("contextDetail.active"));

  Node setActiveLabel = HStack({Spacer(), Symbol(isActive ? "xmark.circle" : "checkmark.circle").font(Font::body().weighted("semibold")),
                                Text(isActive ? "Deactivate" : "Set Active").font(Font::callout().weighted("semibold")), Spacer()},
                               8)
                            .foregroundStyle(Color::named("white"))
                            .maxWidthInfinity()
                            .frame(std::nullopt, 50);
  if (isActive) setActiveLabel.background(Color::secondary());
  else setActiveLabel.background(ui::LinearGradient(presetGradient(context.color)));
  setActiveLabel.clipShape("roundedRectangle", 12);
  auto setActive = onSetActive;
  auto edit = onEdit;
  auto callEdit = [edit] {
    if (edit) edit();
  };

  std::vector<Node> items{
      VStack(std::move(header), 12).maxWidthInfinity().padding("vertical", 8),
      HStack({Button(
                  [setActive] {
                    if (setActive) setActive();
                  },
                  std::move(setActiveLabel))
                  .buttonStyle("plain")
                  .maxWidthInfinity()
                  .accessibilityIdentifier("contextDetail.setActive"),
              Button(callEdit, HStack({Symbol("pencil").font(Font::body().weighted("semibold")), Text("Edit").font(Font::callout().weighted("semibold"))}, 8)
                                   .foregroundStyle(Color::primary())
                                   .frame(100, 50)
                                   .background(Color::primary().opacity(0.1))
                                   .clipShape("roundedRectangle", 12))
                  .buttonStyle("plain")
                  .accessibilityIdentifier("contextDetail.edit")},
             12)
          .maxWidthInfinity(),
      detailSection("DESCRIPTION",
                    {detailBlock(context.description.empty()
                                     ? Text("No description provided").font(Font::body()).foregroundStyle(Color::tertiary())
                                     : Text(context.description).font(Font::body()).foregroundStyle(Color::primary()),
                                 16, 0.05, 12)},
                    "contextDetail.description")};

  if (!context.examples.empty()) {
    std::vector<Node> rows;
    for (const auto& e : context.examples)
      rows.push_back(detailBlock(Text(e).font(Font::subheadline()).foregroundStyle(Color::primary()), 12, 0.05, 8));
    items.push_back(detailSection("EXAMPLES", {VStack(std::move(rows), 8, "leading")}, "contextDetail.examples"));
  }
  if (!context.selectedInstructions.empty()) {
    std::vector<Node> chips;
    for (const auto& instruction : context.formattingInstructions()) {
      std::vector<Node> parts;
      if (instruction.icon) parts.push_back(Symbol(*instruction.icon).font(Font::caption()));
      parts.push_back(Text(instruction.displayName).font(Font::subheadline()));
      chips.push_back(HStack(std::move(parts), 4)
                          .padding("horizontal", 12)
                          .padding("vertical", 8)
                          .background(tint.opacity(0.15))
                          .foregroundStyle(tint)
                          .clipShape("capsule")
                          .accessibilityIdentifier("contextDetail.instruction"));
    }
    items.push_back(detailSection("FORMATTING", {FlowLayout(8, std::move(chips))}, "contextDetail.formatting"));
  }
  if (context.domainJargon != DomainJargon::none) {
    items.push_back(detailSection("DOMAIN VOCABULARY",
                                  {detailBlock(HStack({Symbol(std::string(icon(context.domainJargon))).foregroundStyle(tint),
                                                       Text(std::string(displayName(context.domainJargon))).font(Font::subheadline().weighted("medium"))},
                                                      8),
                                               12, 0.05, 8)},
                                  "contextDetail.domain"));
  }
  if (context.customInstructions && !context.customInstructions->empty()) {
    items.push_back(detailSection("CUSTOM INSTRUCTIONS",
                                  {detailBlock(Text(*context.customInstructions).font(Font::body()).foregroundStyle(Color::primary()), 16, 0.05, 12)},
                                  "contextDetail.customInstructions"));
  }

  // ---- history ----
  const ConversationContext shown = context;
  Node viewAll = NavigationLink(HStack({Text("View All").font(Font::caption().weighted("medium")),
                                        Symbol("chevron.right").font(Font::caption2().weighted("semibold"))},
                                       4)
                                    .foregroundStyle(AppTheme::accent()),
                                [shown](Context& c) {
                                  return RootScreens::of(c).showFilteredHistory(c, std::nullopt, shown.id, false).navigationTitle(shown.name + " History");
                                })
                     .set("inlineLink", true)
                     .accessibilityIdentifier("contextDetail.viewAll");
  std::vector<Node> historyContent{detailSectionTitleRow("HISTORY", std::move(viewAll))};
  const auto recent = recentRecords(history.transcriptionHistory.get(), context.id);
  if (recent.empty()) {
    historyContent.push_back(HStack({Text("No history yet").font(Font::subheadline()).foregroundStyle(Color::tertiary()).set("italic", true)})
                                 .maxWidthInfinity()
                                 .padding(16)
                                 .background(Color::primary().opacity(0.03))
                                 .clipShape("roundedRectangle", 12)
                                 .accessibilityIdentifier("contextDetail.noHistory"));
  } else {
    std::vector<Node> rows;
    for (const auto& r : recent)
      rows.push_back(HStack({VStack({Text(r.text).font(Font::subheadline()).foregroundStyle(Color::primary()).lineLimit(1),
                                     Text(formatters.relative(r.timestamp, now, platform::RelativeUnits::wide, platform::RelativePresentation::named))
                                         .font(Font::caption2())
                                         .foregroundStyle(Color::tertiary())},
                                    4, "leading"),
                             Spacer()})
                         .padding(12)
                         .background(Color::primary().opacity(0.03))
                         .clipShape("roundedRectangle", 8)
                         .accessibilityIdentifier("contextDetail.record"));
    historyContent.push_back(VStack(std::move(rows), 8, "leading"));
  }
  items.push_back(VStack(std::move(historyContent), 12, "leading").maxWidthInfinity("leading").accessibilityIdentifier("contextDetail.history"));

  // ---- memory ----
  const platform::UUID id = context.id;
  if (currentContext.useContextMemory) {
    const auto memory = currentContext.contextMemory;
    Node editButton = Button(
                          [editingMemoryContent, showingMemoryEditor, memory] {
                            HapticManager::lightTap();
                            editingMemoryContent.set(memory.value_or(""));
                            showingMemoryEditor.set(true);
                          },
                          HStack({Symbol("pencil").font(Font::caption2()), Text("Edit").font(Font::caption().weighted("medium"))}, 4)
                              .foregroundStyle(AppTheme::accent()))
                          .buttonStyle("plain")
                          .accessibilityIdentifier("contextDetail.editMemory");
    std::vector<Node> card{HStack({Symbol("brain").font(Font::caption()), Text("Memory Enabled").font(Font::caption().weighted("medium"))})
                               .foregroundStyle(Color::named("purple"))};
    if (memory && !memory->empty()) {
      card.push_back(Text(*memory).font(Font::subheadline()).foregroundStyle(Color::primary()).lineLimit(4).accessibilityIdentifier("contextDetail.memoryText"));
      std::vector<Node> footer;
      if (currentContext.lastMemoryUpdate)
        footer.push_back(Text("Updated " + formatters.relative(*currentContext.lastMemoryUpdate, now, platform::RelativeUnits::wide,
                                                               platform::RelativePresentation::named))
                             .font(Font::caption2())
                             .foregroundStyle(Color::tertiary())
                             .accessibilityIdentifier("contextDetail.memoryUpdated"));
      footer.push_back(Spacer());
      footer.push_back(Button(
                           [store, id] {
                             HapticManager::warning();
                             store->updateContextMemory(id, std::string());
                           },
                           Text("Clear").font(Font::caption().weighted("medium")).foregroundStyle(Color::named("red").opacity(0.8)))
                           .buttonStyle("plain")
                           .accessibilityIdentifier("contextDetail.clearMemory"));
      card.push_back(HStack(std::move(footer)));
    } else {
      card.push_back(Text("No memory stored yet. Memories are automatically created when you use this context.")
                         .font(Font::subheadline())
                         .foregroundStyle(Color::tertiary())
                         .set("italic", true)
                         .accessibilityIdentifier("contextDetail.noMemory"));
    }
    items.push_back(VStack({detailSectionTitleRow("CONTEXT MEMORY", std::move(editButton)),
                            VStack(std::move(card), 8, "leading")
                                .maxWidthInfinity("leading")
                                .padding(16)
                                .background(Color::named("purple").opacity(0.1))
                                .clipShape("roundedRectangle", 12)},
                           12, "leading")
                        .maxWidthInfinity("leading")
                        .accessibilityIdentifier("contextDetail.memory"));
  }

  // ---- stats ----
  items.push_back(detailSection("STATS",
                                {HStack({detailStatCard("Created", formatters.dateTime(context.createdAt, platform::DateStyle::mediumStyle, platform::DateStyle::none), "calendar"),
                                         detailStatCard("Updated", formatters.dateTime(context.updatedAt, platform::DateStyle::mediumStyle, platform::DateStyle::none), "clock")},
                                        16)
                                     .maxWidthInfinity()},
                                "contextDetail.stats"));

  Node screen = ScrollView(VStack(std::move(items), 24).padding(16));
  screen.background(ColorView(AppTheme::darkBase()).set("ignoresSafeArea", true))
      .navigationTitle(context.name)
      .set("navigationBarTitleDisplayMode", std::string("large"))
      .toolbar("topBarTrailing", Button(callEdit, Text("Edit").fontWeight("medium")).accessibilityIdentifier("contextDetail.toolbarEdit"));
  const std::string title = memoryEditorTitle(context);
  const auto lastUpdated = currentContext.lastMemoryUpdate;
  screen.sheet(showingMemoryEditor.binding(), [editingMemoryContent, store, id, title, lastUpdated](Context& c) {
    return c.view(MemoryEditorSheet{title, editingMemoryContent.binding(), lastUpdated,
                                    [store, id, editingMemoryContent] { store->updateContextMemory(id, editingMemoryContent.get()); },
                                    [store, id] { store->updateContextMemory(id, std::string()); }, 2000});
  });
  return screen;
}

}  // namespace orvale
