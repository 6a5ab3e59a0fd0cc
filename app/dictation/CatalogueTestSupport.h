#pragma once
// A provider catalogue for the dictation tests: a manager over a private home with no
// shipped copy, whose catalogue a test sets from a JSON document.

#include "app/catalogue/RemoteConfigManager.h"
#include "platform/store/UserDefaults.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/TempHome.h"

#include <memory>
#include <string>

namespace orvale::testing {

struct CatalogueHome {
  TempHome home;
  platform::UserDefaults standard{home.path() / "app.sqlite"};
  platform::UserDefaults group{home.path() / "group.sqlite"};
  platform::ManualClock clock;
  std::unique_ptr<RemoteConfigManager> manager = [this] {
    platform::ensurePrivateDirectory(home.path() / "resources");
    return std::make_unique<RemoteConfigManager>(standard, group, platform::Bundle(home.path() / "resources"), clock);
  }();

  // `providers`: the JSON object of the catalogue's providers.
  void load(const std::string& providers, const std::string& version = "v1") {
    manager->config = RemoteProviderConfig::fromJSON(platform::json::parseJSON(
        R"({"version":")" + version + R"(","lastUpdated":"2026-11-01T00:00:00Z","schemaVersion":1,"providers":)" +
        providers + "}"));
  }
};

}  // namespace orvale::testing
