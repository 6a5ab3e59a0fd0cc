/*
 * Builds the allow-list of bare URL schemes and the opener that decides by it. The list merges the
 * built-in table with the user's saved apps. The opener gets it as a callback rather than a fixed
 * set, so an app saved later counts without a new opener.
 */
#include "app/tethra/TethraAppSchemes.h"

#include "app/persistence/SharedSettings.h"
#include "core/Constants.h"
#include "core/models/WebPages.h"
#include "platform/store/Containers.h"
#include "platform/desktop/URLOpener.h"

namespace orvale {

std::set<std::string> returnAppSchemes(const std::vector<TethraApp>& saved) {
  std::set<std::string> schemes;
  const auto& table = builtInTethraURLSchemes();
  for (const auto& [bundleId, scheme] : table)
    if (auto bare = platform::bareScheme(scheme)) schemes.insert(*bare);
  for (const auto& app : saved) {
    std::optional<std::string> scheme = app.urlScheme;
    // An empty saved scheme counts as missing, so the table can still supply one for the bundle
    // identifier; text that bareScheme rejects adds nothing.
    if (!scheme || scheme->empty())
      if (auto it = table.find(app.bundleId); it != table.end()) scheme = it->second;
    if (scheme)
      if (auto bare = platform::bareScheme(*scheme)) schemes.insert(*bare);
  }
  return schemes;
}

std::shared_ptr<platform::URLOpener> returnAppURLOpener(SharedSettings& settings, boost::asio::any_io_executor executor) {
  // The system's opener decides by its allow-list: the return apps' schemes.
  SharedSettings* store = &settings;
  platform::URLOpener::Options options;
  try {
    options.container = platform::ContainerPaths::shared().appGroupContainer(Constants::appGroupIdentifier);
  } catch (const std::exception&) {
    options.container = platform::ContainerPaths::shared().temporary();
  }
  // Holds a raw pointer to the settings, which must therefore outlive the opener.
  options.allowedSchemes = [store] { return returnAppSchemes(store->tethraApps.get()); };
  options.webPages = WebPages::table();  // the pages the views link to
  return std::make_shared<platform::URLOpener>(std::move(executor), std::move(options));
}

std::function<boost::asio::awaitable<bool>(std::string url)> returnAppOpener(SharedSettings& settings,
                                                                             boost::asio::any_io_executor executor) {
  auto opener = returnAppURLOpener(settings, std::move(executor));
  // The captured shared pointer keeps the opener alive as long as the function or a copy of it.
  return [opener](std::string url) { return opener->open(std::move(url)); };
}

}  // namespace orvale
