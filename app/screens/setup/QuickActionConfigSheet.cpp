/*
 * Builds the form that edits one quick action through a binding, with blocks for label, prompt and
 * preview. The fields keep no draft: each edit reads the bound action, changes one member and
 * writes the whole action back, and the preview and the default hint are drawn from the value read
 * at the start of body. The two toolbar buttons leave by different ways, Cancel through the
 * environment's dismiss and Done through the owner's callback.
 */
#include "app/screens/setup/QuickActionConfigSheet.h"

#include "app/screens/setup/QuickActionTypePicker.h"
#include "core/ui/AppTheme.h"
#include "platform/ui/Haptics.h"

namespace orvale {

using namespace ui;

namespace {

// Puts the heading in front of the given nodes and stacks them all in one column, so a caller
// passes only what belongs under the heading.
Node configBlock(std::string heading, std::vector<Node> content) {
  content.insert(content.begin(), Text(std::move(heading)).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary()));
  return VStack(std::move(content), 8, "leading");
}

}  // namespace

Node QuickActionConfigSheet::body(Context& ctx) const {
  // One reading serves the whole build: title, colour, symbol, preview and default hint all
  // describe this same value. The field bindings below read again for themselves.
  const QuickAction current = action.get();
  const QuickActionType type = current.type;
  const Color tint = quickActionColor(type);
  // The closures below capture this copy of the binding, not the sheet, so they don't depend on
  // the sheet value whose body made them.
  auto bound = action;
  Binding<std::string> label([bound] { return bound.get().label; },
                             [bound](std::string v) {
                               // Starts from the action as it is now, not from `current`. Typing
                               // "Gist" here after a prompt was changed to "x" therefore writes
                               // back an action with both.
                               auto a = bound.get();
                               a.label = std::move(v);
                               bound.set(std::move(a));
                             });
  Binding<std::string> prompt([bound] { return bound.get().prompt; },
                              [bound](std::string v) {
                                // The same read, change and write for the prompt, which leaves the
                                // label and the enabled state as they are.
                                auto a = bound.get();
                                a.prompt = std::move(v);
                                bound.set(std::move(a));
                              });

  std::vector<Node> promptBlock{
      TextEditor(prompt).font(Font::body()).frameLimits({}, {}, 100, {}).padding(8).background(RoundedRectangle(8).fill(Color::primary().opacity(0.08)))
          .accessibilityIdentifier("quickActionConfig.prompt"),
      Text("Instructions for generating this suggestion. Leave empty to use default.").font(Font::caption2()).foregroundStyle(Color::tertiary())};
  // The hint depends on the prompt being exactly empty: one typed "x", or even a single space,
  // takes it away, and clearing the field brings it back.
  if (current.prompt.empty())
    promptBlock.push_back(Text("Default: " + std::string(defaultPrompt(type)))
                              .font(Font::caption2())
                              .foregroundStyle(Color::named("quaternary"))
                              .accessibilityIdentifier("quickActionConfig.default"));

  Node content = VStack({configBlock("Label", {TextField("Display name", label)
                                                   .textFieldStyle("plain")
                                                   .padding("horizontal", 12)
                                                   .padding("vertical", 10)
                                                   .background(RoundedRectangle(8).fill(Color::primary().opacity(0.08)))
                                                   .accessibilityIdentifier("quickActionConfig.label"),
                                               Text("Short name shown in the suggestion chip").font(Font::caption2()).foregroundStyle(Color::tertiary())}),
                         configBlock("Prompt", std::move(promptBlock)),
                         configBlock("Preview", {HStack({Symbol(std::string(icon(type))).foregroundStyle(tint),
                                                         Text(current.label).font(Font::subheadline().weighted("medium")).accessibilityIdentifier(
                                                             "quickActionConfig.preview")},
                                                        8)
                                                     .padding(10)
                                                     .background(RoundedRectangle(8).fill(tint.opacity(0.15)))})},
                        20, "leading")
                     .padding(16);

  // Both handlers run after body has returned, so each captures its own copy.
  auto dismiss = ctx.environment().dismiss;
  auto done = onDone;
  Node page = ZStack({ColorView(AppTheme::darkBase()).set(prop::ignoresSafeArea, true), ScrollView(std::move(content))});
  page.navigationTitle("Configure " + std::string(displayName(type)))
      .set(prop::navigationBarTitleDisplayMode, std::string("inline"))
      .toolbar("topBarLeading", Button("Cancel", [dismiss] { dismiss(); }).accessibilityIdentifier("quickActionConfig.cancel"))
      .toolbar("topBarTrailing", Button(
                                         [done] {
                                           haptics::notification("success");
                                           // An empty std::function would throw when called, hence
                                           // the test. Nothing here dismisses the sheet, so the
                                           // owner's callback has to close it.
                                           if (done) done();
                                         },
                                         Text("Done").fontWeight("semibold"))
                                         .accessibilityIdentifier("quickActionConfig.done"));
  return NavigationStack(std::move(page));
}

}  // namespace orvale
