/*
 * Lists the user's word replacements by category, with search, and lets them be added, edited,
 * switched on or off and deleted. On each pass VocabularyView::body reads all entries from the
 * settings store, has sections filter and group them, and draws one VocabularyEntryRow for each
 * entry that is left. Adding and editing share VocabularyEditorSheet, which builds a complete
 * entry and passes it to a callback; the sheet itself never touches the store. Each change writes
 * to the store first and then calls changed(), because the list is not observed and only the
 * raised revision brings the new state to the screen.
 */
#include "app/screens/settings/VocabularyView.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/providers/ProviderRowStyle.h"
#include "app/screens/root/SheetFrame.h"
#include "app/screens/settings/SettingsScreenFrame.h"
#include "core/ui/HapticManager.h"
#include "core/ui/ProviderIcon.h"
#include "platform/text/Text.h"

namespace orvale {

using namespace ui;

// Goes through the categories in their declared order and keeps the stored order within each one.
// Searching for "jo" among "john smith" (a name) and "asap" (another category) returns a single
// pair: the name category with its one entry.
std::vector<std::pair<VocabularyCategory, std::vector<VocabularyEntry>>> VocabularyView::sections(const std::vector<VocabularyEntry>& entries,
                                                                                                  const std::string& searchText) {
  std::vector<std::pair<VocabularyCategory, std::vector<VocabularyEntry>>> out;
  for (auto category : platform::allCases<VocabularyCategory>()) {
    std::vector<VocabularyEntry> kept;
    for (const auto& e : entries) {
      if (e.category != category) continue;
      // A match in either word keeps the entry, so it can be found by what was heard or by what
      // replaces it. An empty search text keeps everything.
      if (!searchText.empty() && !platform::text::containsIgnoringCase(e.recognizedWord, searchText) &&
          !platform::text::containsIgnoringCase(e.replacementWord, searchText))
        continue;
      kept.push_back(e);
    }
    // A category with nothing left is dropped, so the list shows no header without rows. If
    // nothing matches at all, the result is empty.
    if (!kept.empty()) out.emplace_back(category, std::move(kept));
  }
  return out;
}

// Draws one entry as a button that opens the editor, with a second button inside it for the on/off
// mark. An entry that is off loses its category colour and has its recognized word struck through.
Node VocabularyEntryRow::body(Context&) const {
  const bool on = entry.isEnabled;
  const Color tint = systemColor(color(entry.category));
  // Copied out of the row because the button's action runs later, when this row value may be gone.
  auto toggle = onToggle;
  Node mark = Button(
                  [toggle] {
                    HapticManager::selection();
                    // Calling an empty std::function throws, so a row made without a callback has
                    // to be checked for here; the edit action does the same.
                    if (toggle) toggle();
                  },
                  Symbol(on ? "checkmark.circle.fill" : "circle").font(Font::title3()).foregroundStyle(on ? tint : Color::secondary().opacity(0.3)))
                  .buttonStyle("plain")
                  .accessibilityIdentifier("vocabulary.toggle." + entry.recognizedWord);
  Node recognized = Text(entry.recognizedWord).font(Font::callout()).foregroundStyle(on ? Color::secondary() : Color::tertiary());
  if (!on) recognized.set(prop::strikethrough, true);
  Node words = HStack({std::move(recognized), Symbol("arrow.right").font(Font::caption2()).foregroundStyle(Color::tertiary()),
                       Text(entry.replacementWord).font(Font::callout().weighted("medium")).foregroundStyle(on ? Color::primary() : Color::secondary())},
                      8);
  auto edit = onEdit;
  return Button([edit] { if (edit) edit(); },
                HStack({std::move(mark), VStack({std::move(words)}, 4, "leading"), Spacer(),
                        Symbol("chevron.right").font(Font::caption().weighted("semibold")).foregroundStyle(Color::tertiary())},
                       12)
                    .maxWidthInfinity("leading"))
      .buttonStyle("plain")
      .maxWidthInfinity("leading")
      .accessibilityIdentifier("vocabulary.row." + entry.recognizedWord);
}

namespace {

// Spaces and tabs at either end go; line breaks stay.
std::string trimmedVocabularyWord(const std::string& s) { return std::string(platform::text::trimWhitespace(s)); }

}  // namespace

// Trims the same way build does, so a pair that passes here cannot become empty when it is stored.
// Two spaces, for example, count as no word.
bool VocabularyEditorSheet::isValid(const std::string& recognizedWord, const std::string& replacementWord) {
  return !trimmedVocabularyWord(recognizedWord).empty() && !trimmedVocabularyWord(replacementWord).empty();
}

VocabularyEntry VocabularyEditorSheet::build(const std::optional<VocabularyEntry>& editing, const std::string& recognizedWord,
                                             const std::string& replacementWord, VocabularyCategory category, bool isEnabled,
                                             platform::Date now) {
  // An edited entry keeps its id and creation date, and only the last date becomes now. The id
  // must survive, since the list uses it as the row's identity and for deletion. A new entry gets
  // a random id, and both dates are the same moment. Typing " john smith " stores "john smith".
  return VocabularyEntry::make(editing ? editing->id : platform::UUID::random(), trimmedVocabularyWord(recognizedWord),
                               trimmedVocabularyWord(replacementWord), category, isEnabled, editing ? editing->createdAt : now, now);
}

Node VocabularyEditorSheet::body(Context& ctx) const {
  // The entry only supplies the first values. From then on the fields live in this state, so
  // Cancel can simply dismiss and the stored entry stays untouched.
  auto recognized = ctx.state<std::string>("recognizedWord", entry ? entry->recognizedWord : std::string());
  auto replacement = ctx.state<std::string>("replacementWord", entry ? entry->replacementWord : std::string());
  auto category = ctx.state<VocabularyCategory>("selectedCategory", entry ? entry->category : VocabularyCategory::name);
  auto enabled = ctx.state<bool>("isEnabled", entry ? entry->isEnabled : true);
  auto dismiss = ctx.environment().dismiss;
  // Kept as a pointer so that save can take the time when it runs, not when the sheet was drawn.
  platform::Clock* clock = &ctx.clock();

  auto field = [](std::string label, Node input) {
    return VStack({Text(std::move(label)).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::secondary()), std::move(input)}, 8,
                  "leading");
  };
  Node recognizedField = TextField("e.g., john smith", recognized.binding())
                             .textInputAutocapitalization("never")
                             .autocorrectionDisabled()
                             .accessibilityIdentifier("vocabularyEditor.recognized");
  Node replacementField =
      TextField("e.g., John Smith", replacement.binding()).autocorrectionDisabled().accessibilityIdentifier("vocabularyEditor.replacement");

  std::vector<Node> categories;
  // A single choice built from plain rows: a tap writes the category into the state, and only the
  // row equal to that state gets the checkmark.
  for (auto c : platform::allCases<VocabularyCategory>()) {
    categories.push_back(settingsRow(
        ctx, Button(
                 [category, c] {
                   HapticManager::selection();
                   category.set(c);
                 },
                 HStack({Symbol(std::string(icon(c))).foregroundStyle(systemColor(color(c))).frame(24, std::nullopt),
                         Text(std::string(displayName(c))).foregroundStyle(Color::primary()), Spacer(),
                         c == category.get() ? Symbol("checkmark").foregroundStyle(Color::named("teal")) : EmptyView()})
                     .maxWidthInfinity("leading"))
                 .buttonStyle("plain")
                 .maxWidthInfinity("leading")
                 .id(std::string(platform::rawValue(c)))
                 .accessibilityIdentifier("vocabularyEditor.category." + std::string(platform::rawValue(c)))));
  }

  Node content = settingsList(
      ctx, {Section({settingsRow(ctx, field("Recognized As", std::move(recognizedField))), settingsRow(ctx, field("Replace With", std::move(replacementField)))},
                    "Word Replacement", "The recognized word is what the transcription might produce. The replacement is the correct form."),
            Section(std::move(categories), "Category"),
            Section({settingsRow(ctx, Toggle("Enabled", enabled.binding()).accessibilityIdentifier("vocabularyEditor.enabled"))}, "",
                    "Disabled words will not be replaced during transcription.")});
  inlineTitle(content, entry ? "Edit Word" : "Add Word");
  content.toolbar("topBarLeading", Button([dismiss] { dismiss(); }, Text("Cancel")).accessibilityIdentifier("vocabularyEditor.cancel"));
  // Worked out again at each redraw to enable or disable the Save button as the user types.
  const bool valid = isValid(recognized.get(), replacement.get());
  auto save = [entry = entry, onSave = onSave, recognized, replacement, category, enabled, dismiss, clock] {
    // Checked again because the action reads the fields when it runs, while the button's disabled
    // look dates from the last redraw.
    if (!isValid(recognized.get(), replacement.get())) return;
    // The entry goes to the callback before the sheet is dismissed. Without a callback the sheet
    // just closes.
    if (onSave) onSave(build(entry, recognized.get(), replacement.get(), category.get(), enabled.get(), clock->now()));
    dismiss();
  };
  content.toolbar("topBarTrailing", Button(save, Text("Save").fontWeight("semibold")).disabled(!valid).accessibilityIdentifier("vocabularyEditor.save"));
  return NavigationStack(std::move(content));
}

Node VocabularyView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  SharedSettings* store = &settings;
  // The list lives in the app group only; every change here bumps this to read it afresh.
  auto revision = ctx.state<int>("revision", 0);
  auto showAddSheet = ctx.state<bool>("showAddSheet", false);
  auto editingEntry = ctx.state<std::optional<VocabularyEntry>>("editingEntry");
  auto showDeleteConfirmation = ctx.state<bool>("showDeleteConfirmation", false);
  auto entryToDelete = ctx.state<std::optional<VocabularyEntry>>("entryToDelete");
  auto searchText = ctx.state<std::string>("searchText");
  platform::Clock* clock = &ctx.clock();
  // Reads the counter at the time of the call, so several changes in a row each give a new value.
  // The number is never displayed; it serves only to cause a redraw.
  auto changed = [revision] { revision.set(revision.get() + 1); };

  const auto entries = settings.vocabularyEntries();
  Node content;
  // Tests the whole list and not the search result. With three words stored and a search that
  // matches none, the list branch still runs, so the search field stays and the user can clear it.
  if (entries.empty()) {
    content = ZStack(
        {screenBackground(ctx),
         VStack({Symbol("character.book.closed.fill").font(Font::system(50)).foregroundStyle(Color::named("teal").opacity(0.5)),
                 Text("No Vocabulary Words").font(Font::title3().weighted("semibold")).foregroundStyle(Color::primary()),
                 Text("Add names, companies, acronyms, and slang\nto improve transcription accuracy")
                     .font(Font::subheadline())
                     .foregroundStyle(Color::secondary())
                     .multilineTextAlignment("center"),
                 Button([showAddSheet] { showAddSheet.set(true); },
                        HStack({Symbol("plus.circle.fill"), Text("Add Word")}, 8)
                            .font(Font::callout().weighted("semibold"))
                            .foregroundStyle(Color::white(1))
                            .padding("horizontal", 24)
                            .padding("vertical", 12)
                            .background(Capsule().fill(Color::named("teal"))))
                     .padding("top", 8)
                     .accessibilityIdentifier("vocabulary.addWord")},
                20)
             .padding()
             .accessibilityIdentifier("vocabulary.empty")});
  } else {
    std::vector<Node> shown;
    // The value returned by sections is a temporary that lives until the loop ends, so binding to
    // its parts by reference is fine here but must not leak into callbacks.
    for (auto& [category, list] : sections(entries, searchText.get())) {
      std::vector<Node> rows;
      for (const auto& e : list) {
        // Captures the entry by value because the list it comes from is gone by the time of a tap.
        // The flip is made on a second copy, since the captured one is constant inside the lambda,
        // and that copy replaces the stored entry with a new update time.
        auto toggle = [store, clock, e, changed] {
          auto copy = e;
          copy.isEnabled = !copy.isEnabled;
          copy.updatedAt = clock->now();
          store->updateVocabularyEntry(copy);
          changed();
        };
        // The swipe actions sit on a plain node around the row's view.
        Node row = HStack({ui::view(VocabularyEntryRow{e, toggle, [editingEntry, e] { editingEntry.set(e); }})}).maxWidthInfinity("leading");
        row.swipeActions("trailing", {Button(
                                          [entryToDelete, showDeleteConfirmation, e] {
                                            // The swipe deletes nothing; it notes the entry and
                                            // then raises the alert, in that order, so that the
                                            // alert has a word to name.
                                            entryToDelete.set(e);
                                            showDeleteConfirmation.set(true);
                                          },
                                          Label("Delete", "trash"))
                                          .role("destructive")
                                          .accessibilityIdentifier("vocabulary.delete." + e.recognizedWord)});
        // Ties the row to the entry's id, so it stays the same row when its words change or a
        // search moves it.
        row.id(e.id.uuidString());
        rows.push_back(settingsRow(ctx, std::move(row)));
      }
      const Color tint = systemColor(color(category));
      Node header = HStack({Symbol(std::string(icon(category))).font(Font::caption()).foregroundStyle(tint), Text(std::string(displayName(category)))}, 6);
      shown.push_back(Section(std::move(rows), std::move(header)).id(std::string(platform::rawValue(category))));
    }
    // The search field belongs to the list, which the page draws it above.
    content = ZStack({screenBackground(ctx), List(std::move(shown), "insetGrouped")
                                                 .scrollContentBackground("hidden")
                                                 .searchable(searchText.binding(), "Search vocabulary")
                                                 .frameLimits(std::nullopt, infinity, std::nullopt, infinity, "top")});
  }
  // From here on content is either the empty page or the list. The add button, sheets and alert
  // are attached to both, which is what lets the first word be added from the empty page.
  content.navigationTitle("Vocabulary");
  content.toolbar("topBarTrailing", Button([showAddSheet] { showAddSheet.set(true); }, Symbol("plus").font(Font::body().weighted("semibold")))
                                        .accessibilityIdentifier("vocabulary.add"));
  content.sheet(showAddSheet.binding(), [store, changed](Context& c) {
    return c.view(VocabularyEditorSheet{std::nullopt, [store, changed](VocabularyEntry e) {
                                          store->addVocabularyEntry(e);
                                          changed();
                                        }});
  });
  // Opens while editingEntry holds a value. The editor gets that entry, and build keeps its id, so
  // the store is handed a new version of the same entry.
  content.sheet<VocabularyEntry>(editingEntry.binding(), [store, changed](Context& c, const VocabularyEntry& e) {
    return c.view(VocabularyEditorSheet{e, [store, changed](VocabularyEntry edited) {
                                          store->updateVocabularyEntry(edited);
                                          changed();
                                        }});
  });
  // Used only for the message, which is empty while no entry is waiting. The delete action reads
  // the state again when it runs.
  const auto target = entryToDelete.get();
  content.alert("Delete Word?", showDeleteConfirmation.binding(),
                {Button("Cancel", [entryToDelete] { entryToDelete.set(std::nullopt); }, "cancel").accessibilityIdentifier("vocabulary.cancelDelete"),
                 Button(
                     "Delete",
                     [store, entryToDelete, changed] {
                       // Removal needs the id, so it comes before the state is cleared. If no
                       // entry is waiting, nothing is removed and the page is simply drawn again.
                       if (auto e = entryToDelete.get()) store->removeVocabularyEntry(e->id);
                       entryToDelete.set(std::nullopt);
                       changed();
                     },
                     "destructive")
                     .accessibilityIdentifier("vocabulary.confirmDelete")},
                target ? "This will remove \"" + target->recognizedWord + "\" from your vocabulary." : std::string());
  return content;
}

}  // namespace orvale
