#pragma once
// A widget-configuration intent with one emoji parameter, declared by the extension and named
// by none of its widgets.

#include "platform/widgets/AppIntent.h"

#include <string>

namespace orvale::widget {

class ConfigurationAppIntent final : public platform::widgets::WidgetConfigurationIntent {
public:
  std::string title() const override { return "Configuration"; }
  std::vector<platform::widgets::IntentParameterDescription> parameters() const override {
    return {{"favoriteEmoji", favoriteEmoji.title, favoriteEmoji.defaultValue}};
  }
  platform::widgets::IntentParameter<std::string> favoriteEmoji{"Favorite Emoji", std::string("\U0001F603")};
};

}  // namespace orvale::widget
