#pragma once
// App intents, as far as widgets use them: a titled action with titled parameters (some with
// defaults) that the system runs with `perform`; configuration intents carry a widget's
// settings and have no action of their own; a set-value intent is given the new value of the
// control that runs it.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvale::platform::widgets {

// What a performed intent returns: nothing to show.
struct IntentResult {};

template <class T>
struct IntentParameter {
  std::string title;
  std::optional<T> defaultValue;
  std::optional<T> value;  // what the user or the system set

  IntentParameter(std::string t, std::optional<T> d = std::nullopt) : title(std::move(t)), defaultValue(std::move(d)) {}
  // The set value, else the default; nothing when neither is there.
  std::optional<T> get() const { return value ? value : defaultValue; }
};

// How a parameter shows in the system's settings.
struct IntentParameterDescription {
  std::string name;
  std::string title;
  std::optional<std::string> defaultValue;
  bool operator==(const IntentParameterDescription&) const = default;
};

class AppIntent {
public:
  virtual ~AppIntent() = default;
  virtual std::string title() const = 0;
  virtual std::vector<IntentParameterDescription> parameters() const { return {}; }
};

// Carries a widget's or control's settings; the system never performs it.
class WidgetConfigurationIntent : public AppIntent {};

// The action of a control: the system sets `value` to the control's new position, then performs it.
template <class V>
class SetValueIntent : public AppIntent {
public:
  explicit SetValueIntent(std::string valueTitle) : value(std::move(valueTitle)) {}
  virtual IntentResult perform() = 0;
  IntentParameter<V> value;
};

}  // namespace orvale::platform::widgets
