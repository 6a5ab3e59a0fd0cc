#include "app/screens/settings/MicrophoneTestView.h"

#include "app/screens/RootScreens.h"

namespace orvale {

ui::Node MicrophoneTestView::body(ui::Context&) const { return RootScreens::placeholder("MicrophoneTestView"); }

}  // namespace orvale
