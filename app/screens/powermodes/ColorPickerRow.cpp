/*
 * Draws one tappable circle per colour preset in a horizontally scrolling strip under a caption.
 * The marked swatch is worked out from the bound value at each build, and a tap changes only that
 * value, so no second copy of the choice is kept here that could drift from it.
 */
#include "app/screens/powermodes/ColorPickerRow.h"

#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/PresetGradient.h"
#include "platform/RawEnum.h"

namespace orvale {

using namespace ui;

Node ColorPickerRow::body(Context&) const {
  const PowerModeColorPreset current = selectedColor.get();
  std::vector<Node> swatches;
  for (PowerModeColorPreset preset : platform::allCases<PowerModeColorPreset>()) {
    const bool selected = preset == current;
    // The tap handler runs after this call has returned, so it captures its own copy of the
    // binding and does not rely on this struct.
    auto binding = selectedColor;
    // Every swatch watches the current choice, not its own preset, as its animation value, so one
    // tap animates both the swatch growing to 1.1 and the one shrinking back to 1.0.
    swatches.push_back(Button(
                           [binding, preset] {
                             HapticManager::selection();
                             binding.set(preset);
                           },
                           Circle()
                               .fill(presetGradient(preset))
                               .frame(32, 32)
                               .overlay(Circle().stroke(selected ? Color::named("white") : Color::clear(), 2))
                               .overlay(Circle().stroke(selected ? presetColor(preset) : Color::clear(), 4).scaleEffect(1.25))
                               .scaleEffect(selected ? 1.1 : 1.0)
                               .animation(AppTheme::quickSpring().name())
                               .set(prop::animationValue, std::string(platform::rawValue(current))))
                           .set(prop::selected, selected)
                           .id(std::string(platform::rawValue(preset)))
                           .accessibilityLabel(displayName(preset))  // a shape says nothing by itself
                           .accessibilityIdentifier("colorRow." + std::string(platform::rawValue(preset))));
  }
  return VStack({Text(label).font(Font::caption().weighted("medium")).foregroundStyle(Color::secondary()),
                 // The selected swatch's ring reaches about 10 points past its circle (scaled 1.1,
                 // the ring 1.25 of that and 4 wide, with the page's antialiased edge): the padding
                 // keeps it inside what scrolls, which clips.
                 ScrollView(HStack(std::move(swatches), 10).padding(12), "horizontal").set(prop::showsIndicators, false)},
                10, "leading")
      .accessibilityIdentifier("colorRow");
}

}  // namespace orvale
