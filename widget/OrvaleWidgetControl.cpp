/*
 * Builds the timer control in three steps: a provider turns a timer configuration into a value,
 * content() turns the value into a toggle with its intent, and configuration() wraps both steps in
 * callbacks. No state is kept between calls, so whether the toggle is on depends solely on which
 * provider method ran.
 */
#include "widget/OrvaleWidgetControl.h"

#include <memory>

namespace orvale::widget {

using platform::widgets::ControlConfiguration;
using platform::widgets::ControlToggle;
using platform::widgets::IntentParameterDescription;

std::vector<IntentParameterDescription> TimerConfiguration::parameters() const {
  return {{"timerName", timerName.title, timerName.defaultValue}};
}

StartTimerIntent::StartTimerIntent() : SetValueIntent<bool>("Timer is running") {}

// Delegates first so that the toggle's label is set in one place, then fills in the name.
StartTimerIntent::StartTimerIntent(std::string timerName) : StartTimerIntent() { name.value = std::move(timerName); }

std::vector<IntentParameterDescription> StartTimerIntent::parameters() const {
  return {{"name", name.title, std::nullopt}, {"value", value.title, std::nullopt}};
}

OrvaleWidgetControl::Value OrvaleWidgetControl::Provider::previewValue(const TimerConfiguration& configuration) const {
  return Value{false, configuration.timerName.get().value_or("")};
}

OrvaleWidgetControl::Value OrvaleWidgetControl::Provider::currentValue(const TimerConfiguration& configuration) const {
  // An unedited configuration gives the name "Timer"; the empty string is used only when get() has
  // no value.
  return Value{true, configuration.timerName.get().value_or("")};
}

ControlToggle OrvaleWidgetControl::content(const Value& value) {
  return ControlToggle{"Start Timer", value.isRunning, value.isRunning ? "On" : "Off", "timer",
                       std::make_shared<StartTimerIntent>(value.name)};
}

ControlConfiguration OrvaleWidgetControl::configuration() {
  ControlConfiguration c;
  c.kind = std::string(kind);
  c.displayName = "Timer";
  c.description = "An example control that runs a timer.";
  // A fresh default configuration is built on every call, so a name set on another configuration
  // never reaches this callback.
  c.current = [] { return content(Provider{}.currentValue(TimerConfiguration{})); };
  c.preview = [] { return content(Provider{}.previewValue(TimerConfiguration{})); };
  return c;
}

}  // namespace orvale::widget
