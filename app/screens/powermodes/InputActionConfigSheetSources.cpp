/*
 * Builds the settings sections for action types that draw on memory, documents, note vaults, a URL
 * or picked files, and holds the list rules behind their taps. Plain fields are bound directly to
 * a member of the action. Vault and file type rows instead read the whole action when tapped, pass
 * its list through a static function that returns the new list, and write the action back. An
 * unset list shows differently in the two: every vault is marked, but no file type is ticked.
 */
#include "app/screens/powermodes/InputActionConfigSheetSources.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/ActionEditorParts.h"
#include "app/screens/powermodes/ActionKindStyle.h"
#include "core/knowledge/ObsidianVault.h"
#include "core/ui/HapticManager.h"

#include <algorithm>

namespace orvale {

using namespace ui;
using actionparts::fieldBinding;

// The list is built on first use and shared from then on, so a returned reference stays valid. The
// identifiers are what ends up stored in an action, so changing one would leave stored values
// without a matching row; a label can change freely.
const std::vector<InputActionConfigSheetSources::FileTypeChoice>& InputActionConfigSheetSources::fileTypeChoices() {
  static const std::vector<FileTypeChoice> choices = {
      {"Text files", "public.plain-text"},
      {"PDF documents", "com.adobe.pdf"},
      {"Markdown", "net.daringfireball.markdown"},
  };
  return choices;
}

// Works on values only and leaves reading and writing the action to the row's handler. With A, B
// and C synced and no list yet, tapping B gives A, C, and tapping B again gives A, C, B. Unmarking
// the last one leaves an empty list, which marks nothing and is not the same as an unset one.
std::vector<platform::UUID> InputActionConfigSheetSources::tappedVaults(const std::optional<std::vector<platform::UUID>>& current,
                                                                 const std::vector<platform::UUID>& synced,
                                                                 const platform::UUID& tapped) {
  if (!current) {
    // Every synced vault was marked: the tap unmarks one, so the others are written out.
    std::vector<platform::UUID> others;
    for (const auto& id : synced)
      if (id != tapped) others.push_back(id);
    return others;
  }
  // Once a list exists, `synced` plays no part. Ids of vaults that are no longer synced stay in it
  // through other taps, and a vault synced later starts unmarked unless its id is already listed.
  std::vector<platform::UUID> next = *current;
  if (std::find(next.begin(), next.end(), tapped) != next.end())
    std::erase(next, tapped);
  else
    next.push_back(tapped);
  return next;
}

std::vector<std::string> InputActionConfigSheetSources::tappedFileTypes(const std::optional<std::vector<std::string>>& current,
                                                                 const std::string& identifier) {
  // Unset starts as empty here, unlike the vault list, so the first tap ticks a type: tapping PDF
  // documents on an unset list gives a list with that one identifier. Unticking it again leaves an
  // empty list, not an unset one.
  std::vector<std::string> next = current.value_or(std::vector<std::string>{});
  if (std::find(next.begin(), next.end(), identifier) != next.end())
    std::erase(next, identifier);
  else
    next.push_back(identifier);
  return next;
}

Node InputActionConfigSheetSources::memorySection() const {
  // One table row per switch. The pointer to member names the action field, which lets a single
  // loop bind all the switches.
  struct MemorySource {
    const char* symbol;
    const char* title;
    const char* subtitle;
    std::optional<bool> InputAction::*field;
    const char* id;
  };
  static constexpr MemorySource kSources[] = {
      {"globe", "Global Memory", "AI memory shared across all contexts", &InputAction::includeGlobalMemory, "global"},
      {"rectangle.stack", "Context Memory", "Memory specific to the current context", &InputAction::includeContextMemory, "context"},
      {"bolt.fill", "Power Mode Memory", "Memory specific to this Power Mode", &InputAction::includePowerModeMemory, "powerMode"},
  };
  std::vector<Node> rows;
  // The `true` given to optionalSwitch is the state shown for an unset field, so a source that was
  // never set appears as on. The id completes the accessibility identifier, as in
  // actionSheet.memory.global.
  for (const auto& s : kSources)
    rows.push_back(actionparts::switchCard(s.symbol, Color::named("purple"), s.title, s.subtitle,
                                           actionparts::optionalSwitch(fieldBinding(action, s.field), true), 32, true,
                                           std::string("actionSheet.memory.") + s.id));
  return VStack({actionparts::sectionHeader("Memory Sources"), VStack(std::move(rows), 6, "leading"),
                 actionparts::sectionHint("Selected memories will be included as context for the AI")},
                12, "leading");
}

Node InputActionConfigSheetSources::knowledgeBaseSection() const {
  return VStack({infoBanner("Searches your uploaded knowledge base documents for relevant context"),
                 VStack({actionparts::sectionHeader("Search Query (Optional)"),
                         actionparts::textField("Leave empty to use transcription",
                                                actionparts::optionalText(fieldBinding(action, &InputAction::ragSearchQuery)),
                                                "actionSheet.ragQuery"),
                         actionparts::sectionHint("If empty, the user's transcription will be used as the search query")},
                        8, "leading")},
                12, "leading");
}

// Vaults are only read from the settings; what changes is the action, namely its vault ids and its
// result count.
Node InputActionConfigSheetSources::vaultSection(const SharedSettings& settings) const {
  std::vector<ObsidianVault> synced;
  for (const auto& v : settings.obsidianVaults.get())
    if (v.status == ObsidianVaultStatus::synced) synced.push_back(v);
  // Leaving here skips Max Results as well, and any ids already stored in the action stay
  // untouched.
  if (synced.empty()) return actionparts::noSyncedVaultsNotice();

  // Each row's handler carries this snapshot of ids, because the first tap on an unset list has to
  // write out all the other synced vaults.
  std::vector<platform::UUID> syncedIds;
  for (const auto& v : synced) syncedIds.push_back(v.id);
  const auto current = action.get();
  const Color purple = Color::named("purple");
  std::vector<Node> blocks{actionparts::sectionHeader("Search Vaults")};
  for (const auto& v : synced) {
    // The test for an unset list comes first, so the list is dereferenced only when it exists.
    const bool marked = !current.obsidianVaultIds ||
                        std::find(current.obsidianVaultIds->begin(), current.obsidianVaultIds->end(), v.id) !=
                            current.obsidianVaultIds->end();
    auto target = action;
    const auto id = v.id;
    blocks.push_back(actionparts::selectableRow(
                         "folder.fill", purple,
                         {Text(v.name).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary()),
                          LocalizedText("%lld notes indexed", {static_cast<long long>(v.noteCount)})
                              .font(Font::caption())
                              .foregroundStyle(Color::tertiary())},
                         marked,
                         [target, id, syncedIds] {
                           // Reads the action again at the tap instead of using `current` from the
                           // build, so edits made in between, such as a new label, are not written
                           // over.
                           auto a = target.get();
                           a.obsidianVaultIds = tappedVaults(a.obsidianVaultIds, syncedIds, id);
                           target.set(std::move(a));
                         },
                         "actionSheet.vault." + v.id.uuidString())
                         .id(v.id.uuidString()));
  }
  // An unset count shows 5 and stays unset until a segment is tapped.
  auto maxResults = fieldBinding(action, &InputAction::obsidianMaxResults)
                        .map<std::string>([](const std::optional<std::int64_t>& n) { return std::to_string(n.value_or(5)); },
                                          [](std::optional<std::int64_t>& n, std::string tag) { n = std::stoll(tag); });
  // Each tag must stay a plain decimal number: the binding above turns a stored 10 into "10" to
  // find its segment and parses a tapped tag with std::stoll, which throws on text that is not a
  // number. A stored count other than these four matches no segment.
  std::vector<PickerOption> segments;
  for (const char* n : {"3", "5", "10", "15"}) segments.push_back(PickerOption{n, n, ""});
  Node settingsRow = HStack({Text("Max Results").font(Font::subheadline()).foregroundStyle(Color::primary()), Spacer(),
                             Picker("", maxResults, std::move(segments), "segmented")
                                 .frame(180, std::nullopt)
                                 .accessibilityIdentifier("actionSheet.maxResults")})
                         .padding("horizontal", 12)
                         .padding("vertical", 10)
                         .background(Color::primary().opacity(0.05))
                         .clipShape("roundedRectangle", 8);
  blocks.push_back(VStack({actionparts::sectionHeader("Search Settings").padding("top", 8), std::move(settingsRow)}, 8, "leading"));
  return VStack(std::move(blocks), 12, "leading");
}

Node InputActionConfigSheetSources::urlSection() const {
  return VStack({actionparts::sectionHeader("URL to Fetch"),
                 actionparts::urlField("https://example.com/api/data",
                                       actionparts::optionalText(fieldBinding(action, &InputAction::urlToFetch)), "actionSheet.url"),
                 actionparts::sectionHint("The content from this URL will be included as context")},
                8, "leading");
}

Node InputActionConfigSheetSources::fileTypeSection() const {
  // Used only to draw the ticks. An unset list and an empty one look alike here, with nothing
  // ticked. A stored identifier that is not among the choices gets no row, yet it survives taps on
  // the others.
  const auto ticked = action.get().fileTypes;
  std::vector<Node> rows;
  for (const auto& choice : fileTypeChoices()) {
    const std::string identifier(choice.identifier);
    const bool on = ticked && std::find(ticked->begin(), ticked->end(), identifier) != ticked->end();
    auto target = action;
    Node label = HStack({Text(std::string(choice.label)).font(Font::subheadline()).foregroundStyle(Color::primary()), Spacer(),
                         Symbol(on ? "checkmark.circle.fill" : "circle").foregroundStyle(on ? Color::named("green") : Color::secondary())})
                     .padding("horizontal", 12)
                     .padding("vertical", 10)
                     .background(Color::primary().opacity(0.05))
                     .clipShape("roundedRectangle", 8);
    rows.push_back(Button(
                       [target, identifier] {
                         HapticManager::selection();
                         // The new list is computed from the action as it is now, so two taps
                         // before a rebuild both count.
                         auto a = target.get();
                         a.fileTypes = tappedFileTypes(a.fileTypes, identifier);
                         target.set(std::move(a));
                       },
                       std::move(label))
                       .buttonStyle("plain")
                       .maxWidthInfinity()
                       .accessibilityIdentifier("actionSheet.fileType." + identifier));
  }
  return VStack({actionparts::sectionHeader("Allowed File Types"),
                 Text("Select the types of files the user can pick").font(Font::caption()).foregroundStyle(Color::tertiary()),
                 VStack(std::move(rows), 6, "leading")},
                8, "leading");
}

}  // namespace orvale
