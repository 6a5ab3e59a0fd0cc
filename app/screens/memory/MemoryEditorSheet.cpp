/*
 * Draws an editor over a bound text and derives its counter, its Save state and its Clear button
 * from that text on each build. Typing changes the binding at once, while the save and clear
 * callbacks run only from Save and from the confirmed Clear. Both call back first and dismiss
 * afterwards; Cancel just dismisses. The sheet keeps two states of its own, the focus and whether
 * the confirmation is open.
 */
#include "app/screens/memory/MemoryEditorSheet.h"

#include "app/screens/memory/MemoryClearButton.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "platform/text/Formatters.h"
#include "platform/text/Text.h"

namespace orvale {

using namespace ui;

// Counts characters and not bytes, so a four-byte emoji adds 1 to the counter.
std::string MemoryEditorSheet::counterText(const std::string& content, int maxCharacters) {
  return std::to_string(platform::text::characterCount(content)) + " / " + std::to_string(maxCharacters);
}

// Exactly the limit still passes: 10 of 10 is allowed, 11 is over. A negative limit is raised to 0
// before the cast, which would otherwise turn it into a huge number that no text exceeds.
bool MemoryEditorSheet::isOverLimit(const std::string& content, int maxCharacters) {
  return platform::text::characterCount(content) > static_cast<std::size_t>(std::max(maxCharacters, 0));
}

Node MemoryEditorSheet::body(Context& ctx) const {
  auto confirmClear = ctx.state<bool>("showingClearConfirmation", false);
  auto isFocused = ctx.state<bool>("isFocused", false);
  // One reading of the text serves the counter, its colour, Save's state and the Clear button, so
  // they agree within a build.
  const std::string text = content.get();
  const bool over = isOverLimit(text, maxCharacters);

  std::vector<Node> row;
  if (lastUpdated)
    row.push_back(Text("Last updated: " + platform::Formatters::current().dateTime(*lastUpdated, platform::DateStyle::mediumStyle,
                                                                                   platform::DateStyle::shortStyle))
                      .font(Font::caption())
                      .foregroundStyle(Color::tertiary())
                      .accessibilityIdentifier("memoryEditor.lastUpdated"));
  // Keeps the counter at the trailing edge even when there is no date before it.
  row.push_back(Spacer());
  row.push_back(Text(counterText(text, maxCharacters))
                    .font(Font::caption())
                    .monospacedDigit()
                    .foregroundStyle(over ? Color::named("red") : Color::tertiary())
                    .accessibilityIdentifier("memoryEditor.counter"));

  std::vector<Node> items{
      Text(title).font(Font::headline()).foregroundStyle(Color::primary()).padding("top", 8),
      TextEditor(content)
          .font(Font::body())
          .scrollContentBackground("hidden")
          .frameLimits({}, {}, 250, {})
          .padding(12)
          .background(Color::primary().opacity(0.08))
          .clipShape("roundedRectangle", 12)
          .focused(isFocused.binding())
          .accessibilityIdentifier("memoryEditor.text"),
      HStack(std::move(row)),
  };
  // Clear follows the text in the editor, not the stored one: deleting everything by hand hides
  // the button, and an empty text is then stored with Save.
  if (!text.empty())
    items.push_back(memoryClearButton(
                        "Clear Memory",
                        [confirmClear] {
                          HapticManager::warning();
                          confirmClear.set(true);
                        },
                        "memoryEditor.clear")
                        .padding("top", 8));

  // The actions below run after this body has returned, so they capture copies of the callbacks
  // and the binding instead of `this`.
  auto dismiss = ctx.environment().dismiss;
  auto save = onSave;
  auto clear = onClear;
  auto bound = content;
  const int limit = maxCharacters;
  Node page = ScrollView(VStack(std::move(items), 16, "leading").padding(16))
                  .background(AppTheme::darkBase())
                  .set(prop::ignoresSafeArea, true)
                  .navigationTitle("Edit Memory")
                  .set(prop::navigationBarTitleDisplayMode, std::string("inline"))
                  .onAppear([isFocused] { isFocused.set(true); });
  // Nothing is rolled back here: what was typed stays in the presenter's value, and the presenter
  // must refill it before opening the sheet again.
  page.toolbar("cancellationAction", Button("Cancel", [dismiss] { if (dismiss) dismiss(); }).accessibilityIdentifier("memoryEditor.cancel"));
  // `over` belongs to the build that drew the button, so the action measures the binding's present
  // text again before it saves.
  page.toolbar("confirmationAction", Button(
                                         [save, dismiss, bound, limit] {
                                           if (isOverLimit(bound.get(), limit)) return;  // Save is disabled then
                                           HapticManager::success();
                                           if (save) save();
                                           if (dismiss) dismiss();
                                         },
                                         Text("Save").fontWeight("semibold"))
                                         .disabled(over)
                                         .accessibilityIdentifier("memoryEditor.save"));
  // The red button only raises this dialog; `onClear` runs from its destructive button. The bound
  // text is not emptied here, which leaves that to the presenter.
  page.confirmationDialog("Clear Memory", confirmClear.binding(),
                          {Button(
                               "Clear",
                               [clear, dismiss] {
                                 if (clear) clear();
                                 if (dismiss) dismiss();
                               },
                               "destructive"),
                           Button("Cancel", [] {}, "cancel")},
                          "This will permanently delete the stored memory. This action cannot be undone.");
  return NavigationStack(std::move(page));
}

}  // namespace orvale
