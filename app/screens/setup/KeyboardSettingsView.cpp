/*
 * Builds the Keyboard settings screen as a list of four sections over the shared settings store.
 * body() takes the store from the context and passes its published values to row helpers, which
 * bind them to switches and pickers. The pickers work with string tags, so an action is turned
 * into its raw value for display and parsed back on selection. Two rows exist only while their
 * switch is on, which body() decides from the stored values each time it builds. When the screen
 * appears, it asks the store to load the keyboard's settings again.
 */
#include "app/screens/setup/KeyboardSettingsView.h"

#include "app/persistence/KeyboardSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/root/RootScreens.h"
#include "app/screens/settings/SettingsScreenFrame.h"
#include "core/ui/AppTheme.h"

namespace orvale {

using namespace ui;

std::string KeyboardSettingsView::actionLabel(ProgrammableButtonAction action) { return std::string(displayName(action)); }

// The switch has no default case, so a compiler that warns about unhandled enumerators can point
// here when an action is added. The return after it serves a value outside the enumerators and
// gives an empty symbol name.
std::string KeyboardSettingsView::actionSymbol(ProgrammableButtonAction action) {
  switch (action) {
    case ProgrammableButtonAction::aiSparkles: return "sparkles";
    case ProgrammableButtonAction::transcribe: return "mic.fill";
    case ProgrammableButtonAction::translate: return "globe";
    case ProgrammableButtonAction::aiFormat: return "wand.and.stars";
  }
  return "";
}

// Works like actionSymbol, with gray as the fallback for a value outside the enumerators.
// Transcribe takes the theme's accent instead of a named colour, so it follows the theme.
Color KeyboardSettingsView::actionColor(ProgrammableButtonAction action) {
  switch (action) {
    case ProgrammableButtonAction::aiSparkles: return Color::named("purple");
    case ProgrammableButtonAction::transcribe: return AppTheme::accent();
    case ProgrammableButtonAction::translate: return Color::named("green");
    case ProgrammableButtonAction::aiFormat: return Color::named("orange");
  }
  return Color::named("gray");
}

namespace {

// Stacks the title over a smaller, secondary-coloured subtitle, aligned to the leading edge.
// Switch rows and picker rows share it, which keeps their text looking alike.
Node keyboardSettingLabel(std::string title, std::string subtitle) {
  return VStack({Text(std::move(title)).font(Font::callout()), Text(std::move(subtitle)).font(Font::caption()).foregroundStyle(Color::secondary())},
                2, "leading");
}

// Binds the switch to the published value itself, so there is no second copy to keep in step. The
// id gets the screen's prefix: "orvaleBar" becomes "keyboard.orvaleBar", the name the tests look
// up.
Node keyboardToggle(Context& ctx, platform::Published<bool>& value, std::string title, std::string subtitle, std::string id) {
  return settingsRow(ctx, Toggle(keyboardSettingLabel(std::move(title), std::move(subtitle)), ctx.binding(value))
                              .tint(AppTheme::accent())
                              .accessibilityIdentifier("keyboard." + id));
}

// A picker of every action, in declaration order, each with its coloured symbol. Its title
// and subtitle stand beside it as the row's label.
Node keyboardActionPicker(Context& ctx, platform::Published<ProgrammableButtonAction>& value, std::string title, std::string subtitle,
                          std::string id) {
  // The raw value serves as the option's tag, so the tag, not the label, identifies the choice.
  std::vector<PickerOption> options;
  for (auto action : platform::allCases<ProgrammableButtonAction>())
    options.push_back({std::string(platform::rawValue(action)), KeyboardSettingsView::actionLabel(action), KeyboardSettingsView::actionSymbol(action),
                       KeyboardSettingsView::actionColor(action)});
  // The binding's closures outlive this call, so they capture a pointer to the published value by
  // value. That value must therefore outlive the picker, which holds here because it belongs to
  // the settings store.
  auto* published = &value;
  Binding<std::string> selection([published] { return std::string(platform::rawValue(published->get())); },
                                 [published](std::string tag) {
                                   // A tag that matches no raw value leaves the stored action as
                                   // it was. For example, "ai_format" stores aiFormat, while
                                   // "Transcribe" with a capital stores nothing.
                                   if (auto action = platform::fromRawValue<ProgrammableButtonAction>(tag)) *published = *action;
                                 });
  // The picker's own title is empty because the label stands beside it; the spacer pushes the
  // picker to the far edge.
  return settingsRow(ctx, HStack({keyboardSettingLabel(std::move(title), std::move(subtitle)), Spacer(),
                                  Picker("", selection, std::move(options)).accessibilityIdentifier("keyboard." + id)}));
}

// Holds plain character pointers so that the table below can be constexpr; they point to string
// literals, which live for the whole program.
struct KeyboardTip {
  const char* symbol;
  const char* title;
  const char* text;
};

constexpr KeyboardTip kKeyboardTips[] = {
    {"hand.tap.fill", "Click", "Click the microphone to start voice transcription"},
    {"hand.tap.fill", "Press and Hold", "Press and hold the microphone to toggle Edit Mode"},
    {"arrow.left.arrow.right", "Drag", "Drag left/right to switch between voice and typing modes"},
};

// The fixed 24 by 24 symbol frame makes the texts of successive tips start at the same column,
// however wide each symbol is.
Node keyboardTipLine(const KeyboardTip& tip) {
  return HStack({Symbol(tip.symbol).font(Font::callout()).foregroundStyle(AppTheme::accent()).frame(24, 24),
                 VStack({Text(tip.title).font(Font::callout().weighted("medium")),
                         Text(tip.text).font(Font::caption()).foregroundStyle(Color::secondary())},
                        2, "leading")},
                12, "top")
      .padding("vertical", 4);
}

}  // namespace

Node KeyboardSettingsView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // Kept as a pointer for the onAppear closure, which runs after body() has returned and its local
  // reference is gone.
  SharedSettings* store = &settings;

  Node layout = Section({keyboardToggle(ctx, settings.keyboard().keyboardShowOrvaleBar, "Orvale Bar", "Top bar with translation, context, and voice controls", "orvaleBar"),
                         keyboardToggle(ctx, settings.keyboard().keyboardShowPredictionRow, "Prediction Row", "Word predictions, settings, and quick action button",
                                        "predictionRow")},
                        "Layout",
                        "Hiding bars makes the keyboard more compact. Access settings via the gear icon in the prediction row.");

  // The quick action picker is added whatever the prediction row's switch says, so its action can
  // be chosen while that row is hidden.
  std::vector<Node> buttons{
      keyboardActionPicker(ctx, settings.keyboard().keyboardProgrammableAction, "Quick Action Button", "Rightmost button in prediction row", "quickAction"),
      keyboardToggle(ctx, settings.keyboard().keyboardShowProgrammableNextToReturn, "Button Next to Return", "Add an extra quick action button beside the return key",
                     "nextToReturn")};
  // Only the row depends on the switch. The stored return action is not touched, so turning the
  // switch off and on again brings back the earlier choice.
  if (settings.keyboard().keyboardShowProgrammableNextToReturn.get())
    buttons.push_back(keyboardActionPicker(ctx, settings.keyboard().keyboardReturnProgrammableAction, "Return Button Action", "Action for button next to return key",
                                           "returnAction"));

  // Read once, so that the editor row and the section's footer below agree within one build. This
  // switch and the quick actions sit on the shared settings directly, not under keyboard().
  const bool suggestions = settings.quickSuggestionsEnabled.get();
  std::vector<Node> ai{keyboardToggle(ctx, settings.quickSuggestionsEnabled, "Autocomplete Suggestions", "Generate AI response suggestions from screen context",
                                      "suggestions")};
  // The editor is fetched through RootScreens instead of being built here, so another one can be
  // put in its place, as the tests do. It receives a binding to the list and edits the stored
  // actions directly.
  if (suggestions)
    ai.push_back(settingsRow(ctx, HStack({RootScreens::of(ctx).showQuickActionsEditor(ctx, ctx.binding(settings.quickActions))})
                                      .listRowInsets(12, 16, 12, 16)
                                      .accessibilityIdentifier("keyboard.quickActions")));

  std::vector<Node> tips;
  for (const auto& tip : kKeyboardTips) tips.push_back(keyboardTipLine(tip));

  // Sections appear in the order given here. The row vectors are moved in, so they must be
  // complete by this point and not be used afterwards.
  Node content = settingsList(
      ctx, {std::move(layout),
            Section(std::move(buttons), "Programmable Buttons", "Assign quick actions to buttons for faster access to Orvale features."),
            Section(std::move(ai), "AI Suggestions",
                    suggestions ? "Configure which response types to generate based on screen context. Synced to your other computers through the cloud folder when Orvale is started with one." : ""),
            Section({settingsRow(ctx, VStack(std::move(tips), 12, "leading"))}, "Tips")});
  content.navigationTitle("Keyboard").set(prop::navigationBarTitleDisplayMode, std::string("large")).accessibilityIdentifier("keyboard.settings");
  // The keyboard stores its own choices from its quick settings; each showing picks them up.
  content.onAppear([store] { store->keyboard().loadKeyboardSettings(); });
  return content;
}

}  // namespace orvale
