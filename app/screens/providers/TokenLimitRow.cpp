/*
 * Edits one token budget in a row that expands. The header shows the value and toggles the
 * expanded state held in the context; the slider, the preset chips and the default button exist
 * only while it is open. All three write to the same binding, and the display follows from reading
 * that binding again on the next build.
 */
#include "app/screens/providers/TokenLimitRow.h"

#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"

#include <algorithm>
#include <cmath>

namespace orvale {

using namespace ui;

// With 1000 to 9000 and a default of 4000, q is 2000 and the result 3000, 4000, 7000. A default of
// 2000 would come first, which is why the list is sorted. Equal values aren't merged, so there are
// three entries in every case.
std::vector<std::int64_t> TokenLimitRow::presetValues(std::int64_t minimum, std::int64_t maximum, std::int64_t defaultValue) {
  const std::int64_t q = (maximum - minimum) / 4;
  std::vector<std::int64_t> out{minimum + q, defaultValue, maximum - q};
  std::sort(out.begin(), out.end());
  return out;
}

std::string TokenLimitRow::tokensText(std::int64_t value) { return std::to_string(value) + " tokens"; }

Node TokenLimitRow::body(Context& ctx) const {
  auto expanded = ctx.state<bool>("isExpanded", false);
  // Read once, so that the header, the chip highlight and the default button all judge the same
  // value within one build.
  const std::int64_t current = value.get();
  // The action reads the state when tapped, not when built, so each tap flips whatever the state
  // is then.
  Node header = Button([expanded] { expanded.set(!expanded.get()); },
                       HStack({VStack({Text(title).font(Font::callout().weighted("medium")).foregroundStyle(Color::primary()),
                                       Text(tokensText(current)).font(Font::caption()).monospacedDigit().foregroundStyle(Color::secondary())},
                                      2, "leading"),
                               Spacer(),
                               Symbol(*expanded ? "chevron.up" : "chevron.down")
                                   .font(Font::caption().weighted("semibold"))
                                   .foregroundStyle(Color::tertiary())}))
                    .buttonStyle("plain")
                    .animation("default")
                    .accessibilityIdentifier("tokenLimit.header");
  std::vector<Node> rows{std::move(header)};
  if (*expanded) {
    auto v = value;
    // The slider works in doubles while the budget is an integer, so this binding converts both
    // ways. Writing drops any fraction: 1234.9 is stored as 1234.
    Binding<double> slider([v] { return static_cast<double>(v.get()); },
                           [v](double d) { v.set(static_cast<std::int64_t>(std::trunc(d))); });
    std::vector<Node> chips;
    for (auto preset : presetValues(minimum, maximum, defaultValue)) {
      // Needs an exact match, so a slider value between the presets highlights no chip.
      const bool selected = current == preset;
      Node chip = Button(
                      [v, preset] {
                        HapticManager::lightTap();
                        v.set(preset);
                      },
                      Text(std::to_string(preset)).font(Font::caption().weighted("medium")))
                      .buttonStyle("plain");
      chip.padding("horizontal", 12)
          .padding("vertical", 6)
          .background(selected ? AppTheme::accent() : Color::named("gray").opacity(0.2))
          .foregroundStyle(selected ? Color::white(1) : Color::primary())
          .clipShape("capsule")
          .accessibilityIdentifier("tokenLimit.preset." + std::to_string(preset));
      // Sets the selected property as well as the colours, so the choice can also be read from the
      // node itself.
      if (selected) chip.set(prop::selected, true);
      chips.push_back(std::move(chip));
    }
    // Takes up the free width, which keeps the presets at the leading edge and moves the default
    // button to the trailing one.
    chips.push_back(Spacer());
    // Offered only while the value differs from the default, so the button disappears once it has
    // done its work.
    if (current != defaultValue) {
      const auto d = defaultValue;
      chips.push_back(Button(
                          [v, d] {
                            HapticManager::lightTap();
                            v.set(d);
                          },
                          Text("Default").font(Font::caption()).foregroundStyle(AppTheme::accent()))
                          .accessibilityIdentifier("tokenLimit.default"));
    }
    rows.push_back(VStack({Text(description).font(Font::caption()).foregroundStyle(Color::secondary()),
                           HStack({Text(std::to_string(minimum)).font(Font::caption2()).foregroundStyle(Color::tertiary()),
                                   Slider(slider, static_cast<double>(minimum), static_cast<double>(maximum), 100.0)
                                       .tint(AppTheme::accent())
                                       .accessibilityIdentifier("tokenLimit.slider"),
                                   Text(std::to_string(maximum)).font(Font::caption2()).foregroundStyle(Color::tertiary())}),
                           HStack(std::move(chips), 8)},
                          12, "leading")
                       .transition("opacity.move(top)"));
  }
  return VStack(std::move(rows), 12, "leading").padding("vertical", 4);
}

}  // namespace orvale
