/*
 * Assembles the Tethra widget from a timeline provider, a function that draws an entry for a
 * family, and the gallery's name, description and sizes.
 */
#include "widget/TethraWidget.h"

#include "widget/TethraTimelineProvider.h"
#include "widget/TethraWidgetViews.h"
#include "widget/WidgetLiterals.h"

namespace orvale::widget {

using platform::widgets::StaticConfiguration;
using platform::widgets::WidgetFamily;

StaticConfiguration TethraWidget::configuration(const platform::ContainerPaths& paths, platform::Clock& clock) {
  // Shared ownership lets the configuration keep the provider after this function returns. The
  // provider still refers to the caller's clock, which has to live as long.
  auto provider = std::make_shared<const TethraTimelineProvider>(std::string(literals::appGroupIdentifier), paths, clock);
  // The drawing function captures nothing, so a view depends only on the entry and family passed
  // in.
  return StaticConfiguration::make<TethraWidgetEntry>(
             std::string(kind), provider,
             [](const TethraWidgetEntry& entry, WidgetFamily family) { return ui::view(TethraWidgetEntryView{family, entry}); })
      .configurationDisplayName("Orvale")
      .withDescription("Quick access to Tethra, Meeting recording, and Power Modes")
      .withSupportedFamilies({WidgetFamily::accessoryCircular, WidgetFamily::accessoryRectangular,
                              WidgetFamily::systemSmall, WidgetFamily::systemMedium});
}

}  // namespace orvale::widget
