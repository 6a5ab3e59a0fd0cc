/*
 * Builds the configuration page of one output action from a snapshot of the bound value, and sends
 * each edit back through the binding. `body` first asks `bannerText` whether the kind has nothing
 * to set up; otherwise it picks the section for the kind, the vault's from here and the others
 * from OutputActionConfigSheetSections. That section is then stacked with the label, order and
 * required controls and handed to the shared sheet page. Tappable rows read the action again at
 * the tap, change one field and write the whole action back, so an edit made since the page was
 * built is kept.
 */
#include "app/screens/powermodes/OutputActionConfigSheet.h"

#include "app/screens/powermodes/OutputActionConfigSheetSections.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/ActionEditorParts.h"
#include "app/screens/powermodes/ActionKindStyle.h"
#include "core/knowledge/ObsidianVault.h"
#include "platform/RawEnum.h"

#include <algorithm>

namespace orvale {

using namespace ui;
using actionparts::fieldBinding;

// Decides between banner and section: a text means the kind has no settings, and nullopt sends
// `body` on to its switch. A kind answered here never reaches that switch, even if a case for it
// were added there.
std::optional<std::string_view> OutputActionConfigSheet::bannerText(OutputActionType type) {
  switch (type) {
    case OutputActionType::clipboard: return "Copies the result to the system clipboard";
    case OutputActionType::insertAtCursor: return "Pastes the result at the current cursor position";
    case OutputActionType::insertAndSend: return "Not available on Linux";
    case OutputActionType::shareSheet: return "Opens the share sheet with the result";
    default: return std::nullopt;
  }
}

Node OutputActionConfigSheet::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // A copy for drawing only: the texts, the choice of section and the Done check use it, while the
  // controls write through `action`.
  const OutputAction current = action.get();

  const OutputActionConfigSheetSections sections{action};
  // Stays empty for a kind that has neither a banner nor a case below, so the page still shows the
  // label, order and required controls.
  Node section = EmptyView();
  if (auto banner = bannerText(current.type)) {
    section = infoBanner(std::string(*banner));
  } else {
    switch (current.type) {
      case OutputActionType::obsidianSave: section = vaultSaveSection(settings); break;
      case OutputActionType::triggerShortcut: section = sections.shortcutSection(); break;
      case OutputActionType::webhook: section = sections.webhookSection(settings); break;
      case OutputActionType::notification: section = sections.notificationSection(); break;
      case OutputActionType::textToSpeech: section = sections.speechSection(); break;
      case OutputActionType::openURL: section = sections.urlSection(); break;
      case OutputActionType::chainPowerMode: section = sections.chainSection(settings); break;
      default: break;
    }
  }
  section.accessibilityIdentifier("actionSheet.section");

  // The stepper changes this action's number alone: no renumbering, no duplicate check.
  auto order = fieldBinding(action, &OutputAction::order)
                   .map<int>([](const std::int64_t& n) { return static_cast<int>(n); },
                             [](std::int64_t& n, int v) { n = v; });
  // The title shows the number from the snapshot, while the stepper works on the binding, limited
  // to 1 to 99. The stored number is 64 bits wide and is narrowed to int for the stepper alone.
  Node orderBlock = VStack({actionparts::sectionHeader("Execution Order"),
                            Stepper(formatLocalized("Order: %lld", {static_cast<long long>(current.order)}), order, 1, 99)
                                .font(Font::subheadline())
                                .padding("horizontal", 12)
                                .padding("vertical", 10)
                                .background(Color::primary().opacity(0.05))
                                .clipShape("roundedRectangle", 8)
                                .accessibilityIdentifier("actionSheet.order"),
                            actionparts::sectionHint("Actions run in order (1 first, then 2, etc.)")},
                           8, "leading");

  // This is the order on the page from top to bottom; `section` and `orderBlock` are moved from
  // here and must not be used afterwards.
  std::vector<Node> blocks{actionparts::labelBlock(fieldBinding(action, &OutputAction::label)), std::move(orderBlock),
                           std::move(section), Divider().padding("vertical", 8),
                           actionparts::requiredRow(fieldBinding(action, &OutputAction::isRequired),
                                                    "Stop remaining actions if this fails")};
  // A webhook action sends to a chosen webhook that still exists; without one it would do nothing.
  bool canFinish = true;
  if (current.type == OutputActionType::webhook) {
    const auto& hooks = settings.webhooks.get();
    // An unset id stops at the first test, so the dereference is never reached without a value. An
    // id whose webhook has been deleted matches nothing and also gives false. Only the id is
    // compared, not the webhook's type.
    canFinish = current.webhookId && std::ranges::any_of(hooks, [&](const Webhook& w) { return w.id == *current.webhookId; });
  }
  // The closure takes its own copy of the callback, so it does not depend on this view object
  // still existing when Done is tapped.
  auto done = onDone;
  return actionparts::sheetPage("Configure " + std::string(displayName(current.type)), std::move(blocks),
                                [done] {
                                  if (done) done();
                                },
                                ctx.environment().dismiss, "outputSheet", canFinish);
}

namespace {

// The pointers refer to string literals, which live as long as the program, so a look can be
// returned by value and kept.
struct SaveOptionLook {
  const char* symbol;
  const char* title;
  const char* description;
};

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new save option here.
SaveOptionLook saveOptionLook(ObsidianSaveAction option) {
  switch (option) {
    case ObsidianSaveAction::appendDaily: return {"calendar", "Append to Daily Note", "Add to today's daily note"};
    case ObsidianSaveAction::appendNote: return {"doc.text", "Append to Note", "Append to an existing note"};
    case ObsidianSaveAction::createNote: return {"doc.badge.plus", "Create New Note", "Create a new note with the result"};
  }
  // Reached only for a value outside the enumerators; it shows the same look as appending to the
  // daily note, which is also the choice for an unset action.
  return {"calendar", "Append to Daily Note", "Add to today's daily note"};
}

}  // namespace

// Offers the save action, the target vault, a note name where one is needed, and the auto-execute
// switch. Without a synced vault it returns the notice alone, so none of these can be edited then,
// and values already stored stay as they are.
Node OutputActionConfigSheet::vaultSaveSection(const SharedSettings& settings) const {
  std::vector<ObsidianVault> synced;
  // Vaults in any other status are left out of the choice. If the stored target is one of them, no
  // row below is marked, but its id is kept until another vault is tapped.
  for (const auto& v : settings.obsidianVaults.get())
    if (v.status == ObsidianVaultStatus::synced) synced.push_back(v);
  if (synced.empty()) return actionparts::noSyncedVaultsNotice();

  const auto current = action.get();
  const Color purple = Color::named("purple");
  // An unset save action shows (and is run as) appending to the daily note; nothing is written
  // until an option is tapped.
  const auto chosen = current.obsidianSaveAction.value_or(ObsidianSaveAction::appendDaily);

  std::vector<Node> options{actionparts::sectionHeader("Save Action")};
  // One row per enumerator, so a new save action appears here by itself but needs its own look in
  // `saveOptionLook`.
  for (auto option : platform::allCases<ObsidianSaveAction>()) {
    const auto look = saveOptionLook(option);
    auto target = action;
    options.push_back(actionparts::selectableRow(
        look.symbol, purple,
        {Text(look.title).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary()),
         Text(look.description).font(Font::caption()).foregroundStyle(Color::tertiary())},
        option == chosen,
        [target, option] {
          // Reads the action at the tap, not the `current` copy: writing that back would undo a
          // label or order changed after the page was built.
          auto a = target.get();
          a.obsidianSaveAction = option;
          target.set(std::move(a));
        },
        "actionSheet.saveOption." + std::string(platform::rawValue(option))));
  }

  std::vector<Node> vaults{actionparts::sectionHeader("Target Vault")};
  for (const auto& v : synced) {
    auto target = action;
    const auto id = v.id;
    // The vault's id is also the row's identity, so a row stays tied to its vault when the list
    // changes, even if two vaults share a name.
    vaults.push_back(actionparts::selectableRow(
                         "folder.fill", purple,
                         {Text(v.name).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary())},
                         current.obsidianTargetVaultId == id,
                         [target, id] {
                           auto a = target.get();
                           a.obsidianTargetVaultId = id;
                           target.set(std::move(a));
                         },
                         "actionSheet.targetVault." + v.id.uuidString())
                         .id(v.id.uuidString()));
  }

  std::vector<Node> blocks{VStack(std::move(options), 8, "leading"), VStack(std::move(vaults), 8, "leading")};
  // Tests the stored option, not `chosen`: an unset one counts as the daily note, which needs no
  // name, so the field stays hidden. Switching back to the daily note hides the field but does not
  // clear the stored name.
  if (current.obsidianSaveAction == ObsidianSaveAction::appendNote || current.obsidianSaveAction == ObsidianSaveAction::createNote) {
    const bool creating = current.obsidianSaveAction == ObsidianSaveAction::createNote;
    blocks.push_back(VStack({actionparts::sectionHeader("Note Name"),
                             actionparts::textField("My Notes",
                                                    actionparts::optionalText(fieldBinding(action, &OutputAction::obsidianTargetNoteName)),
                                                    "actionSheet.noteName"),
                             actionparts::sectionHint(creating ? "Name for the new note (without .md extension)"
                                                               : "Name of the note to append to")},
                            8, "leading"));
  }
  // An unset value shows as off.
  blocks.push_back(actionparts::switchCard("bolt.fill", purple, "Auto-Execute", "Save without confirmation prompt",
                                           actionparts::optionalSwitch(fieldBinding(action, &OutputAction::obsidianAutoExecute), false),
                                           40, false, "actionSheet.autoExecute"));
  return VStack(std::move(blocks), 12, "leading");
}

}  // namespace orvale
