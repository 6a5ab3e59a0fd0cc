#pragma once
// The pieces the two action editors, their kind pickers and their configuration sheets share:
// the editors' header, empty state and row; the pickers' page and kind row; the sheets' page,
// label block, Required row, headers, hints, fields, selectable rows and switch cards; and the
// bindings that find a list element by id and apply the optional-text and optional-switch rules.

#include "app/screens/powermodes/ActionKindStyle.h"
#include "core/models/Webhook.h"
#include "core/ui/HapticManager.h"
#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/ui/Runtime.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::actionparts {

// ---- bindings ----

// The element of `list` with `id`, looked up on every read and write (never an index or a
// pointer: an append reallocates the list). With no such element, reads give a default value
// and writes do nothing.
template <class T>
ui::Binding<T> elementBinding(ui::Binding<std::vector<T>> list, platform::UUID id) {
  return ui::Binding<T>(
      [list, id] {
        const auto all = list.get();
        auto it = std::find_if(all.begin(), all.end(), [&](const T& e) { return e.id == id; });
        return it == all.end() ? T{} : *it;
      },
      [list, id](T value) {
        auto all = list.get();
        auto it = std::find_if(all.begin(), all.end(), [&](const T& e) { return e.id == id; });
        if (it == all.end()) return;
        *it = std::move(value);
        list.set(std::move(all));
      });
}

// One field of a bound record.
template <class R, class F>
ui::Binding<F> fieldBinding(const ui::Binding<R>& record, F R::*member) {
  return record.template map<F>([member](const R& r) { return r.*member; }, [member](R& r, F v) { r.*member = std::move(v); });
}

template <class T>
bool containsElement(const std::vector<T>& list, const platform::UUID& id) {
  return std::any_of(list.begin(), list.end(), [&](const T& e) { return e.id == id; });
}

// The row's enabled switch: the element's `isEnabled`, or off and inert once it is gone.
template <class T>
ui::Binding<bool> enabledBinding(ui::Binding<std::vector<T>> list, platform::UUID id) {
  return ui::Binding<bool>(
      [list, id] {
        const auto all = list.get();
        auto it = std::find_if(all.begin(), all.end(), [&](const T& e) { return e.id == id; });
        return it != all.end() && it->isEnabled;
      },
      [list, id](bool on) {
        auto all = list.get();
        auto it = std::find_if(all.begin(), all.end(), [&](const T& e) { return e.id == id; });
        if (it == all.end()) return;
        it->isEnabled = on;
        list.set(std::move(all));
      });
}

// The optional-text rule: shows the stored text (or `shownWhenUnset`); an emptied field stores
// unset, any other text is stored exactly as typed, spaces included.
ui::Binding<std::string> optionalText(ui::Binding<std::optional<std::string>> field, std::string shownWhenUnset = "");
// The optional-switch rule: an unset value shows `unsetShowsOn`; a flip stores true or false,
// never unset.
ui::Binding<bool> optionalSwitch(ui::Binding<std::optional<bool>> field, bool unsetShowsOn);

// ---- the editors ----

// "INPUT ACTIONS" / "OUTPUT ACTIONS", the "Add" button in the Power Mode accent, the subtitle.
std::vector<ui::Node> editorHeader(std::string title, std::string subtitle, std::function<void()> onAdd, std::string idPrefix);
ui::Node editorEmptyState(std::string symbol, std::string title, std::string text, std::function<void()> onAdd,
                          std::string idPrefix);

struct ActionRowLook {
  std::string symbol;
  ui::Color tint;
  std::string label;
  std::string kindName;
  bool isEnabled = true;
  bool isRequired = false;
};
// One action's row: `leading` (the handle or the number), the kind's symbol, label, badge and
// kind name, the chevron that opens the sheet and the enabled switch.
ui::Node actionRow(ui::Node leading, const ActionRowLook& look, std::function<void()> onEdit, ui::Binding<bool> isOn,
                   std::string idPrefix);
// What a row names an action by beside its label: `what` when the action has it (an address, a
// name), else the kind's name.
std::string rowDetail(const std::optional<std::string>& what, std::string_view kindName);
// The name of the webhook with `id` among `webhooks`; none when there is no such webhook.
std::optional<std::string> webhookName(const std::optional<platform::UUID>& id, const std::vector<Webhook>& webhooks);

// The configuration sheet's presentation. An action added just now whose sheet closes other
// than by Done (Cancel, a swipe) was never configured: closing removes it through `remove`
// before the sheet goes. Done, or opening an existing action, clears `justAdded` first.
ui::Binding<bool> configSheetPresentation(ui::Binding<bool> showing, ui::Binding<std::optional<platform::UUID>> justAdded,
                                          std::function<void(const platform::UUID&)> remove);

// An editor's configuration sheet, presented as above: `Sheet{the edited action's binding, done}`
// while the action is still in `list`. Done keeps the action and closes the sheet.
template <class Sheet, class T>
void configSheet(ui::Node& editor, ui::Binding<std::vector<T>> list, ui::State<std::optional<T>> editing, ui::State<bool> showing,
                 ui::State<std::optional<platform::UUID>> justAdded, std::function<void(const platform::UUID&)> remove) {
  editor.sheet(configSheetPresentation(showing.binding(), justAdded.binding(), std::move(remove)),
               [list, editing, showing, justAdded](ui::Context& c) -> ui::Node {
                 const auto edited = editing.get();
                 if (!edited || !containsElement(list.get(), edited->id)) return ui::EmptyView();
                 return c.view(Sheet{elementBinding(list, edited->id), [showing, editing, justAdded] {
                                       justAdded.set(std::nullopt);
                                       showing.set(false);
                                       editing.set(std::nullopt);
                                     }});
               });
}

// ---- the pickers ----

ui::Node kindRow(std::string symbol, ui::Color tint, std::string name, std::string description, std::function<void()> onTap,
                 std::string id);
ui::Node pickerPage(std::string title, std::vector<ui::Node> rows, std::function<void()> dismiss, std::string idPrefix);

// A kind picker: one row per kind in declaration order, none filtered. A tap plays the
// selection haptic, dismisses the picker, then reports the kind once.
template <class Kind>
ui::Node kindPicker(ui::Context& ctx, std::string title, std::string idPrefix, const std::function<void(Kind)>& onSelect,
                    std::string_view (*describe)(Kind)) {
  auto dismiss = ctx.environment().dismiss;
  std::vector<ui::Node> rows;
  for (auto kind : platform::allCases<Kind>()) {
    const std::string raw(platform::rawValue(kind));
    auto choose = [dismiss, onSelect, kind] {
      HapticManager::selection();
      dismiss();
      if (onSelect) onSelect(kind);
    };
    rows.push_back(kindRow(std::string(actionIcon(kind)), actionColor(kind), std::string(displayName(kind)),
                           std::string(describe(kind)), choose, idPrefix + "." + raw)
                       .id(raw));
  }
  return pickerPage(std::move(title), std::move(rows), dismiss, idPrefix);
}

// ---- the sheets ----

// "Configure <kind>", Cancel (dismisses only) and Done (success haptic, then `onDone`), Done
// disabled while the action lacks what it needs (`canFinish` false).
ui::Node sheetPage(std::string title, std::vector<ui::Node> blocks, std::function<void()> onDone,
                   std::function<void()> dismiss, std::string idPrefix, bool canFinish = true);
ui::Node labelBlock(ui::Binding<std::string> label);
ui::Node requiredRow(ui::Binding<bool> isRequired, std::string subtitle);
ui::Node sectionHeader(std::string text);
ui::Node sectionHint(std::string text);
// A plain field, inset 12/10 on the primary colour at 8 %.
ui::Node textField(std::string placeholder, ui::Binding<std::string> text, std::string id);
// The same for a URL: URL keyboard, no capitalisation, no autocorrection.
ui::Node urlField(std::string placeholder, ui::Binding<std::string> text, std::string id);
// A card with a symbol, a title over a subtitle and a switch tinted `tint`. The symbol is
// `tint` while on; with `tintedWhenOn` the card's background is `tint` at 10 % while on too.
ui::Node switchCard(std::string symbol, ui::Color tint, std::string title, std::string subtitle, ui::Binding<bool> isOn,
                    double symbolWidth, bool tintedWhenOn, std::string id);
// A plain button row: the symbol, the texts, the selection mark; `accent` at 10 % when selected.
ui::Node selectableRow(std::string symbol, ui::Color accent, std::vector<ui::Node> texts, bool selected,
                       std::function<void()> onTap, std::string id);
// A webhook as a selectable row in orange: its template's symbol, its name and its URL's host
// (an empty line without one).
ui::Node webhookRow(const Webhook& webhook, bool selected, std::function<void()> onTap);
// The same as a view of its own, so that the rows a tap leaves as they were are not drawn again.
struct WebhookChoiceRow {
  Webhook webhook;
  bool selected = false;
  std::function<void()> onTap;
  ui::Node body(ui::Context&) const { return webhookRow(webhook, selected, onTap); }
};
// Two lines between flexible spaces, 20 points above and below: a list's empty state.
ui::Node emptyListState(std::string title, std::string subtitle = "");
// The orange notice of the vault sections when no vault is synced.
ui::Node noSyncedVaultsNotice();

}  // namespace orvale::actionparts
