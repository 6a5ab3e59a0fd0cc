/*
 * Supplies the shared building blocks of the action editors, their pickers and their sheets:
 * binding adapters, headers, rows, cards and page frames. The functions keep no state; values come
 * in through bindings, and taps go out through the callbacks they are given. Rows are built first
 * and then handed to a page frame, which adds the scrolling, the title and the toolbar buttons.
 * Most callbacks are called without a check for being set, so callers must supply them. Closing a
 * sheet is left to the caller's closures and to the presentation binding, which also takes back an
 * action that was added but not kept.
 */
#include "app/screens/powermodes/ActionEditorParts.h"

#include "core/models/URLText.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"

namespace orvale::actionparts {

using namespace ui;

// Lets a plain text field edit an optional string. Only an unset value is replaced on reading, and
// reading stores nothing. With "Save" as `shownWhenUnset`, an unset field reads "Save", while
// typing "Go" stores "Go".
Binding<std::string> optionalText(Binding<std::optional<std::string>> field, std::string shownWhenUnset) {
  return Binding<std::string>([field, shownWhenUnset] { return field.get().value_or(shownWhenUnset); },
                              [field](std::string text) {
                                // Clearing the text stores unset rather than an empty string, so
                                // the next read gives `shownWhenUnset` again.
                                if (text.empty())
                                  field.set(std::nullopt);
                                else
                                  field.set(std::move(text));
                              });
}

// An unset value shows as `unsetShowsOn` without being stored. The first flip writes an explicit
// true or false, and this binding has no way back to unset, so a later change of the default no
// longer reaches that field.
Binding<bool> optionalSwitch(Binding<std::optional<bool>> field, bool unsetShowsOn) {
  return Binding<bool>([field, unsetShowsOn] { return field.get().value_or(unsetShowsOn); },
                       [field](bool on) { field.set(on); });
}

// ---- the editors ----

Binding<bool> configSheetPresentation(Binding<bool> showing, Binding<std::optional<platform::UUID>> justAdded,
                                      std::function<void(const platform::UUID&)> remove) {
  // The presentation binding of a sheet that may be configuring a freshly added action. Closing it
  // while `justAdded` still holds an id counts as cancelling and removes that action, so a caller
  // that wants to keep the action must clear `justAdded` before the sheet closes.
  return Binding<bool>([showing] { return showing.get(); },
                       [showing, justAdded, remove](bool on) {
                         if (!on)
                           if (const auto added = justAdded.get()) {
                             // The id is copied and the field cleared before `remove` runs, so a
                             // second close, even one set off by the removal itself, finds nothing
                             // left to remove.
                             justAdded.set(std::nullopt);
                             if (remove) remove(*added);
                           }
                         // Reached for both values: opening goes straight through and leaves
                         // `justAdded` alone, while closing hides the sheet only after the
                         // removal.
                         showing.set(on);
                       });
}

// Returns the title line and the subtitle as two separate nodes, so the caller can place them
// among the other children of its own stack. `onAdd` must be set, as the button calls it
// unchecked.
std::vector<Node> editorHeader(std::string title, std::string subtitle, std::function<void()> onAdd, std::string idPrefix) {
  Node add = Button([onAdd] { onAdd(); },
                    HStack({Symbol("plus").font(Font::caption().weighted("semibold")),
                            Text("Add").font(Font::caption().weighted("medium"))},
                           4)
                        .foregroundStyle(AppTheme::powerAccent()))
                 .buttonStyle("plain")
                 .accessibilityIdentifier(idPrefix + ".add");
  return {HStack({Text(std::move(title)).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary()),
                  Spacer(), std::move(add)}),
          Text(std::move(subtitle)).font(Font::caption()).foregroundStyle(Color::tertiary())};
}

// Stands in for the list while it has no actions. Its button ends in ".addFirst", so it can't be
// mistaken for the header's ".add" when both are on screen with the same prefix.
Node editorEmptyState(std::string symbol, std::string title, std::string text, std::function<void()> onAdd,
                      std::string idPrefix) {
  Node add = Button([onAdd] { onAdd(); },
                    Text("Add Action")
                        .font(Font::caption().weighted("medium"))
                        .foregroundStyle(Color::white(1))
                        .padding("horizontal", 12)
                        .padding("vertical", 6)
                        .background(AppTheme::powerAccent())
                        .clipShape("capsule"))
                 .buttonStyle("plain")
                 .padding("top", 4)
                 .accessibilityIdentifier(idPrefix + ".addFirst");
  return VStack({Symbol(std::move(symbol)).font(Font::title2()).foregroundStyle(Color::tertiary()),
                 Text(std::move(title)).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::secondary()),
                 Text(std::move(text)).font(Font::caption()).foregroundStyle(Color::tertiary()).multilineTextAlignment("center"),
                 std::move(add)},
                8)
      .padding("vertical", 20)
      .maxWidthInfinity()
      .background(Color::primary().opacity(0.03))
      .clipShape("roundedRectangle", 8)
      .accessibilityIdentifier(idPrefix + ".empty");
}

// Draws one action of the list. The colours follow `look.isEnabled` while the switch follows
// `isOn`; nothing here ties the two together, so the caller has to derive both from the same
// action.
Node actionRow(Node leading, const ActionRowLook& look, std::function<void()> onEdit, Binding<bool> isOn, std::string idPrefix) {
  // The title line is a vector because the Required badge joins it only for some actions.
  std::vector<Node> titleLine{Text(look.label)
                                  .font(Font::subheadline().weighted("medium"))
                                  .foregroundStyle(look.isEnabled ? Color::primary() : Color::secondary())};
  if (look.isRequired)
    titleLine.push_back(Text("Required")
                            .font(Font::caption2().weighted("semibold"))
                            .foregroundStyle(Color::white(1))
                            .padding("horizontal", 5)
                            .padding("vertical", 1)
                            .background(Color::named("red").opacity(0.8))
                            .clipShape("capsule")
                            .accessibilityIdentifier(idPrefix + ".required"));
  Node texts = VStack({HStack(std::move(titleLine), 6),
                       Text(look.kindName).font(Font::caption()).foregroundStyle(Color::tertiary())},
                      2, "leading");
  // The whole row up to its switch opens the action's sheet: its symbol, its title and its chevron.
  Node configure = Button([onEdit] { onEdit(); },
                          HStack({Symbol(look.symbol)
                                      .font(Font::body())
                                      .foregroundStyle(look.isEnabled ? look.tint : Color::secondary())
                                      .frame(28, std::nullopt),
                                  std::move(texts), Spacer(),
                                  Symbol("chevron.right").font(Font::caption().weighted("semibold")).foregroundStyle(Color::tertiary())},
                                 12)
                              .maxWidthInfinity())
                       .buttonStyle("plain")
                       .accessibilityLabel("Configure " + look.label)
                       .accessibilityIdentifier(idPrefix + ".configure");
  // The leading node and the switch are siblings of the configure button, not part of its label,
  // so flipping the switch doesn't also open the sheet.
  return HStack({std::move(leading), std::move(configure),
                 Toggle(EmptyView(), std::move(isOn))
                     .tint(look.tint)
                     .accessibilityLabel(look.label)
                     .accessibilityIdentifier(idPrefix + ".switch")},
                12)
      .padding("horizontal", 12)
      .padding("vertical", 10)
      .maxWidthInfinity()
      .background(look.isEnabled ? look.tint.opacity(0.1) : Color::primary().opacity(0.03))
      .clipShape("roundedRectangle", 8);
}

// ---- the pickers ----

Node kindRow(std::string symbol, Color tint, std::string name, std::string description, std::function<void()> onTap,
             std::string id) {
  // One tint serves twice, at full strength for the symbol and at 15 % for the tile behind it.
  Node tile = Symbol(std::move(symbol))
                  .font(Font::title3())
                  .foregroundStyle(tint)
                  .frame(40, 40)
                  .background(tint.opacity(0.15))
                  .clipShape("roundedRectangle", 10);
  Node label = HStack({std::move(tile),
                       VStack({Text(std::move(name)).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary()),
                               Text(std::move(description)).font(Font::caption()).foregroundStyle(Color::secondary())},
                              2, "leading"),
                       Spacer(),
                       Symbol("chevron.right").font(Font::caption().weighted("semibold")).foregroundStyle(Color::tertiary())},
                      12)
                   .padding(12)
                   .background(Color::primary().opacity(0.05))
                   .clipShape("roundedRectangle", 8);
  // The whole card is the button's label, so a tap anywhere on it chooses the kind; leaving the
  // picker afterwards is up to `onTap`.
  return Button([onTap] { onTap(); }, std::move(label)).buttonStyle("plain").maxWidthInfinity().accessibilityIdentifier(std::move(id));
}

// Frames the picker's rows with a title and Cancel. There is no confirm button, because a tap on a
// row is itself the choice.
Node pickerPage(std::string title, std::vector<Node> rows, std::function<void()> dismiss, std::string idPrefix) {
  Node page = ScrollView(VStack(std::move(rows), 8).padding(16))
                  .background(AppTheme::darkBase())
                  .set(prop::ignoresSafeArea, true)
                  .navigationTitle(std::move(title))
                  .set(prop::navigationBarTitleDisplayMode, std::string("inline"));
  // The toolbar call changes `page` in place, so it must come before the page is moved into the
  // navigation stack.
  page.toolbar("cancellationAction", Button("Cancel", [dismiss] { dismiss(); }).accessibilityIdentifier(idPrefix + ".cancel"));
  return NavigationStack(std::move(page));
}

// ---- the sheets ----

Node sheetPage(std::string title, std::vector<Node> blocks, std::function<void()> onDone, std::function<void()> dismiss,
               std::string idPrefix, bool canFinish) {
  // Frames a sheet's blocks with Cancel and Done. Cancel stays available whatever `canFinish`
  // says, and calls only `dismiss`, so undoing anything already changed is the caller's part.
  Node page = ScrollView(VStack(std::move(blocks), 20, "leading").padding(16))
                  .background(AppTheme::darkBase())
                  .set(prop::ignoresSafeArea, true)
                  .navigationTitle(std::move(title))
                  .set(prop::navigationBarTitleDisplayMode, std::string("inline"));
  page.toolbar("cancellationAction", Button("Cancel", [dismiss] { dismiss(); }).accessibilityIdentifier(idPrefix + ".cancel"));
  // Done doesn't call `dismiss`: `onDone` has to save and close the sheet itself. The success
  // haptic plays before it and doesn't depend on its outcome, so `canFinish` must already be false
  // while the input is incomplete.
  page.toolbar("confirmationAction", Button(
                                         [onDone] {
                                           HapticManager::success();
                                           onDone();
                                         },
                                         Text("Done").fontWeight("semibold"))
                                         .disabled(!canFinish)
                                         .accessibilityIdentifier(idPrefix + ".done"));
  return NavigationStack(std::move(page));
}

Node sectionHeader(std::string text) {
  return Text(std::move(text)).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary());
}

Node sectionHint(std::string text) { return Text(std::move(text)).font(Font::caption2()).foregroundStyle(Color::tertiary()); }

// The common look of the sheets' text fields. Each edit goes straight to the binding, so a caller
// that wants Cancel to discard edits must bind a draft.
Node textField(std::string placeholder, Binding<std::string> text, std::string id) {
  return TextField(std::move(placeholder), std::move(text))
      .textFieldStyle("plain")
      .padding("horizontal", 12)
      .padding("vertical", 10)
      .maxWidthInfinity("leading")
      .background(Color::primary().opacity(0.08))
      .clipShape("roundedRectangle", 8)
      .accessibilityIdentifier(std::move(id));
}

// Adds to the plain field only what keeps the keyboard from altering an address: no capitals and
// no autocorrection. The text itself isn't checked here.
Node urlField(std::string placeholder, Binding<std::string> text, std::string id) {
  return textField(std::move(placeholder), std::move(text), std::move(id))
      .keyboardType("URL")
      .textInputAutocapitalization("never")
      .autocorrectionDisabled();
}

// The identifier is fixed rather than passed in, so a sheet should hold just one of these blocks
// for lookups to be unambiguous.
Node labelBlock(Binding<std::string> label) {
  return VStack({sectionHeader("Label"), textField("Action label", std::move(label), "actionSheet.label")}, 8, "leading");
}

Node requiredRow(Binding<bool> isRequired, std::string subtitle) {
  // The value is read once up front, because the binding is moved into the switch below while the
  // background after it still needs the state.
  const bool on = isRequired.get();
  const Color red = Color::named("red");
  return HStack({Symbol("exclamationmark.triangle.fill")
                     .font(Font::title3())
                     .foregroundStyle(on ? red : Color::secondary())
                     .frame(40, std::nullopt),
                 VStack({Text("Required").font(Font::subheadline().weighted("medium")),
                         Text(std::move(subtitle)).font(Font::caption()).foregroundStyle(Color::secondary())},
                        2, "leading"),
                 Spacer(),
                 Toggle(EmptyView(), std::move(isRequired)).tint(red).accessibilityLabel("Required").accessibilityIdentifier("actionSheet.required")},
                12)
      .padding("horizontal", 12)
      .padding("vertical", 14)
      .background(on ? red.opacity(0.1) : Color::primary().opacity(0.05))
      .clipShape("roundedRectangle", 8)
      .accessibilityIdentifier("actionSheet.requiredRow");
}

// `tintedWhenOn` chooses between two looks: with it the card has 10 pt of vertical padding and
// takes the tint at 10 % while on; without it the padding is 14 pt and the background stays
// neutral, so that only the symbol and the switch show the state.
Node switchCard(std::string symbol, Color tint, std::string title, std::string subtitle, Binding<bool> isOn, double symbolWidth,
                bool tintedWhenOn, std::string id) {
  const bool on = isOn.get();
  // `title` is copied because the switch's label uses it again, and `id` is moved only in the last
  // call, after the switch's own id has been built from it.
  return HStack({Symbol(std::move(symbol)).font(Font::title3()).foregroundStyle(on ? tint : Color::secondary()).frame(symbolWidth, std::nullopt),
                 VStack({Text(title).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary()),
                         Text(std::move(subtitle)).font(Font::caption()).foregroundStyle(Color::secondary())},
                        2, "leading"),
                 Spacer(), Toggle(EmptyView(), std::move(isOn)).tint(tint).accessibilityLabel(title).accessibilityIdentifier(id + ".switch")},
                12)
      .padding("horizontal", 12)
      .padding("vertical", tintedWhenOn ? 10 : 14)
      .background(tintedWhenOn && on ? tint.opacity(0.1) : Color::primary().opacity(0.05))
      .clipShape("roundedRectangle", 8)
      .accessibilityIdentifier(std::move(id));
}

// The row shows `selected` but never changes it. A tap on a row that is already selected still
// plays the haptic and calls `onTap`, so the caller decides whether that deselects it or does
// nothing.
Node selectableRow(std::string symbol, Color accent, std::vector<Node> texts, bool selected, std::function<void()> onTap,
                   std::string id) {
  Node label = HStack({Symbol(std::move(symbol)).font(Font::body()).foregroundStyle(selected ? accent : Color::secondary()).frame(28, std::nullopt),
                       VStack(std::move(texts), 2, "leading"), Spacer(),
                       Symbol(selected ? "checkmark.circle.fill" : "circle").foregroundStyle(selected ? accent : Color::secondary())},
                      12)
                   .padding("horizontal", 12)
                   .padding("vertical", 10)
                   .background(selected ? accent.opacity(0.1) : Color::primary().opacity(0.03))
                   .clipShape("roundedRectangle", 8);
  return Button(
             [onTap] {
               HapticManager::selection();
               onTap();
             },
             std::move(label))
      .buttonStyle("plain")
      .maxWidthInfinity()
      .accessibilityIdentifier(std::move(id));
}

// The row is identified by the webhook's UUID, so two webhooks with the same name stay distinct
// and a row keeps its identity when the list is reordered. An address without a readable host
// leaves the second line empty.
Node webhookRow(const Webhook& webhook, bool selected, std::function<void()> onTap) {
  return selectableRow(std::string(icon(webhook.template_)), Color::named("orange"),
                       {Text(webhook.name).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary()),
                        Text(urltext::host(webhook.url).value_or("")).font(Font::caption()).foregroundStyle(Color::tertiary()).lineLimit(1)},
                       selected, std::move(onTap), "actionSheet.webhook." + webhook.id.uuidString())
      .id(webhook.id.uuidString());
}

Node emptyListState(std::string title, std::string subtitle) {
  std::vector<Node> lines{Text(std::move(title)).font(Font::caption()).foregroundStyle(Color::secondary())};
  // An empty subtitle adds no line at all, so the title isn't pushed off centre by a blank one.
  if (!subtitle.empty()) lines.push_back(Text(std::move(subtitle)).font(Font::caption2()).foregroundStyle(Color::tertiary()));
  return HStack({Spacer(), VStack(std::move(lines), 4), Spacer()}).padding("vertical", 20).accessibilityIdentifier("actionSheet.emptyList");
}

// Unset and empty are treated alike: both nullopt and "" give the kind's name, while any other
// text, even a single space, is returned as it is.
std::string rowDetail(const std::optional<std::string>& what, std::string_view kindName) {
  return what && !what->empty() ? *what : std::string(kindName);
}

// Gives nullopt both when no webhook is chosen and when the chosen id is no longer in the list.
// Passed on to `rowDetail`, either case falls back to the kind's name instead of showing a stale
// or blank detail.
std::optional<std::string> webhookName(const std::optional<platform::UUID>& id, const std::vector<Webhook>& webhooks) {
  if (!id) return std::nullopt;
  for (const auto& w : webhooks)
    if (w.id == *id) return w.name;
  return std::nullopt;
}

// Only informs: it has no button, so the user has to leave the sheet to connect a vault. The
// spacers on both sides centre the text and stretch the tinted background across the row.
Node noSyncedVaultsNotice() {
  const Color orange = Color::named("orange");
  return HStack({Spacer(),
                 VStack({Symbol("exclamationmark.triangle").font(Font::title2()).foregroundStyle(orange),
                         Text("No Obsidian vaults connected").font(Font::caption()).foregroundStyle(Color::secondary()),
                         Text("Connect vaults in Settings › Vaults").font(Font::caption2()).foregroundStyle(Color::tertiary())},
                        8),
                 Spacer()})
      .padding("vertical", 20)
      .background(orange.opacity(0.1))
      .clipShape("roundedRectangle", 8)
      .accessibilityIdentifier("actionSheet.noVaults");
}

}  // namespace orvale::actionparts
