#include "app/screens/home/OrvaleLogoView.h"

namespace orvale {

using namespace ui;

Node OrvaleLogoView::body(Context&) const {
  // Looked up at each drawing: a catalogue that gains the image shows it at the next redraw.
  Node image = assets && assets(kAssetName) ? AssetImage(kAssetName).set(prop::renderingMode, std::string("template"))
                                            : Symbol("mic.fill");
  return image.set(prop::resizable, true).set(prop::contentMode, std::string("fit")).accessibilityIdentifier("orvaleLogo");
}

}  // namespace orvale
