/*
 * Builds one tappable row from a provider's stored config: name and key dot on top, capability
 * chips wrapping below, chevron at the far edge. It reads the config only while drawing and
 * changes nothing itself; a tap is handed to the callback.
 */
#include "app/screens/providers/ConfiguredAIProviderRow.h"

#include "app/screens/providers/ProviderRowStyle.h"
#include "core/ui/HapticManager.h"
#include "core/ui/ProviderIcon.h"
#include "platform/ui/FlowLayout.h"

namespace orvale {

using namespace ui;

Node ConfiguredAIProviderRow::body(Context&) const {
  const AIProvider p = config.provider;
  std::vector<Node> name{Text(std::string(displayName(p))).font(Font::callout().weighted("medium")).foregroundStyle(Color::primary())};
  // The dot tests only whether the key is empty: orange for none, green for any text at all, so
  // green does not mean the provider accepted the key. Providers that need no key get no dot.
  if (requiresAPIKey(p))
    name.push_back(Circle()
                       .fill(config.apiKey.empty() ? Color::named("orange") : Color::named("green"))
                       .frame(6, 6)
                       .accessibilityIdentifier("configuredProvider.keyDot"));
  std::vector<Node> chips;
  for (const auto& [category, model] : config.detailedModelSummary()) {
    // The recogniser's one model is called "on-device": beside its name that says nothing new.
    std::vector<Node> chip{Symbol(capabilitySymbol(category)).font(Font::caption2())};
    // A model's name is never broken: the chips wrap to a new line instead.
    if (!(isOnDeviceEngine(p) && model == "on-device"))
      chip.push_back(Text(model).font(Font::caption2()).set(prop::fixedSizeHorizontal, true));
    // The capability's raw value is the chip's id, so a chip keeps its identity when its model
    // name changes.
    chips.push_back(HStack(std::move(chip), 3)
                        .foregroundStyle(Color::white(1))
                        .padding("horizontal", 6)
                        .padding("vertical", 2)
                        .background(capabilityColor(category))
                        .clipShape("capsule")
                        .id(std::string(platform::rawValue(category))));
  }
  Node label = HStack({ui::view(ProviderIcon::make(p, ProviderIcon::IconSize::medium, ProviderIcon::IconStyle::filled, false)),
                       VStack({HStack(std::move(name), 6), FlowLayout(6, std::move(chips))}, 4, "leading"), Spacer(),
                       Symbol("chevron.right").font(Font::caption().weighted("semibold")).foregroundStyle(Color::tertiary())},
                      12);
  // The action runs on a later tap, so it holds its own copy of the callback and not a pointer to
  // this row.
  auto edit = onEdit;
  return Button(
             [edit] {
               HapticManager::lightTap();
               // Calling an empty std::function throws, so a row without a callback only gives the
               // haptic.
               if (edit) edit();
             },
             std::move(label))
      .buttonStyle("plain")
      .accessibilityIdentifier("configuredProvider." + std::string(platform::rawValue(p)));
}

}  // namespace orvale
