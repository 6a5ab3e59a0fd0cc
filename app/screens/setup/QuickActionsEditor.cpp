/*
 * Shows the quick actions as rows and turns each tap, switch or edit into a new list written
 * through the binding. Rows are drawn from a sorted copy, while changes are made to a fresh
 * reading of the list and find their action by id. Adding is a chain: the type picker reports a
 * kind, the new action is appended, and the configuration sheet opens on it. Which sheet is open,
 * which action it edits and whether the window is narrow are held in the context's state, so they
 * outlast a single build of the body.
 */
#include "app/screens/setup/QuickActionsEditor.h"

#include "app/screens/setup/QuickActionConfigSheet.h"
#include "app/screens/setup/QuickActionTypePicker.h"
#include "core/ui/AppTheme.h"
#include "platform/ui/Haptics.h"

#include <algorithm>

namespace orvale {

using namespace ui;

// Sorts a copy and leaves the argument alone. Equal orders do occur, because adding after a
// deletion can reuse a number: with A 0, C 2 and a new action 2, the stable sort keeps C before
// the new one, as in the list.
std::vector<QuickAction> QuickActionsEditor::displayOrder(const std::vector<QuickAction>& actions) {
  auto sorted = actions;
  std::stable_sort(sorted.begin(), sorted.end(), [](const QuickAction& a, const QuickAction& b) { return a.order < b.order; });
  return sorted;
}

namespace {

// The element of `list` with `id`, replaced by `change(element)`; nothing when there is none.
template <class Change>
void changeQuickAction(const Binding<std::vector<QuickAction>>& list, const platform::UUID& id, Change change) {
  auto all = list.get();
  auto it = std::find_if(all.begin(), all.end(), [&](const QuickAction& a) { return a.id == id; });
  // The action may have been deleted since the control was built. Then there is no write at all,
  // so the list's owner sees no change.
  if (it == all.end()) return;
  change(*it);
  list.set(std::move(all));
}

}  // namespace

Node QuickActionsEditor::body(Context& ctx) const {
  auto showingAddSheet = ctx.state<bool>("showingAddSheet", false);
  // Holds a copy of the action as it was when the sheet was asked for. The sheet takes only the id
  // from it and reads the rest from the list.
  auto editingAction = ctx.state<std::optional<QuickAction>>("editingAction");
  auto showingEditSheet = ctx.state<bool>("showingEditSheet", false);
  // False until a width is reported, so the first build has the handles.
  auto narrow = ctx.state<bool>("narrow", false);
  const auto list = actions;

  auto add = [showingAddSheet] {
    haptics::selection();
    showingAddSheet.set(true);
  };
  auto addAction = [list, editingAction, showingEditSheet](QuickActionType type) {
    auto all = list.get();
    // The order is the count before adding. Three actions 0, 1 and 2 with the middle one deleted
    // leave a count of 2, so the new one gets 2 as well and is shown after the old 2. The two
    // nullopts leave label and prompt to `make`.
    auto created = QuickAction::make(platform::UUID::random(), type, true, std::nullopt, std::nullopt, static_cast<std::int64_t>(all.size()));
    all.push_back(created);
    // The list must hold the new action before the sheet is asked for, since the sheet shows
    // nothing for an id it can't find there.
    list.set(std::move(all));
    editingAction.set(created);
    showingEditSheet.set(true);
  };

  std::vector<Node> stack{
      HStack({Text("AUTOCOMPLETE SUGGESTIONS").font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary()), Spacer(),
              Button(add, HStack({Symbol("plus").font(Font::caption().weighted("semibold")), Text("Add").font(Font::caption().weighted("medium"))})
                              .foregroundStyle(AppTheme::accent()))
                  .buttonStyle("plain")
                  .accessibilityIdentifier("quickActions.add")}),
      Text("Quick responses generated from screen context").font(Font::caption()).foregroundStyle(Color::tertiary())};

  // From here on the sorted copy serves for drawing only. The handlers go back to `list`.
  const auto shown = displayOrder(list.get());
  if (shown.empty()) {
    stack.push_back(HStack({Spacer(),
                            VStack({Symbol("text.bubble").font(Font::title2()).foregroundStyle(Color::tertiary()),
                                    Text("No Autocomplete Suggestions").font(Font::subheadline().weighted("medium")).foregroundStyle(Color::secondary()),
                                    Text("Add suggestions like positive, neutral, or custom responses")
                                        .font(Font::caption())
                                        .foregroundStyle(Color::tertiary())
                                        .multilineTextAlignment("center"),
                                    Button(add, Text("Add Suggestion")
                                                    .font(Font::caption().weighted("medium"))
                                                    .foregroundStyle(Color::white(1))
                                                    .padding("horizontal", 12)
                                                    .padding("vertical", 6)
                                                    .background(Capsule().fill(AppTheme::accent())))
                                        .buttonStyle("plain")
                                        .padding("top", 4)
                                        .accessibilityIdentifier("quickActions.addSuggestion")},
                                   8)
                                .padding("vertical", 20),
                            Spacer()})
                        .maxWidthInfinity()
                        .background(RoundedRectangle(8).fill(Color::primary().opacity(0.03)))
                        .accessibilityIdentifier("quickActions.empty"));
  } else {
    std::vector<Node> rows;
    for (const auto& action : shown) {
      // Captured by value in the handlers below. A position in `shown` would not do, as it can
      // differ from the position in the list.
      const auto id = action.id;
      const Color tint = quickActionColor(action.type);
      const bool on = action.isEnabled;
      // Reads the state from the list at each call rather than from the row's copy. An action that
      // is gone reads as off, and switching it writes nothing.
      Binding<bool> enabled(
          [list, id] {
            for (const auto& a : list.get())
              if (a.id == id) return a.isEnabled;
            return false;
          },
          [list, id](bool value) { changeQuickAction(list, id, [value](QuickAction& a) { a.isEnabled = value; }); });
      const std::string key = id.uuidString();
      std::vector<Node> parts;
      // The handle is the first part when present, so the texts are part 2 in a wide row and part
      // 1 in a narrow one. The tests count on the wide layout.
      if (!narrow.get()) parts.push_back(Symbol("line.3.horizontal").font(Font::caption()).foregroundStyle(Color::tertiary()));
      parts.push_back(Symbol(std::string(icon(action.type))).font(Font::body()).foregroundStyle(on ? tint : Color::secondary()).frame(28, std::nullopt));
      // The title on a line (two where a narrow window leaves the texts little room, rather than
      // cut to its first word); under it what the kind does, or the kind when the user renamed it
      // (the kind's name under its own name said it twice). The texts take the room the controls
      // leave (a spacer beside them would take a gap of it).
      parts.push_back(VStack({Text(action.label).font(Font::subheadline().weighted("medium")).foregroundStyle(on ? Color::primary() : Color::secondary())
                                  .lineLimit(2).truncationMode("tail"),
                              Text(std::string(action.label == displayName(action.type) ? description(action.type) : displayName(action.type)))
                                  .font(Font::caption()).foregroundStyle(Color::tertiary())},
                             2, "leading")
                          .maxWidthInfinity("leading"));
      // The row's own copy of the action goes into the state, which is enough because the sheet
      // looks the action up again by id.
      parts.push_back(Button(
                          [editingAction, showingEditSheet, action] {
                            haptics::selection();
                            editingAction.set(action);
                            showingEditSheet.set(true);
                          },
                          Symbol("chevron.right").font(Font::caption().weighted("semibold")).foregroundStyle(Color::tertiary()))
                          .buttonStyle("plain")
                          .accessibilityLabel("Edit " + action.label)
                          .accessibilityIdentifier("quickActions.edit." + key));
      parts.push_back(Toggle("", enabled)
                          .tint(tint)
                          .set(prop::labelsHidden, true)
                          .accessibilityLabel(action.label)
                          .accessibilityIdentifier("quickActions.toggle." + key));
      // Deletes at once, without asking. The other actions keep their `order`, so a gap may
      // remain: 0, 1, 2 becomes 0, 2.
      parts.push_back(Button(
                          [list, id] {
                            haptics::selection();
                            auto all = list.get();
                            std::erase_if(all, [&](const QuickAction& a) { return a.id == id; });
                            list.set(std::move(all));
                          },
                          Symbol("trash").font(Font::caption()).foregroundStyle(Color::named("red")))
                          .buttonStyle("plain")
                          .accessibilityLabel("Delete " + action.label)
                          .accessibilityIdentifier("quickActions.delete." + key));
      // The id string marks the row as well as its controls, so a row is known by its action and
      // not by its place, which may shift when another is deleted.
      rows.push_back(
          HStack(std::move(parts), 8)
              .padding("horizontal", 12)
              .padding("vertical", 10)
              .background(RoundedRectangle(8).fill(on ? tint.opacity(0.1) : Color::primary().opacity(0.03)))
              .id(key)
              .accessibilityIdentifier("quickActions.row." + key));
    }
    stack.push_back(VStack(std::move(rows), 6));
  }

  Node content = VStack(std::move(stack), 12, "leading")
                     .onWidthChange([narrow](double width) {
                       // Sets the state only when the answer changes, so resizing within one side
                       // of the limit writes nothing. The limit itself counts as wide: 326 is
                       // narrow, 360 is not.
                       if ((width < kNarrowWidth) != narrow.get()) narrow.set(width < kNarrowWidth);
                     })
                     .accessibilityIdentifier("quickActions");
  content.sheet(showingAddSheet.binding(), [addAction](Context& c) { return c.view(QuickActionTypePicker{addAction}); });
  content.sheet(showingEditSheet.binding(), [list, editingAction, showingEditSheet](Context& c) -> Node {
    const auto& editing = editingAction.get();
    // Covers the moment when no action is chosen, as after Done has cleared the state.
    if (!editing) return EmptyView();
    const auto id = editing->id;
    const auto all = list.get();
    // An action deleted in the meantime would leave the form editing a blank value, with every
    // write dropped, so the sheet shows nothing instead.
    if (std::none_of(all.begin(), all.end(), [&](const QuickAction& a) { return a.id == id; })) return EmptyView();
    // Narrows the list binding to one action: reading finds it by id, and writing replaces that
    // element and writes the whole list. The default value is returned only if the action
    // disappears while the sheet is open.
    Binding<QuickAction> bound(
        [list, id] {
          for (const auto& a : list.get())
            if (a.id == id) return a;
          return QuickAction{};
        },
        [list, id](QuickAction value) { changeQuickAction(list, id, [&value](QuickAction& a) { a = std::move(value); }); });
    return c.view(QuickActionConfigSheet{bound, [editingAction, showingEditSheet] {
                                           // Done lowers the flag that presents the sheet and then
                                           // forgets the action. The edits are already in the
                                           // list, so there is nothing to save here.
                                           showingEditSheet.set(false);
                                           editingAction.set(std::nullopt);
                                         }});
  });
  return content;
}

}  // namespace orvale
