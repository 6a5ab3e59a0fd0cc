/*
 * Maps a preset to its label, solid colour and gradient. color() matches the raw value against
 * NamedColor's, and gradient() pairs that colour with a second one chosen by case.
 */
#include "core/models/PowerModeColorPreset.h"

namespace orvale {

std::string_view id(PowerModeColorPreset preset) { return platform::rawValue(preset); }

std::string displayName(PowerModeColorPreset preset) {
  std::string name(platform::rawValue(preset));
  // Only an ASCII lower-case first letter changes, so "indigo" becomes "Indigo".
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

// A new preset needs a NamedColor with the same raw value, because the lookup result is
// dereferenced unchecked.
NamedColor color(PowerModeColorPreset preset) {
  // Every preset is named after a standard colour.
  return *platform::fromRawValue<NamedColor>(platform::rawValue(preset));
}

orvale::LinearGradient gradient(PowerModeColorPreset preset) {
  using P = PowerModeColorPreset;
  auto second = [preset]() -> ColorStop {
    switch (preset) {
      case P::orange: return {NamedColor::yellow};
      case P::blue: return {NamedColor::cyan};
      case P::purple: return {NamedColor::pink};
      // The only second stop below full opacity.
      case P::pink: return {NamedColor::red, 0.8};
      case P::green: return {NamedColor::mint};
      case P::red: return {NamedColor::orange};
      case P::teal: return {NamedColor::blue};
      case P::indigo: return {NamedColor::purple};
      case P::yellow: return {NamedColor::orange};
      case P::mint: return {NamedColor::green};
    }
    return {};
  };
  return orvale::LinearGradient{{ColorStop{color(preset)}, second()}};
}

}  // namespace orvale
