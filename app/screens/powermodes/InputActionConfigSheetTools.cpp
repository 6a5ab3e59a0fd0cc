/*
 * Builds the sections for action types that lean on something outside the action: a named
 * shortcut, a webhook from the settings, or the screen. The first two write to the bound action,
 * while the screen section is text only and changes nothing. The webhook rows are made anew from
 * the settings at each build and take their mark from the stored id.
 */
#include "app/screens/powermodes/InputActionConfigSheetTools.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/ActionEditorParts.h"

namespace orvale {

using namespace ui;
using actionparts::fieldBinding;

// Name and wait are bound to two separate members of the action, so changing one leaves the other
// as it was.
Node InputActionConfigSheetTools::shortcutSection() const {
  Node name = VStack({actionparts::sectionHeader("Shortcut Name"),
                      actionparts::textField("My Shortcut", actionparts::optionalText(fieldBinding(action, &InputAction::shortcutName)),
                                             "actionSheet.shortcutName"),
                      actionparts::sectionHint("Must match exactly the name in Shortcuts app")},
                     8, "leading");
  // An unset wait counts as on here: the run waits for the Shortcut's output.
  Node wait = actionparts::switchCard("clock.arrow.circlepath", Color::named("blue"), "Wait for Result",
                                      "Include the Shortcut's output as context",
                                      actionparts::optionalSwitch(fieldBinding(action, &InputAction::waitForResult), true), 40,
                                      false, "actionSheet.wait");
  return VStack({std::move(name), std::move(wait)}, 12, "leading");
}

// The choice is single: a tap replaces the stored id. Tapping the chosen webhook stores the same
// id again, so a tap here never clears the choice.
Node InputActionConfigSheetTools::webhookSection(const SharedSettings& settings) const {
  // If the stored id belongs to no listed webhook, for example because that webhook now has
  // another type, no row is marked and the id stays in the action until a row is tapped.
  const auto selected = action.get().webhookId;
  std::vector<Node> list;
  for (const auto& w : settings.webhooks.get()) {
    // Skipped before a row is made, so the empty notice below also appears when webhooks exist but
    // none of them is a context source.
    if (w.type != WebhookType::contextSource) continue;
    auto target = action;
    const auto id = w.id;
    list.push_back(ui::view(actionparts::WebhookChoiceRow{w, selected == id, [target, id] {
                       // Starts from the action as it is at the tap, so only the webhook id
                       // differs in what is written back.
                       auto a = target.get();
                       a.webhookId = id;
                       target.set(std::move(a));
                     }})
                         .id(w.id.uuidString()));
  }
  std::vector<Node> blocks{actionparts::sectionHeader("Select Webhook")};
  if (list.empty())
    blocks.push_back(actionparts::emptyListState("No context source webhooks", "Configure webhooks in Settings"));
  else
    blocks.push_back(VStack(std::move(list), 8, "leading"));
  blocks.push_back(actionparts::sectionHint("Only webhooks of type \"Context Source\" are shown"));
  return VStack(std::move(blocks), 8, "leading");
}

// Does not read `action` or any settings: the requirements are fixed text and look the same
// whether or not they are met.
Node InputActionConfigSheetTools::screenContextSection() const {
  const Color cyan = Color::named("cyan");
  Node banner = HStack({Symbol("info.circle").foregroundStyle(cyan),
                        Text("Captures visible text from your screen using OCR when Power Mode starts")
                            .font(Font::caption())
                            .foregroundStyle(Color::secondary())},
                       12)
                    .padding(12)
                    .maxWidthInfinity("leading")
                    .background(cyan.opacity(0.1))
                    .clipShape("roundedRectangle", 8);
  // The fixed width of 20 for the symbol lets both texts start at the same place even if the
  // symbols differ in width.
  auto requirement = [cyan](std::string symbol, std::string text) {
    return HStack({Symbol(std::move(symbol)).font(Font::caption()).foregroundStyle(cyan).frame(20, std::nullopt),
                   Text(std::move(text)).font(Font::caption()).foregroundStyle(Color::secondary())},
                  8);
  };
  Node requirements = VStack({actionparts::sectionHeader("Requirements"),
                              VStack({requirement("record.circle", "Screen recording must be active"),
                                      requirement("text.viewfinder", "Context Capture enabled in Settings")},
                                     6, "leading")},
                             8, "leading");
  auto step = [](std::string text) { return Text(std::move(text)).font(Font::caption()).foregroundStyle(Color::tertiary()); };
  Node how = VStack({actionparts::sectionHeader("How It Works"),
                     VStack({step("1. Start screen recording via Tethra"), step("2. When Power Mode runs, OCR extracts visible text"),
                             step("3. Text is included as context for AI processing")},
                            4, "leading")},
                    8, "leading");
  return VStack({std::move(banner), std::move(requirements), std::move(how)}, 12, "leading");
}

}  // namespace orvale
