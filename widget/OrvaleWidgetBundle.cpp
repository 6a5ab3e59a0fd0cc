/*
 * Gathers the configurations of four members into one bundle, pairing each with a name and adding
 * the app's URL. Only the Tethra widget receives the paths and clock; the other three are built
 * without arguments.
 */
#include "widget/OrvaleWidgetBundle.h"

#include "widget/MeetingRecordingLiveActivity.h"
#include "widget/OrvaleWidgetControl.h"
#include "widget/OrvaleWidgetLiveActivity.h"
#include "widget/TethraWidget.h"
#include "widget/WidgetLiterals.h"

namespace orvale::widget {

platform::widgets::WidgetBundle OrvaleWidgetBundle::make(const platform::ContainerPaths& paths, platform::Clock& clock) {
  // The row order is the declared order, so moving a row changes what the bundle declares first.
  return platform::widgets::WidgetBundle{{
                                             {"TethraWidget", TethraWidget::configuration(paths, clock)},
                                             {"OrvaleWidgetControl", OrvaleWidgetControl::configuration()},
                                             {"OrvaleWidgetLiveActivity", OrvaleWidgetLiveActivity::configuration()},
                                             {"MeetingRecordingLiveActivity", MeetingRecordingLiveActivity::configuration()},
                                         },
                                         std::string(literals::appURL)};
}

}  // namespace orvale::widget
