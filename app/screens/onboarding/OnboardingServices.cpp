/*
 * Fills the table of callbacks through which the onboarding pages reach the system. The callbacks
 * do their work when called, not here, and a store or container that cannot be opened comes back
 * as null or false instead of an exception. The web and keyboard pages share one lazily made
 * opener.
 */
#include "app/screens/onboarding/OnboardingServices.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/onboarding/KeyboardPageLink.h"
#include "app/tethra/TethraAppSchemes.h"
#include "core/Constants.h"
#include "core/ui/ProviderIcon.h"
#include "platform/desktop/BroadcastPicker.h"
#include "platform/store/Containers.h"
#include "platform/store/UserDefaults.h"
#include "platform/audio/AudioSession.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale {

std::shared_ptr<OnboardingServices> systemOnboardingServices(boost::asio::any_io_executor executor) {
  auto s = std::make_shared<OnboardingServices>();
  s->standardDefaults = [] {
    // The empty deleter is needed because standard() hands out a reference to an object this
    // pointer does not own.
    return std::shared_ptr<platform::UserDefaults>(&platform::UserDefaults::standard(), [](platform::UserDefaults*) {});
  };
  s->appGroupDefaults = []() -> std::shared_ptr<platform::UserDefaults> {
    try {
      return std::make_shared<platform::UserDefaults>(
          platform::UserDefaults::suite(platform::ContainerPaths::shared(), Constants::appGroupIdentifier));
    } catch (const std::exception&) {
      // Null is an accepted answer: checkKeyboardStatus then goes by the system list alone.
      return nullptr;
    }
  };
  s->audio = platform::AudioSession::shared();
  // The app's opener, made when a page is first opened (the settings store is loaded by then).
  auto opener = [executor, made = std::make_shared<std::shared_ptr<platform::URLOpener>>()] {
    // The outer pointer is shared by all copies of this lambda, so the opener made by whichever
    // callback runs first serves the others too.
    if (!*made) *made = returnAppURLOpener(SharedSettings::shared(), executor);
    return *made;
  };
  s->openWebPage = [opener, executor](const std::string& url) {
    // Returns at once; with detached, nobody learns how the opening ended.
    boost::asio::co_spawn(executor, opener()->openWebPage(url), boost::asio::detached);
  };
  s->openKeyboardPage = [opener] {
    std::filesystem::path container;
    try {
      container = platform::ContainerPaths::shared().appGroupContainer(Constants::appGroupIdentifier);
    } catch (const std::exception&) {
      // Without a container there is no address to read, so the caller gets the same answer as
      // when no keyboard runs.
      return false;
    }
    // Only a keyboard that runs now answers; an address left behind opens nothing.
    auto address = KeyboardPageLink(container).readAnswering();
    if (!address) return false;
    opener()->openAppPage(*address);
    return true;
  };
  s->openMicrophoneSettings = [] {
    platform::BroadcastPicker::Options o;
    o.entries = {"gnome-sound-panel.desktop", "pavucontrol.desktop"};
    platform::BroadcastPicker(std::move(o)).launch();
  };
  s->hasAsset = [](const std::string& name) { return assetImageExists(name); };
  // keyChecker stays null, so keyChecks() falls back to the shared checker.
  return s;
}

}  // namespace orvale
