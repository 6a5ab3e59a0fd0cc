/*
 * Builds the memory screen, where stored memories are shown by filter, edited in a sheet and
 * cleared. Lasting data lives in SharedSettings, while the filter, the selection and the text
 * being edited live in one MemoryScreenState. On each build body reads both, picks the content for
 * the filter, then adds the history link and, under the All filter, the clear button. A tap on a
 * row or on Edit copies its text into the state and raises the sheet; writeEdited carries that
 * text back to the settings by the kind of memory. Clearing stores empty text, which the screen
 * treats as no memory.
 */
#include "app/screens/memory/MemoryView.h"

#include "app/screens/memory/MemoryClearButton.h"
#include "app/screens/memory/MemoryEditorSheet.h"
#include "app/screens/memory/MemoryRowView.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/root/RootScreens.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/IconText.h"
#include "core/ui/ProviderIcon.h"
#include "app/persistence/MemorySettingsStore.h"
#include "platform/text/Formatters.h"

#include <algorithm>

namespace orvale {

using namespace ui;
using platform::UUID;
using MemoryFilter = MemoryView::FilterMode;

// These strings do double duty: they label the segments, and filterBinding compares them to find
// the mode again. They must therefore stay different from one another, and a new mode needs an
// entry here as well as in the two mode lists in body.
std::string_view MemoryView::rawValue(FilterMode mode) {
  switch (mode) {
    case FilterMode::all: return "All";
    case FilterMode::global: return "Global";
    case FilterMode::byContext: return "Context";
    case FilterMode::byPowerMode: return "Power Mode";
  }
  // Reached only when mode holds a value outside the four cases; it then reads as the All filter.
  return "All";
}

namespace {

// Which memory the sheet edits.
struct MemoryType {
  // Workflow and context memories belong to one item and need its id. History and global exist
  // once, so they are opened with a default id that writeEdited does not read.
  enum class Kind { workflow, context, history, global };
  Kind kind = Kind::history;
  // For workflow this is a PowerMode's id, for context a ConversationContext's id; kind decides
  // which list it is looked up in.
  UUID id;
  bool operator==(const MemoryType&) const = default;
};

// The screen's own state, kept together so one action changes it in one step.
struct MemoryScreenState {
  MemoryFilter filterMode = MemoryFilter::all;
  // The two selections are separate, so switching filters keeps both. An id may outlast its item,
  // so code that uses one to find the item has to cope with no match.
  std::optional<UUID> selectedContextId, selectedPowerModeId;
  bool showingEditor = false;
  // Set when the sheet opens and reset by writeEdited. Closing the sheet through its binding
  // leaves the old value in place until the next open replaces it.
  std::optional<MemoryType> editingMemoryType;
  // A working copy: typing changes this text and not the settings, so the stored memory stays as
  // it was until Save or Clear.
  std::string editingMemoryContent, editingTitle;
  bool showingClearConfirmation = false;
  bool operator==(const MemoryScreenState&) const = default;
};

// A missing value and an empty string count alike as no memory. This matters because clearing
// writes "" and not an absent value: a context cleared to "" drops out of the lists just like one
// that had no memory.
bool isStoredMemory(const std::optional<std::string>& memory) { return memory && !memory->empty(); }

// Returns null for no id and for an id that is no longer in the list. The pointer refers to the
// element inside the settings, so use it at once and don't keep it in a callback, where the list
// may have changed.
const ConversationContext* memoryContextById(const SharedSettings& s, const std::optional<UUID>& id) {
  if (!id) return nullptr;
  for (const auto& c : s.contexts.get())
    if (c.id == *id) return &c;
  return nullptr;
}

// Works like memoryContextById, over the Power Modes. It ignores memoryEnabled, so the sheet can
// still find the date of a mode whose memory has been switched off; body uses its own filtered
// list for the selection.
const PowerMode* memoryPowerModeById(const SharedSettings& s, const std::optional<UUID>& id) {
  if (!id) return nullptr;
  for (const auto& p : s.powerModes.get())
    if (p.id == *id) return &p;
  return nullptr;
}

// The current time is passed in, so the text follows the clock the caller uses. No date gives
// "Never".
std::string memoryRelativeDate(const std::optional<platform::Date>& date, platform::Date now) {
  if (!date) return "Never";
  return platform::Formatters::current().relative(*date, now, platform::RelativeUnits::abbreviated);
}

Node memorySectionHeading(std::string text) {
  return Text(std::move(text)).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary());
}

Node memoryEmptyStateCard(std::string message) {
  return HStack({Text(std::move(message))
                     .font(Font::subheadline())
                     .foregroundStyle(Color::tertiary())
                     .set(prop::italic, true)
                     .multilineTextAlignment("center")
                     .maxWidthInfinity()})
      .padding(16)
      .background(Color::primary().opacity(0.03))
      .clipShape("roundedRectangle", 12)
      .accessibilityIdentifier("memory.empty");
}

// The prompt of the Context and Power Mode filters while nothing is selected.
Node memorySelectPrompt(std::string text) {
  return Text(std::move(text))
      .font(Font::subheadline())
      .foregroundStyle(Color::secondary())
      .multilineTextAlignment("center")
      .maxWidthInfinity()
      .padding("vertical", 32);
}

Node memoryHistoryLinkLabel(std::string title, std::string subtitle) {
  return HStack({Symbol("clock.arrow.circlepath").font(Font::title3()).foregroundStyle(AppTheme::accent()).frame(40, std::nullopt),
                 VStack({Text(std::move(title)).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary()),
                         Text(std::move(subtitle)).font(Font::caption()).foregroundStyle(Color::secondary())},
                        2, "leading"),
                 Spacer(), Symbol("chevron.right").font(Font::caption().weighted("semibold")).foregroundStyle(Color::tertiary())},
                12)
      .padding(12)
      .background(Color::primary().opacity(0.05))
      .clipShape("roundedRectangle", 12);
}

// The selected flag drives both the colours and the selected property, so the look and the
// reported state can't drift apart. The chip keeps no state itself: select has to store the
// choice, and the next build passes the new flag in.
Node memoryChip(Node content, bool selected, Color tint, std::function<void()> select, std::string id) {
  return Button(
             [select] {
               HapticManager::selection();
               select();
             },
             std::move(content)
                 .foregroundStyle(selected ? Color::named("white") : Color::primary())
                 .padding("horizontal", 12)
                 .padding("vertical", 8)
                 .background(selected ? tint : Color::primary().opacity(0.08))
                 .clipShape("capsule"))
      .buttonStyle("plain")
      .set(prop::selected, selected)
      .accessibilityIdentifier(std::move(id));
}

}  // namespace

Node MemoryView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The callbacks below run after body has returned, so they capture this pointer by value; the
  // settings object has to outlive them.
  SharedSettings* store = &settings;
  auto state = ctx.state<MemoryScreenState>("memoryScreen");
  // Use st for what is drawn in this build. Callbacks capture the state handle instead and read
  // through it when they run, so they see the values of that moment.
  const MemoryScreenState& st = state.get();
  const platform::Date now = ctx.clock().now();

  // Opening the sheet: the haptic, then type, title and text, last the sheet itself.
  auto open = [state](MemoryType type, std::string title, std::string content) {
    HapticManager::lightTap();
    state.modify([&](MemoryScreenState& s) {
      s.editingMemoryType = type;
      s.editingTitle = std::move(title);
      s.editingMemoryContent = std::move(content);
      s.showingEditor = true;
    });
  };
  // A context named "Work" opens with the title "Work - Context Memory". A missing memory opens as
  // empty text.
  auto openContext = [open](const ConversationContext& c) {
    open({MemoryType::Kind::context, c.id}, c.name + " - Context Memory", c.contextMemory.value_or(""));
  };
  auto openPowerMode = [open](const PowerMode& p) {
    open({MemoryType::Kind::workflow, p.id}, p.name + " - Workflow Memory", p.memory.value_or(""));
  };
  // This lambda captures by reference and is meant for use during this build. The tap callback it
  // creates holds its own copy of the context, because it runs later. The title is a parameter
  // since the All list shows the context's name, while the single view already has the name above
  // the row.
  auto contextRow = [&](const ConversationContext& c, std::string title) {
    return ui::view(MemoryRowView{c.icon, systemColor(color(c.color)), std::move(title), c.contextMemory.value_or(""),
                                  c.lastMemoryUpdate, [openContext, c] { openContext(c); }});
  };
  auto powerModeRow = [&](const PowerMode& p, std::string title) {
    return ui::view(MemoryRowView{p.icon, systemColor(color(p.iconColor)), std::move(title), p.memory.value_or(""),
                                  p.lastMemoryUpdate, [openPowerMode, p] { openPowerMode(p); }});
  };

  // The All list, the chips and the selected mode's details are all built from this filtered copy.
  // Switching off a mode's memory thus removes it from the three together, even if its text is
  // still stored.
  std::vector<PowerMode> memoryPowerModes;
  for (const auto& p : settings.powerModes.get())
    if (p.memoryEnabled) memoryPowerModes.push_back(p);

  // ---- the global card ----
  auto globalSection = [&]() {
    const bool enabled = settings.memory().globalMemoryEnabled.get();
    // Getter and setter go to the settings directly, so the switch has no copy in the screen state
    // that could fall out of step.
    Binding<bool> isOn([store] { return store->memory().globalMemoryEnabled.get(); }, [store](bool v) { store->memory().globalMemoryEnabled = v; });
    Node label = HStack({Symbol("brain").font(Font::callout()).foregroundStyle(enabled ? AppTheme::accent() : Color::secondary()),
                         VStack({Text("Global Memory").font(Font::subheadline().weighted("medium")),
                                 Text("Updated after every conversation").font(Font::caption()).foregroundStyle(Color::secondary())},
                                2, "leading")},
                        8);
    std::vector<Node> card{Toggle(std::move(label), isOn).tint(AppTheme::accent()).accessibilityIdentifier("memory.globalSwitch")};
    // With the switch off the card ends after the toggle: limit, text and Edit button are left
    // out, but their stored values are not touched.
    if (enabled) {
      card.push_back(Divider().padding("vertical", 4));
      // The slider works in double while the setting is an integer. The cast drops any fraction:
      // 1500.0 is stored as 1500, and 1499.9 would become 1499.
      Binding<double> limit([store] { return static_cast<double>(store->memory().globalMemoryLimit.get()); },
                            [store](double v) { store->memory().globalMemoryLimit = static_cast<std::int64_t>(v); });
      card.push_back(VStack({HStack({Text("Memory Size Limit").font(Font::subheadline().weighted("medium")), Spacer(),
                                     Text(std::to_string(settings.memory().globalMemoryLimit.get()) + " chars")
                                         .font(Font::caption())
                                         .monospacedDigit()
                                         .foregroundStyle(Color::secondary())
                                         .accessibilityIdentifier("memory.limitLabel")}),
                             Slider(limit, 500, 2000, 100).tint(AppTheme::accent()).accessibilityIdentifier("memory.limitSlider"),
                             Text("Smaller limits save API costs, larger limits preserve more context")
                                 .font(Font::caption2())
                                 .foregroundStyle(Color::tertiary())},
                            8, "leading"));
      card.push_back(Divider().padding("vertical", 4));
      // The card shows the global memory the prompts carry, so the user sees, edits and clears
      // what is sent.
      const auto& global = settings.memory().globalMemory.get();
      if (isStoredMemory(global)) {
        // The Edit callback needs its own copy, as it runs after this build. It receives the whole
        // text; the limit of four lines below shortens just the display.
        const std::string text = *global;
        card.push_back(Text(text).font(Font::subheadline()).foregroundStyle(Color::primary()).lineLimit(4).accessibilityIdentifier("memory.summary"));
        // Text and date are stored separately, so text without a date is possible and reads "Last
        // updated: Never".
        card.push_back(HStack({Text("Last updated: " + memoryRelativeDate(settings.memory().lastGlobalMemoryUpdate.get(), now))
                                   .font(Font::caption())
                                   .foregroundStyle(Color::tertiary()),
                               Spacer(),
                               Button([open, text] { open({MemoryType::Kind::global, {}}, "Global Memory", text); },
                                      Text("Edit").font(Font::caption().weighted("medium")).foregroundStyle(AppTheme::accent()))
                                   .accessibilityIdentifier("memory.editGlobal")}));
      } else {
        card.push_back(Text("No history recorded yet. Memories are created after each transcription.")
                           .font(Font::subheadline())
                           .foregroundStyle(Color::tertiary())
                           .set(prop::italic, true));
      }
    }
    std::vector<Node> section{memorySectionHeading("GLOBAL MEMORY"), VStack(std::move(card), 12, "leading")
                                                                         .padding(16)
                                                                         .maxWidthInfinity("leading")
                                                                         .background(Color::primary().opacity(0.05))
                                                                         .clipShape("roundedRectangle", 12)};
    // A history memory (kept from earlier versions or another device) is shown while it holds
    // text, so nothing stored is out of the user's reach.
    const auto& history = settings.memory().historyMemory.get();
    if (enabled && history && !history->summary.empty()) {
      const std::string summary = history->summary;
      section.push_back(ui::view(MemoryRowView{"clock.arrow.circlepath", AppTheme::accent(), "History Memory", summary, history->lastUpdated,
                                               [open, summary] { open({MemoryType::Kind::history, {}}, "History Memory", summary); }})
                            .accessibilityIdentifier("memory.editHistory"));
    }
    return section;
  };

  auto column = [](std::vector<Node> items) { return VStack(std::move(items), 12, "leading").maxWidthInfinity("leading"); };

  // ---- the filter header and content ----
  Binding<std::string> filterBinding(
      [state] { return std::string(rawValue(state->filterMode)); },
      [state](std::string v) {
        // Turns the picked string back into its mode, for example "Power Mode" into byPowerMode. A
        // string that matches no mode leaves the filter unchanged.
        for (auto m : {MemoryFilter::all, MemoryFilter::global, MemoryFilter::byContext, MemoryFilter::byPowerMode})
          if (rawValue(m) == v) state.modify([m](MemoryScreenState& s) { s.filterMode = m; });
      });
  // The option strings come from rawValue as well, so whatever is picked can be matched by the
  // setter above. The order of this list is the order of the segments.
  std::vector<PickerOption> segments;
  for (auto m : {MemoryFilter::all, MemoryFilter::global, MemoryFilter::byContext, MemoryFilter::byPowerMode})
    segments.push_back({std::string(rawValue(m)), std::string(rawValue(m)), ""});
  // The header starts with the filter alone. The Context and Power Mode cases append their chips
  // to it, which is why it is placed on the page after the switch.
  std::vector<Node> header{Picker("Filter", filterBinding, std::move(segments), "segmented").accessibilityIdentifier("memory.filter")};

  std::vector<Node> page;
  Node content;
  switch (st.filterMode) {
    case MemoryFilter::all: {
      std::vector<Node> workflow{memorySectionHeading("WORKFLOW MEMORIES"),
                                 Text("Per Power Mode (only shows modes with memory enabled)").font(Font::caption()).foregroundStyle(Color::tertiary())};
      for (const auto& p : memoryPowerModes)
        if (isStoredMemory(p.memory)) workflow.push_back(powerModeRow(p, p.name));
      // Two entries are the heading and the caption, so a size of 2 means the loop added no row.
      // One stored memory makes it 3 and the card is left out. Adding another fixed line above
      // means raising this number, and the same goes for the contexts below.
      if (workflow.size() == 2) workflow.push_back(memoryEmptyStateCard("No Power Modes have memory stored yet"));
      std::vector<Node> contexts{memorySectionHeading("CONTEXT MEMORIES"),
                                 Text("Per Context (only shows contexts with memory)").font(Font::caption()).foregroundStyle(Color::tertiary())};
      // A context needs both its switch on and some text to be listed. Text kept by a context that
      // is switched off stays stored but isn't shown here.
      for (const auto& c : settings.contexts.get())
        if (c.useContextMemory && isStoredMemory(c.contextMemory)) contexts.push_back(contextRow(c, c.name));
      if (contexts.size() == 2) contexts.push_back(memoryEmptyStateCard("No Contexts have memory stored yet"));
      content = VStack({column(globalSection()), column(std::move(workflow)), column(std::move(contexts))}, 24);
      break;
    }
    case MemoryFilter::global: content = column(globalSection()); break;
    case MemoryFilter::byContext: {
      std::vector<Node> chips;
      // Chips are made for all contexts, even those without memory, so that picking one can
      // explain why there is nothing to show.
      for (const auto& c : settings.contexts.get())
        chips.push_back(memoryChip(HStack({ui::view(IconText{c.icon, Font::callout(), Font::callout()}),
                                                      Text(c.name).font(Font::caption().weighted("medium"))},
                                                     6),
                                   st.selectedContextId == c.id, systemColor(color(c.color)),
                                   [state, id = c.id] { state.modify([&](MemoryScreenState& s) { s.selectedContextId = id; }); },
                                   "memory.contextChip." + c.name));
      header.push_back(ScrollView(HStack(std::move(chips), 8), "horizontal").set(prop::showsIndicators, false));
      std::vector<Node> items;
      // A selected id whose context is gone finds nothing and falls through to the prompt or the
      // empty card, just as if nothing were selected.
      if (const auto* c = memoryContextById(settings, st.selectedContextId)) {
        // An emoji stands before the name as text; a symbol name is drawn as its symbol.
        items.push_back(HStack({ui::view(IconText{c->icon, Font::headline(), Font::headline()}), Text(c->name).font(Font::headline())}, 4));
        // The switch is tested before the text, so a context that is off shows this message even
        // when it still holds a memory.
        if (!c->useContextMemory)
          items.push_back(memoryEmptyStateCard("Memory is not enabled for this context"));
        else if (isStoredMemory(c->contextMemory))
          items.push_back(contextRow(*c, "Context Memory"));
        else
          items.push_back(memoryEmptyStateCard("No memory stored for this context yet"));
      } else if (!settings.contexts->empty()) {
        // Asking for a choice makes sense only while there are chips to choose from; with no
        // contexts the card below is shown instead.
        items.push_back(memorySelectPrompt("Select a context above to view its memory"));
      } else {
        items.push_back(memoryEmptyStateCard("No contexts created yet"));
      }
      content = column(std::move(items));
      break;
    }
    case MemoryFilter::byPowerMode: {
      std::vector<Node> chips;
      for (const auto& p : memoryPowerModes)
        chips.push_back(memoryChip(HStack({Symbol(p.icon).font(Font::caption()), Text(p.name).font(Font::caption().weighted("medium"))}, 6),
                                   st.selectedPowerModeId == p.id, systemColor(color(p.iconColor)),
                                   [state, id = p.id] { state.modify([&](MemoryScreenState& s) { s.selectedPowerModeId = id; }); },
                                   "memory.powerModeChip." + p.name));
      header.push_back(ScrollView(HStack(std::move(chips), 8), "horizontal").set(prop::showsIndicators, false));
      std::vector<Node> items;
      // Searches the filtered list and not the settings, so a selected mode whose memory has since
      // been switched off counts as not selected. An empty selection equals no id, and the search
      // then ends without a match.
      auto selected = std::find_if(memoryPowerModes.begin(), memoryPowerModes.end(),
                                   [&](const PowerMode& p) { return st.selectedPowerModeId == p.id; });
      if (selected != memoryPowerModes.end()) {
        items.push_back(HStack({Symbol(selected->icon).foregroundStyle(systemColor(color(selected->iconColor))),
                                Text(selected->name).font(Font::headline())},
                               8));
        if (isStoredMemory(selected->memory))
          items.push_back(powerModeRow(*selected, "Workflow Memory"));
        else
          items.push_back(memoryEmptyStateCard("No memory stored for this Power Mode yet"));
      } else if (!memoryPowerModes.empty()) {
        items.push_back(memorySelectPrompt("Select a Power Mode above to view its memory"));
      } else {
        // Shown when the filtered list is empty, which covers both no Power Modes and none with
        // memory enabled.
        items.push_back(memoryEmptyStateCard("No Power Modes have memory enabled"));
      }
      content = column(std::move(items));
      break;
    }
  }
  page.push_back(VStack(std::move(header), 12));
  page.push_back(std::move(content));

  // ---- the history link ----
  struct Link {
    // At most one of these is set by the cases below. Both empty asks for the history without a
    // restriction to one mode or context.
    std::optional<UUID> powerModeId, contextId;
    // True for the two unrestricted histories and false where the list is already tied to one
    // context or mode.
    bool showFilterBar;
    std::string title, subtitle;
  };
  std::optional<Link> link;
  // All and Global lead to the same unrestricted history and differ in the title alone. The other
  // two give no link until something is selected, so the page then ends without one.
  switch (st.filterMode) {
    case MemoryFilter::all: link = Link{{}, {}, true, "View All History", "All transcriptions"}; break;
    case MemoryFilter::global: link = Link{{}, {}, true, "View Global History", "All transcriptions"}; break;
    case MemoryFilter::byContext:
      if (st.selectedContextId) link = Link{{}, st.selectedContextId, false, "View Context History", "Transcriptions for this context"};
      break;
    case MemoryFilter::byPowerMode:
      if (st.selectedPowerModeId)
        link = Link{st.selectedPowerModeId, {}, false, "View Power Mode History", "Transcriptions for this mode"};
      break;
  }
  if (link)
    page.push_back(NavigationLink(memoryHistoryLinkLabel(link->title, link->subtitle),
                                  [l = *link](Context& c) {
                                    // Works on a copy of the link, because the local one is gone
                                    // by the time the user follows it.
                                    return RootScreens::of(c).showFilteredHistory(c, l.powerModeId, l.contextId, l.showFilterBar);
                                  })
                       .accessibilityIdentifier("memory.historyLink"));

  // ---- Clear All ----
  if (st.filterMode == MemoryFilter::all)
    page.push_back(memoryClearButton(
        "Clear All Memory",
        [state] {
          // This just raises the confirmation. Nothing is cleared until the dialog's destructive
          // button runs clearAllMemory.
          HapticManager::warning();
          state.modify([](MemoryScreenState& s) { s.showingClearConfirmation = true; });
        },
        "memory.clearAll"));
  page.push_back(Spacer(80));

  // Reaches further than the lists on the screen: the loops take in modes and contexts whose
  // memory is switched off, so their hidden text goes as well. The switches and the size limit are
  // not touched.
  auto clearAllMemory = [store] {
    HapticManager::success();
    store->memory().updateHistoryMemory("", std::nullopt);
    for (const auto& p : store->powerModes.get()) store->memory().updatePowerModeMemory(p.id, std::string());
    for (const auto& c : store->contexts.get()) store->memory().updateContextMemory(c.id, std::string());
    // The text the prompts carry goes too: an empty value, so other devices' copies clear.
    store->memory().globalMemory = std::optional<std::string>(std::string());
  };

  // Save and Clear of the sheet, by the type being edited; the text is stored as typed.
  auto writeEdited = [state, store](bool clear) {
    // Taken as a copy, since the state's own value is reset at the end of this function.
    const auto type = state->editingMemoryType;
    // With no memory being edited there is no target, so nothing is written.
    if (!type) return;
    // Clear takes the same path as Save with empty text. Clearing a context, for example, ends in
    // updateContextMemory with its id and "".
    const std::string text = clear ? std::string() : state->editingMemoryContent;
    switch (type->kind) {
      case MemoryType::Kind::workflow: store->memory().updatePowerModeMemory(type->id, text); break;
      case MemoryType::Kind::context: store->memory().updateContextMemory(type->id, text); break;
      case MemoryType::Kind::history: store->memory().updateHistoryMemory(text, std::nullopt); break;
      // An edit is the user's, not a rewrite: the rewrite schedule keeps its own stamp.
      case MemoryType::Kind::global: store->memory().globalMemory = std::optional<std::string>(text); break;
    }
    // Closes the sheet and forgets the target in one change. A second call, such as from a
    // repeated tap, then stops at the check for the type above and writes nothing.
    state.modify([](MemoryScreenState& s) {
      s.showingEditor = false;
      s.editingMemoryType.reset();
    });
  };

  // Lets the sheet report its own closing. The setter changes the flag alone, so closing this way
  // saves nothing; the leftover text is replaced at the next open.
  Binding<bool> showingEditor([state] { return state->showingEditor; },
                              [state](bool v) { state.modify([v](MemoryScreenState& s) { s.showingEditor = v; }); });
  // The setter is the one place here that can lower this flag, as neither dialog button does so
  // itself.
  Binding<bool> showingClear([state] { return state->showingClearConfirmation; },
                             [state](bool v) { state.modify([v](MemoryScreenState& s) { s.showingClearConfirmation = v; }); });
  // Hands the sheet's editor the working copy. Typed text reaches the settings only through
  // writeEdited.
  Binding<std::string> editingContent([state] { return state->editingMemoryContent; },
                                      [state](std::string v) { state.modify([&](MemoryScreenState& s) { s.editingMemoryContent = std::move(v); }); });

  // The haptic for the global switch hangs on the stored value changing and not on the toggle's
  // setter, which merely writes.
  Node screen = ScrollView(VStack(std::move(page), 20).padding(16))
                    .background(AppTheme::darkBase())
                    .set(prop::ignoresSafeArea, true)
                    .navigationTitle("Memory")
                    .set(prop::navigationBarTitleDisplayMode, std::string("large"))
                    .onChange<bool>(settings.memory().globalMemoryEnabled.get(), [](const bool&, const bool&) { HapticManager::selection(); })
                    .confirmationDialog("Clear All Memory", showingClear,
                                        {Button("Clear All", clearAllMemory, "destructive"), Button("Cancel", [] {}, "cancel")},
                                        "This will permanently delete all stored memories including history, workflow, and context "
                                        "memories. This action cannot be undone.");
  // The sheet is attached to screen in place, so the result of the call isn't needed. Its builder
  // reads the state and settings when it runs and looks items up by id, so it doesn't depend on
  // locals of this build.
  screen.sheet(showingEditor, [state, store, editingContent, writeEdited](Context&) {
    // Stays empty when no type is set, when the item has been removed or when it carries no date;
    // the sheet has to accept all three.
    std::optional<platform::Date> lastUpdated;
    if (const auto& type = state->editingMemoryType) {
      switch (type->kind) {
        case MemoryType::Kind::history:
          if (const auto& h = store->memory().historyMemory.get()) lastUpdated = h->lastUpdated;
          break;
        case MemoryType::Kind::context:
          if (const auto* c = memoryContextById(*store, type->id)) lastUpdated = c->lastMemoryUpdate;
          break;
        case MemoryType::Kind::workflow:
          if (const auto* p = memoryPowerModeById(*store, type->id)) lastUpdated = p->lastMemoryUpdate;
          break;
        case MemoryType::Kind::global: lastUpdated = store->memory().lastGlobalMemoryUpdate.get(); break;
      }
    }
    // Save and Clear share writeEdited and differ in its flag: false stores the edited text, true
    // stores an empty one. The character limit is passed to the sheet, and writeEdited itself
    // doesn't shorten the text.
    return ui::view(MemoryEditorSheet{state->editingTitle, editingContent, lastUpdated, [writeEdited] { writeEdited(false); },
                                      [writeEdited] { writeEdited(true); }, kEditorMaxCharacters});
  });
  return screen;
}

}  // namespace orvale
