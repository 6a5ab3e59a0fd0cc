/*
 * Looks for the logo file on each call; the error_code overload makes a failed lookup count as
 * absent instead of throwing.
 */
#include "keyboard/OrvaleLogoView.h"

#include "platform/Bundle.h"

#include <filesystem>

namespace orvale::keyboard {

using namespace ui;

Node OrvaleLogoView::body(Context&) const {
  std::error_code ec;
  if (std::filesystem::exists(platform::Bundle::main().folder() / "OrvaleLogo.png", ec))
    return AssetImage("OrvaleLogo").set(prop::renderingMode, std::string("template"));
  return Symbol("mic.fill");
}

}  // namespace orvale::keyboard
