/*
 * Turns a return app into JSON and back, and fills in its URL scheme: a scheme the app already
 * carries wins, otherwise the built-in table is asked by bundle identifier, and an app unknown to
 * both stays without one.
 */
#include "app/tethra/TethraApp.h"

#include "app/tethra/TethraAppSchemes.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

namespace json = platform::json;

json::Json TethraApp::toJSON() const {
  return json::ObjectWriter().set("bundleId", bundleId).set("name", name).set("urlScheme", urlScheme).set("iconName", iconName).take();
}

TethraApp TethraApp::forApp(std::string bundleId, std::string name, std::optional<std::string> urlScheme) {
  TethraApp app{std::move(bundleId), std::move(name), std::move(urlScheme), std::nullopt};
  app.urlScheme = app.resolvedURLScheme();
  return app;
}

std::optional<std::string> TethraApp::resolvedURLScheme() const {
  if (urlScheme) return urlScheme;
  const auto& table = builtInTethraURLSchemes();
  if (auto it = table.find(bundleId); it != table.end()) return it->second;
  return std::nullopt;
}

TethraApp TethraApp::fromJSON(const json::Json& j) {
  json::ObjectReader r(j);
  return TethraApp{r.required<std::string>("bundleId"), r.required<std::string>("name"), r.optional<std::string>("urlScheme"),
                   r.optional<std::string>("iconName")};
}

}  // namespace orvale
