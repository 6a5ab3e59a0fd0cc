#pragma once
// A control widget that shows a "Start Timer" toggle whose action changes nothing: it is
// always running when drawn, never in the gallery.

#include "platform/widgets/AppIntent.h"
#include "platform/widgets/ControlConfiguration.h"
#include "widget/WidgetLiterals.h"

#include <string>
#include <string_view>

namespace orvale::widget {

// The control's configuration intent.
class TimerConfiguration final : public platform::widgets::WidgetConfigurationIntent {
public:
  std::string title() const override { return "Timer Name Configuration"; }
  std::vector<platform::widgets::IntentParameterDescription> parameters() const override;
  platform::widgets::IntentParameter<std::string> timerName{"Timer Name", std::string("Timer")};
};

class StartTimerIntent final : public platform::widgets::SetValueIntent<bool> {
public:
  StartTimerIntent();
  explicit StartTimerIntent(std::string timerName);
  std::string title() const override { return "Start a timer"; }
  std::vector<platform::widgets::IntentParameterDescription> parameters() const override;
  // Does nothing.
  platform::widgets::IntentResult perform() override { return {}; }
  platform::widgets::IntentParameter<std::string> name{"Timer Name"};
};

struct OrvaleWidgetControl {
  static constexpr std::string_view kind = literals::controlKind;

  struct Value {
    bool isRunning = false;
    std::string name;
    bool operator==(const Value&) const = default;
  };

  struct Provider {
    Value previewValue(const TimerConfiguration& configuration) const;
    // Never fails.
    Value currentValue(const TimerConfiguration& configuration) const;
  };

  static platform::widgets::ControlToggle content(const Value& value);
  static platform::widgets::ControlConfiguration configuration();
};

}  // namespace orvale::widget
