/*
 * Builds the detail page of one context from the value it was pushed with, the settings store and
 * the history. Body collects sections in display order, leaving out those with nothing to show,
 * then wraps them in a scroll view and attaches the frame and the memory editor. The memory parts
 * read the stored context, so a saved edit shows on the next build, while the other context fields
 * stay as pushed. Activation and editing go out through the callbacks; memory edits are written
 * straight to the store.
 */
#include "app/screens/contexts/ContextDetailView.h"

#include "app/persistence/CoreDataManager.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/root/RootScreens.h"
#include "app/screens/contexts/ContextIconBadge.h"
#include "app/screens/memory/DetailSections.h"
#include "core/ui/AppTheme.h"
#include "core/ui/IconText.h"
#include "core/ui/PresetGradient.h"
#include "platform/text/Formatters.h"
#include "platform/ui/FlowLayout.h"

namespace orvale {

using namespace ui;

std::vector<TranscriptionRecord> ContextDetailView::recentRecords(const std::vector<TranscriptionRecord>& history,
                                                                  const platform::UUID& contextId, std::size_t limit) {
  // The predicate refers to contextId by reference, so it may be used only during this call.
  return DetailSections::recentRecords(history, [&](const TranscriptionRecord& r) { return r.contextId == contextId; }, limit);
}

std::string ContextDetailView::memoryEditorTitle(const ConversationContext& context) {
  // A symbol name would show as its bare name in a title: only a text icon leads the title.
  const std::string lead = context.icon.empty() || isSymbolIconName(context.icon) ? "" : context.icon + " ";
  // With the name "Work", a text icon "W" gives "W Work - Context Memory"; an empty or symbol icon
  // gives "Work - Context Memory".
  return lead + context.name + " - Context Memory";
}

namespace {

// Takes the content by value so the heading can be put in front of it; the identifier goes on the
// whole section, heading included.
Node detailSection(std::string title, std::vector<Node> content, std::string id) {
  content.insert(content.begin(), DetailSections::title(std::move(title)));
  return VStack(std::move(content), 12, "leading").maxWidthInfinity("leading").accessibilityIdentifier(std::move(id));
}

// The order matters: padding comes before the background so that the fill reaches around the
// content, and the clip comes last so that it rounds the fill.
Node detailBlock(Node content, double padding, double opacity, double radius) {
  return content.maxWidthInfinity("leading").padding(padding).background(Color::primary().opacity(opacity)).clipShape("roundedRectangle", radius);
}

}  // namespace

Node ContextDetailView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The memory save action outlives this call and keeps this pointer, so the settings object must
  // outlive the screen.
  SharedSettings* store = &settings;
  CoreDataManager& history = records ? *records : CoreDataManager::shared();
  // Ties this body to the history version, so a change there builds the page again and the spinner
  // can give way to the records.
  ctx.observe(history.historyVersion);
  // Before the start's read of the history is in, the records show when it arrives (a spinner
  // meanwhile): the main loop does not wait for it.
  const bool arriving = history.isHistoryArriving();
  // With no active context the optional is empty, and isActive is false without a comparison.
  const auto activeId = settings.activeContextId.get();
  const bool isActive = activeId && *activeId == context.id;
  // Read once, so the relative dates on the page are measured from the same moment.
  const platform::Date now = ctx.clock().now();
  const auto formatters = platform::Formatters::current();
  const Color tint = presetColor(context.color);

  // The memory parts follow the stored context; everything else shows the value pushed.
  ConversationContext currentContext = context;
  // Matching goes by id. If the store no longer holds this context, the pushed value stays in use
  // and the memory parts still have something to show.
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
  // These modifiers change the node in place and their results are unused, so the background has
  // to be set before the clip that rounds it.
  if (isActive) setActiveLabel.background(Color::secondary());
  else setActiveLabel.background(ui::LinearGradient(presetGradient(context.color)));
  setActiveLabel.clipShape("roundedRectangle", 12);
  // Copied for the button, whose action can run after this view value is gone. The same callback
  // serves both labels and gets no argument, so its owner has to tell activating from
  // deactivating.
  auto setActive = onSetActive;

  std::vector<Node> items{
      VStack(std::move(header), 12).maxWidthInfinity().padding("vertical", 8),
      HStack({Button(
                  [setActive] {
                    // Without a callback the button is still shown, and a tap does nothing.
                    if (setActive) setActive();
                  },
                  std::move(setActiveLabel))
                  .buttonStyle("plain")
                  .maxWidthInfinity()
                  .accessibilityIdentifier("contextDetail.setActive"),
              DetailSections::editButton(onEdit, "contextDetail")},
             12)
          .maxWidthInfinity(),
      detailSection("DESCRIPTION",
                    {detailBlock(context.description.empty()
                                     ? Text("No description provided").font(Font::body()).foregroundStyle(Color::tertiary())
                                     : Text(context.description).font(Font::body()).foregroundStyle(Color::primary()),
                                 16, 0.05, 12)},
                    "contextDetail.description")};

  // From here on sections are appended only when they have content; the order of the pushes is the
  // order on the page.
  if (!context.examples.empty()) {
    std::vector<Node> rows;
    for (const auto& e : context.examples)
      rows.push_back(detailBlock(Text(e).font(Font::subheadline()).foregroundStyle(Color::primary()), 12, 0.05, 8));
    items.push_back(detailSection("EXAMPLES", {VStack(std::move(rows), 8, "leading")}, "contextDetail.examples"));
  }
  if (!context.selectedInstructions.empty()) {
    std::vector<Node> chips;
    // The chips come from the resolved instructions, not from the raw selection tested above. An
    // instruction without an icon gets a chip with text alone.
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
  // An instruction text that is set but empty counts as none, which avoids a heading over a blank
  // block.
  if (context.customInstructions && !context.customInstructions->empty()) {
    items.push_back(detailSection("CUSTOM INSTRUCTIONS",
                                  {detailBlock(Text(*context.customInstructions).font(Font::body()).foregroundStyle(Color::primary()), 16, 0.05, 12)},
                                  "contextDetail.customInstructions"));
  }

  // ---- history ----
  const ConversationContext shown = context;
  // Borrows now and formatters from this body, so it must be called before body returns and not be
  // kept by an action.
  auto relative = [&](platform::Date d) {
    return formatters.relative(d, now, platform::RelativeUnits::wide, platform::RelativePresentation::named);
  };
  // The preview holds at most three records, picked by comparing context ids in the history index.
  // While the history is arriving no query is made: an empty list goes in together with the flag
  // that tells it apart from a context without records.
  items.push_back(DetailSections::history({"contextDetail", AppTheme::accent(),
                                           [shown](Context& c) {
                                             // Runs later with the context of the page being
                                             // opened, hence the captured copy of the conversation
                                             // context. Its id narrows the list, and its name
                                             // makes a title such as "Work History".
                                             return RootScreens::of(c)
                                                 .showFilteredHistory(c, std::nullopt, shown.id, false)
                                                 .navigationTitle(shown.name + " History");
                                           },
                                           arriving ? std::vector<TranscriptionRecord>{}
                                                    : history.recentHistory(3, [id = context.id](const HistoryIndex& index, std::size_t i) { return index.contextId(i) == id; }),
                                           arriving},
                                          relative));

  // ---- memory ----
  const platform::UUID id = context.id;
  // One description feeds both the section and the editor, so they show the same text. Saving
  // passes the id rather than a context value, so the write carries just the new memory text and
  // no stale copy of the other fields.
  const DetailSections::Memory memory{"contextDetail",
                                      "CONTEXT MEMORY",
                                      currentContext.contextMemory,
                                      currentContext.lastMemoryUpdate,
                                      "No memory stored yet. Memories are automatically created when you use this context.",
                                      memoryEditorTitle(context),
                                      [store, id](const std::string& text) { store->memory().updateContextMemory(id, text); }};
  // Turning memory off hides the section only; the stored text is left alone.
  if (currentContext.useContextMemory) items.push_back(DetailSections::memory(ctx, memory, relative));

  // ---- stats ----
  items.push_back(detailSection("STATS",
                                {HStack({DetailSections::statCard("Created", formatters.dateTime(context.createdAt, platform::DateStyle::mediumStyle, platform::DateStyle::none), "calendar"),
                                         DetailSections::statCard("Updated", formatters.dateTime(context.updatedAt, platform::DateStyle::mediumStyle, platform::DateStyle::none), "clock")},
                                        16)
                                     .maxWidthInfinity()},
                                "contextDetail.stats"));

  Node screen = ScrollView(VStack(std::move(items), 24).padding(16));
  // Both calls below work on the screen node itself, so they must come before it is returned. The
  // editor is attached even when the memory section is hidden.
  DetailSections::frame(screen, context.name, onEdit, "contextDetail");
  DetailSections::attachMemoryEditor(ctx, screen, memory);
  return screen;
}

}  // namespace orvale
