/*
 * Builds a confirmation sheet that shows which vault and note an Obsidian action will write to,
 * with a shortened preview of the content. The body works out the note's name or daily path, cuts
 * the preview and lays out the rows. Nothing is written here: Save and Cancel call the handler
 * they were given, if there is one, and then dismiss the sheet.
 */
#include "app/screens/powermodes/ObsidianActionSheet.h"

#include "app/knowledge/ObsidianNoteWriter.h"
#include "app/screens/contexts/EditorForm.h"
#include "platform/text/Formatters.h"
#include "platform/text/Text.h"

namespace orvale {

using namespace ui;

// Returns the text to show and the number of characters left out, where 0 means that nothing was
// cut. With a limit of 500, for example, 620 characters would give the first 500 and a remainder
// of 120.
ObsidianActionSheet::Preview ObsidianActionSheet::preview(const std::string& content) {
  const std::size_t count = platform::text::characterCount(content);
  if (count <= previewCharacters) return {content, 0};
  // The early return guarantees that count exceeds the limit, so the unsigned subtraction cannot
  // wrap around.
  return {std::string(platform::text::prefix(content, previewCharacters)), static_cast<std::int64_t>(count - previewCharacters)};
}

// The daily path is used only for appendToDaily, so callers may pass an empty string for the other
// actions.
std::string ObsidianActionSheet::noteText(const ObsidianActionConfig& a, const std::string& dailyNotePath) {
  switch (a.action) {
    case ObsidianAction::appendToDaily: return dailyNotePath;
    // The fallback replaces a missing name only; a name that is present but empty is returned as
    // it is.
    case ObsidianAction::appendToNote: return a.targetNoteName.value_or("Unknown");
    case ObsidianAction::createNote: return a.targetNoteName.value_or("New Note.md");
    case ObsidianAction::none: return "N/A";
  }
  // Covers a value that matches no case, since running off the end of a function that returns a
  // string is undefined behaviour.
  return "N/A";
}

namespace {

Node obsidianSheetBox(std::vector<Node> rows) {
  return VStack(std::move(rows), 8, "leading")
      .maxWidthInfinity("leading")
      .padding(12)
      .background(Color::primary().opacity(0.05))
      .clipShape("roundedRectangle", 12);
}

Node obsidianSheetHeading(const std::string& text) {
  return Text(platform::text::uppercased(text)).font(Font::caption()).foregroundStyle(Color::secondary());
}

}  // namespace

Node ObsidianActionSheet::body(Context& ctx) const {
  auto dismiss = ctx.environment().dismiss;
  const bool daily = action.action == ObsidianAction::appendToDaily;
  // The path is resolved only for the daily action, using the context's clock at the time of this
  // build. It serves the display alone, as onConfirm receives no arguments from the sheet.
  const std::string dailyPath =
      daily ? ObsidianNoteWriter::resolveDailyNotePath(targetVault, ctx.clock().now(), platform::Formatters::current()) : std::string();
  const Color purple = Color::named("purple");

  std::vector<Node> note{Text(noteText(action, dailyPath)).fontWeight("medium").accessibilityIdentifier("obsidianSheet.note")};
  if (daily)
    note.push_back(Text("Today's daily note").font(Font::caption()).foregroundStyle(Color::tertiary()).accessibilityIdentifier("obsidianSheet.dailyCaption"));
  const Preview cut = preview(content);
  // The ten-line limit applies on top of the character cut. A short text with many line breaks can
  // thus be clipped on screen while cutCharacters stays 0 and no remainder is shown.
  std::vector<Node> previewRows{Text(cut.text).font(Font::callout()).foregroundStyle(Color::primary()).lineLimit(10).accessibilityIdentifier("obsidianSheet.preview")};
  if (cut.cutCharacters > 0)
    previewRows.push_back(Text("... (" + std::to_string(cut.cutCharacters) + " more characters)")
                              .font(Font::caption())
                              .foregroundStyle(Color::tertiary())
                              .accessibilityIdentifier("obsidianSheet.more"));

  std::vector<Node> column{
      HStack({Symbol(std::string(icon(action.action))).font(Font::title2()).foregroundStyle(purple).frame(48, 48).background(purple.opacity(0.15)).clipShape("roundedRectangle", 12),
              VStack({Text(std::string(displayName(action.action))).font(Font::headline()).foregroundStyle(Color::primary()),
                      Text(std::string(description(action.action))).font(Font::subheadline()).foregroundStyle(Color::secondary())},
                     4, "leading")},
             12)
          .accessibilityIdentifier("obsidianSheet.header"),
      VStack({obsidianSheetHeading("Destination"),
              obsidianSheetBox({HStack({Symbol("doc.on.doc.fill").foregroundStyle(purple), Text("Vault:").foregroundStyle(Color::secondary()),
                                        Text(targetVault.name).fontWeight("medium").accessibilityIdentifier("obsidianSheet.vault")})
                                    .font(Font::callout()),
                                Divider(),
                                HStack({Symbol("doc.text.fill").foregroundStyle(purple), Text("Note:").foregroundStyle(Color::secondary()),
                                        VStack(std::move(note), 4, "leading")},
                                       std::nullopt, "top")
                                    .font(Font::callout())})},
             12, "leading"),
      VStack({obsidianSheetHeading("Content Preview"), obsidianSheetBox(std::move(previewRows))}, 12, "leading"),
      Spacer()};

  // Copies of the handlers go into the button callbacks, which therefore do not refer back to this
  // view value.
  auto confirm = onConfirm;
  auto cancel = onCancel;
  Node page = ScrollView(VStack(std::move(column), 24, "leading").padding(20)).set(prop::showsIndicators, true);
  page.navigationTitle("Save to Obsidian")
      .set(prop::navigationBarTitleDisplayMode, std::string("inline"))
      .toolbar("cancellationAction", Button(
                                         [cancel, dismiss] {
                                           // A std::function without a target throws when called,
                                           // so the handler is tested first and may be left out.
                                           if (cancel) cancel();
                                           dismiss();
                                         },
                                         Text("Cancel"))
                                         .accessibilityIdentifier("obsidianSheet.cancel"))
      .toolbar("confirmationAction", Button(
                                         [confirm, dismiss] {
                                           // The handler runs before the dismissal, so if it
                                           // throws, dismiss is not reached.
                                           if (confirm) confirm();
                                           dismiss();
                                         },
                                         Text("Save").fontWeight("semibold"))
                                         .accessibilityIdentifier("obsidianSheet.save"));
  return NavigationStack(std::move(page));
}

}  // namespace orvale
