#pragma once
// What the onboarding pages reach outside themselves: the defaults they read, the microphone
// permission, the key checks, and the pages they open. The app's are made by
// `systemOnboardingServices`; tests give their own.

#include "app/providers/APIKeyChecker.h"

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <string>

namespace orvale {

namespace platform {
class AudioSession;
class UserDefaults;
}  // namespace platform

struct OnboardingServices {
  // The standard defaults (the system's keyboard list "AppleKeyboards").
  std::function<std::shared_ptr<platform::UserDefaults>()> standardDefaults;
  // The app group's suite; none when it cannot be opened.
  std::function<std::shared_ptr<platform::UserDefaults>()> appGroupDefaults;
  std::shared_ptr<platform::AudioSession> audio;  // the record permission
  std::shared_ptr<const APIKeyChecker> keyChecker;  // APIKeyChecker::shared() when none
  // Shows an https page in the desktop's browser (not awaited).
  std::function<void(const std::string& url)> openWebPage;
  // Shows the keyboard's own page (where it is loaded and Full Access is switched on); false
  // when no keyboard runs to show it.
  std::function<bool()> openKeyboardPage;
  // Opens the desktop's sound settings, where the microphone is allowed.
  std::function<void()> openMicrophoneSettings;
  // Whether the app's assets hold an image of that name.
  std::function<bool(const std::string& asset)> hasAsset;

  const APIKeyChecker& keyChecks() const { return keyChecker ? *keyChecker : APIKeyChecker::shared(); }
};

// The app's own: the process's defaults and audio session; the process's key checks (its URL
// session, the providers' hosts or the local stand-ins ORVALE_PROVIDER_URLS names); the key pages through the desktop's
// browser; the keyboard's page when it runs; the desktop's sound settings.
std::shared_ptr<OnboardingServices> systemOnboardingServices(boost::asio::any_io_executor executor);

}  // namespace orvale
