#pragma once
// Keeps the on-device engine records of the settings store true to what this machine has
// installed: the Whisper and Parakeet models' status (none without an engine; a run cut short
// or a model whose file is gone goes back to not configured), the on-device language model's
// availability and reason, and the offline-translation languages the installed Apertium
// packages serve. A value is written only when it differs from the stored one.
//
// The package questions run on the shared pool; a pass skips them while the package
// database is unchanged since the last one.

#include "app/engines/PackageQueries.h"
#include "app/engines/WhisperModelInstaller.h"
#include "core/models/Language.h"
#include "core/models/LocalModelSettings.h"
#include "platform/text/OnDeviceLanguageModel.h"
#include "platform/Published.h"
#include "platform/text/TranslationEngine.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

class SharedSettings;

class OnDeviceEngineStatus : public platform::ObservableObject {
public:
  static constexpr std::string_view kEnginePackage = "apertium";
  static constexpr std::string_view kNoLanguageModelReason = "No on-device language model is installed";

  struct Dependencies {
    PackageQueries* packages = nullptr;
    platform::TranslationEngine* translation = nullptr;
    platform::OnDeviceLanguageModel* languageModel = nullptr;
    WhisperModelInstaller* whisper = nullptr;
    std::filesystem::path modesFolder = "/usr/share/apertium/modes";  // where a pair's mode file lives
  };

  // What the installed packages give offline translation.
  struct TranslationInventory {
    bool engineInstalled = false;
    std::vector<DownloadedTranslationLanguage> languages;  // isSystem, in Language order
    bool operator==(const TranslationInventory&) const = default;
  };

  explicit OnDeviceEngineStatus(Dependencies deps);
  // The app's: dpkg, the system's Apertium, the system's language model, the app's installer.
  static OnDeviceEngineStatus& shared();

  // True while a pass asks the package database.
  platform::Published<bool> isChecking{this, false};
  // Why offline translation cannot be used, or nothing.
  platform::Published<std::optional<std::string>> translationReason{this, std::nullopt};

  // One pass over the records; `force` asks the packages even when the database is
  // unchanged. Resumes on the caller's executor, where it writes.
  boost::asio::awaitable<void> refresh(SharedSettings& settings, bool force = false);

  // The passes' parts, each writing only what differs.
  void updateWhisper(SharedSettings& settings) const;
  void updateParakeet(SharedSettings& settings) const;
  void updateLanguageModel(SharedSettings& settings) const;
  void updateTranslation(SharedSettings& settings, const TranslationInventory& inventory);

  // Blocking: asks the package database and the engine.
  TranslationInventory scanTranslation() const;
  // The stored record brought in line: stored entries that are still served keep their
  // place (with the size found now), new ones are appended, the rest are dropped.
  static AppleTranslationConfig merged(const AppleTranslationConfig& stored, const TranslationInventory& inventory);

  // The Debian package that brings a language to offline translation here, or nothing when
  // none joins it to another language the system knows.
  static std::optional<std::string_view> debianPackage(Language language);
  // "Install the Debian package apertium" and the like.
  static std::string installHint(std::string_view package);

private:
  Dependencies deps_;
  std::optional<std::int64_t> lastStamp_;
};

}  // namespace orvale
