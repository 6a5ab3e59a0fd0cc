/*
 * Builds the settings sections for the output kinds that pass the result on, as nodes that the
 * configuration sheet places in its page. Text fields and switches are tied to a single field of
 * the bound action through `fieldBinding`, with a wrapper that gives an unset optional something
 * to show. The webhook and chain sections instead list entries from the settings store and save
 * the id of the tapped one. What is stored is that id and not a copy, so a later rename shows here
 * without touching the action.
 */
#include "app/screens/powermodes/OutputActionConfigSheetSections.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/ActionEditorParts.h"
#include "app/screens/webhooks/WebhooksView.h"
#include "core/ui/AppTheme.h"
#include "core/ui/ProviderIcon.h"

namespace orvale {

using namespace ui;
using actionparts::fieldBinding;

namespace {

// Header, field and hint: the notification, speech and URL sections.
Node outputTextSection(std::string header, Node field, std::string hint) {
  // The strings and the field are moved into the stack, so a caller hands over ownership of the
  // node it passes.
  return VStack({actionparts::sectionHeader(std::move(header)), std::move(field), actionparts::sectionHint(std::move(hint))}, 8,
                "leading");
}

}  // namespace

// The name and the wait switch write to separate fields, so changing one leaves the other alone.
Node OutputActionConfigSheetSections::shortcutSection() const {
  Node name = outputTextSection("Shortcut Name",
                                actionparts::textField("My Shortcut", actionparts::optionalText(fieldBinding(action, &OutputAction::shortcutName)),
                                                       "actionSheet.shortcutName"),
                                "Must match exactly the name in Shortcuts app");
  // An unset wait counts as off here: the run does not wait for the Shortcut.
  Node wait = actionparts::switchCard("clock.arrow.circlepath", Color::named("blue"), "Wait for Result",
                                      "Wait for Shortcut to complete before continuing",
                                      actionparts::optionalSwitch(fieldBinding(action, &OutputAction::waitForResult), false), 40,
                                      false, "actionSheet.wait");
  return VStack({std::move(name), std::move(wait)}, 12, "leading");
}

// Lists the webhooks an action can send to and marks the chosen one. With none to list, it offers
// a link to the screen where they are made.
Node OutputActionConfigSheetSections::webhookSection(const SharedSettings& settings) const {
  // Output destinations and triggers alike, enabled or not: the run sends to either by its type.
  const auto selected = action.get().webhookId;
  std::vector<Node> blocks{actionparts::sectionHeader("Select Webhook")};
  // Tracks whether a row was added, which an empty store alone does not tell: webhooks of other
  // types may exist and be skipped.
  bool any = false;
  for (const auto& w : settings.webhooks.get()) {
    // Both conditions must hold to skip, so a webhook of either type passes. If the stored id
    // belongs to another type, no row is marked and the id remains until a tap replaces it.
    if (w.type != WebhookType::outputDestination && w.type != WebhookType::automationTrigger) continue;
    any = true;
    auto target = action;
    // The id is copied because `w` refers into the settings list, which may have changed by the
    // time the row is tapped.
    const auto id = w.id;
    blocks.push_back(ui::view(actionparts::WebhookChoiceRow{w, selected == id, [target, id] {
                       // A fresh read at the tap, so replacing the whole action changes the
                       // webhook alone and keeps edits made meanwhile in other fields.
                       auto a = target.get();
                       a.webhookId = id;
                       target.set(std::move(a));
                     }})
                         .id(w.id.uuidString()));
  }
  if (!any) {
    blocks.push_back(actionparts::emptyListState("No output webhooks configured"));
    // The webhooks are defined on their own screen: it opens over this sheet, and a webhook
    // made there is listed here on return.
    blocks.push_back(NavigationLink(HStack({Symbol("plus.circle.fill"), Text("Configure Webhooks")}, 6)
                                        .font(Font::subheadline().weighted("medium"))
                                        .foregroundStyle(AppTheme::accent())
                                        .maxWidthInfinity(),
                                    [](Context& c) { return c.view(WebhooksView{}); })
                         .accessibilityIdentifier("actionSheet.configureWebhooks"));
  }
  // Added after the rows or the empty state, so the hint closes the section in both cases.
  blocks.push_back(actionparts::sectionHint("Webhooks of type \"Output Destination\" or \"Automation Trigger\" are shown"));
  return VStack(std::move(blocks), 8, "leading");
}

Node OutputActionConfigSheetSections::notificationSection() const {
  // Unset shows the default title, so emptying the field shows it again.
  return outputTextSection("Notification Title",
                           actionparts::textField("Power Mode Complete",
                                                  actionparts::optionalText(fieldBinding(action, &OutputAction::notificationTitle),
                                                                            "Power Mode Complete"),
                                                  "actionSheet.notificationTitle"),
                           "The result will be shown as the notification body");
}

// No default is passed for an unset voice, unlike the notification title; "Default voice" is just
// the field's placeholder and is not stored by this code.
Node OutputActionConfigSheetSections::speechSection() const {
  return outputTextSection("Voice",
                           actionparts::textField("Default voice", actionparts::optionalText(fieldBinding(action, &OutputAction::speakVoice)),
                                                  "actionSheet.voice"),
                           "Leave empty for default voice, or enter a voice identifier");
}

// The template is stored as typed: nothing here checks it or replaces `{{output}}`.
Node OutputActionConfigSheetSections::urlSection() const {
  return outputTextSection("URL Template",
                           actionparts::urlField("https://example.com?text={{output}}",
                                                 actionparts::optionalText(fieldBinding(action, &OutputAction::urlTemplate)),
                                                 "actionSheet.urlTemplate"),
                           "Use {{output}} as placeholder for the result");
}

// Offers the stored Power Modes as the next step and saves the id of the tapped one. An id whose
// mode has been deleted marks no row.
Node OutputActionConfigSheetSections::chainSection(const SharedSettings& settings) const {
  // Every stored mode, archived ones and this one included: the run's depth limit stops a cycle.
  const auto selected = action.get().chainedPowerModeId;
  std::vector<Node> blocks{actionparts::sectionHeader("Chain to Power Mode")};
  const auto& modes = settings.powerModes.get();
  // Rows follow the store's order, with no sorting or filtering.
  for (const auto& mode : modes) {
    auto target = action;
    // Copied for the tap, as `mode` refers into the store's list and may be gone by then.
    const auto id = mode.id;
    blocks.push_back(actionparts::selectableRow(
                         mode.icon, systemColor(color(mode.iconColor)),
                         {Text(mode.name).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary())},
                         selected == id,
                         [target, id] {
                           auto a = target.get();
                           a.chainedPowerModeId = id;
                           target.set(std::move(a));
                         },
                         "actionSheet.chain." + mode.id.uuidString())
                         .id(mode.id.uuidString()));
  }
  // Tests the store itself, which is enough here because no mode is skipped above.
  if (modes.empty()) blocks.push_back(actionparts::emptyListState("No other Power Modes available"));
  blocks.push_back(actionparts::sectionHint("The result from this Power Mode will be the input for the chained mode"));
  return VStack(std::move(blocks), 8, "leading");
}

}  // namespace orvale
