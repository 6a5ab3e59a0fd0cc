/*
 * Brings the stored settings of the local engines into line with what the computer has. refresh()
 * first corrects the Whisper, Parakeet and language model entries, then reads the package
 * database's stamp and scans the translation packages only if the stamp changed or the caller
 * forces it. The scan runs as a blocking job off the coroutine and returns an inventory, which is
 * merged into the stored translation settings. Settings are compared before they are written, so
 * an unchanged state causes no write.
 */
#include "app/engines/OnDeviceEngineStatus.h"

#include "app/engines/LocalTranslationManager.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "platform/MainLoop.h"


#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace orvale {

namespace {

// The languages of the system an engine code names (both Arabics share "ar").
std::vector<Language> languagesOfEngineCode(std::string_view code) {
  // Empty when no language of the system matches; a shared code such as "ar" yields more than one.
  std::vector<Language> out;
  for (Language l : platform::allCases<Language>())
    if (platform::codeMatchesLocale(code, LocalTranslationManager::localeIdentifier(l))) out.push_back(l);
  return out;
}

// A mode name from the engine's own list, checked before it becomes part of a path.
bool isPlainModeName(std::string_view mode) {
  // Needed on its own, because all_of is true for an empty range.
  if (mode.empty()) return false;
  // Slashes and dots are refused, so the name stays a single component inside the modes folder.
  // The cast matters because isalnum is undefined for negative char values.
  return std::all_of(mode.begin(), mode.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; });
}

// lstat looks at a link itself, so a symbolic link is not counted as its target. Links,
// directories and files that cannot be read add nothing.
std::int64_t regularFilesBytes(const std::vector<std::filesystem::path>& files) {
  std::int64_t total = 0;
  for (const auto& f : files) {
    struct stat st {};
    if (::lstat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += static_cast<std::int64_t>(st.st_size);
  }
  return total;
}

}  // namespace

OnDeviceEngineStatus::OnDeviceEngineStatus(Dependencies deps) : deps_(std::move(deps)) {}

OnDeviceEngineStatus& OnDeviceEngineStatus::shared() {
  // Declared before the status object, which keeps a pointer to it.
  static DpkgPackageQueries packages;
  static OnDeviceEngineStatus status(Dependencies{&packages, &platform::TranslationEngine::system(),
                                                  &platform::OnDeviceLanguageModel::systemDefault(),
                                                  &WhisperModelInstaller::shared(), "/usr/share/apertium/modes"});
  return status;
}

std::optional<std::string_view> OnDeviceEngineStatus::debianPackage(Language language) {
  // The packages of Debian 12 whose pair joins two of the system's languages.
  switch (language) {
    case Language::english: return "apertium-eng-spa";
    case Language::spanish: return "apertium-eng-spa";
    case Language::french: return "apertium-fr-es";
    case Language::portuguese: return "apertium-es-pt";
    case Language::italian: return "apertium-spa-ita";
    default: return std::nullopt;
  }
}

std::string OnDeviceEngineStatus::installHint(std::string_view package) {
  return "Install the Debian package " + std::string(package);
}

// Without an engine the status is notAvailable. While the installer runs, the stored entry is left
// alone; otherwise a status that no longer holds is reset.
void OnDeviceEngineStatus::updateWhisper(SharedSettings& settings) const {
  if (!deps_.whisper) return;
  WhisperKitSettings config = settings.localModels().whisperKitConfig.get();
  const WhisperKitSettings before = config;
  if (!deps_.whisper->hasEngine()) {
    config.status = LocalModelStatus::notAvailable;
  } else if (!deps_.whisper->isRunning()) {
    // With an error code, a path that cannot be examined counts as no folder instead of throwing.
    std::error_code ec;
    const bool folderGone = config.status == LocalModelStatus::ready &&
                            !std::filesystem::is_directory(deps_.whisper->modelFolder(config.selectedModel), ec);
    // Three stale states lead back to notConfigured: the engine has appeared since, a download is
    // recorded though none is running, or the model of a ready entry is gone. A stored download at
    // 40% with no job behind it thus restarts from 0.
    if (config.status == LocalModelStatus::notAvailable || config.status == LocalModelStatus::downloading || folderGone) {
      config.status = LocalModelStatus::notConfigured;
      config.downloadProgress = 0;
      config.downloadedBytes = 0;
    }
  }
  if (config != before) settings.localModels().whisperKitConfig = config;
}

// Follows the rules of updateWhisper(), but the model here is one file, so a directory at its path
// counts as gone.
void OnDeviceEngineStatus::updateParakeet(SharedSettings& settings) const {
  if (!deps_.whisper) return;
  ParakeetMLXSettings config = settings.localModels().parakeetMLXConfig.get();
  const ParakeetMLXSettings before = config;
  if (!deps_.whisper->hasParakeetEngine()) {
    config.status = LocalModelStatus::notAvailable;
  } else if (!deps_.whisper->isParakeetRunning()) {
    std::error_code ec;
    const bool fileGone = config.status == LocalModelStatus::ready && !std::filesystem::is_regular_file(deps_.whisper->parakeetModelFile(), ec);
    if (config.status == LocalModelStatus::notAvailable || config.status == LocalModelStatus::downloading || fileGone) {
      config.status = LocalModelStatus::notConfigured;
      config.downloadProgress = 0;
      config.downloadedBytes = 0;
    }
  }
  if (config != before) settings.localModels().parakeetMLXConfig = config;
}

void OnDeviceEngineStatus::updateLanguageModel(SharedSettings& settings) const {
  if (!deps_.languageModel) return;
  AppleIntelligenceConfig config = settings.localModels().appleIntelligenceConfig.get();
  const AppleIntelligenceConfig before = config;
  // Every answer other than available is stored as false, with the one fixed reason.
  config.isAvailable = deps_.languageModel->availability() == platform::LanguageModelAvailability::available;
  if (config.isAvailable) config.unavailableReason = std::nullopt;
  else config.unavailableReason = std::string(kNoLanguageModelReason);
  if (config != before) settings.localModels().appleIntelligenceConfig = config;
}

// Runs on a worker, so it reads the dependencies and returns a value without touching settings or
// published state. With no engine package it stops early with an empty inventory.
OnDeviceEngineStatus::TranslationInventory OnDeviceEngineStatus::scanTranslation() const {
  TranslationInventory inventory;
  if (!deps_.packages || !deps_.translation) return inventory;
  auto& packages = *deps_.packages;
  inventory.engineInstalled = packages.isInstalled(std::string(kEnginePackage));
  if (!inventory.engineInstalled) return inventory;

  std::map<std::string, bool> installed;  // asked once per pass
  auto isInstalled = [&](const std::string& package) {
    auto it = installed.find(package);
    if (it == installed.end()) it = installed.emplace(package, packages.isInstalled(package)).first;
    return it->second;
  };
  // Each package that serves a pair of two of the system's languages, with those languages.
  std::map<std::string, std::set<Language>> served;
  for (const auto& pair : deps_.translation->installedPairs()) {
    if (!isPlainModeName(pair.mode)) continue;
    const auto sources = languagesOfEngineCode(pair.source), targets = languagesOfEngineCode(pair.target);
    if (sources.empty() || targets.empty()) continue;
    std::set<Language> joined(sources.begin(), sources.end());
    joined.insert(targets.begin(), targets.end());
    // A pair counts only if its two codes cover at least two different languages of the system.
    if (joined.size() < 2) continue;
    // The package that ships the mode file is credited with the pair. The first installed owner
    // takes it, so no mode is counted for two packages.
    for (const auto& owner : packages.owners(deps_.modesFolder / (pair.mode + ".mode"))) {
      if (!isInstalled(owner)) continue;
      served[owner].insert(joined.begin(), joined.end());
      break;
    }
  }
  std::map<Language, std::int64_t> sizes;
  for (const auto& [package, languages] : served) {
    // The package's files split evenly between its languages; the first takes the remainder.
    const std::int64_t bytes = regularFilesBytes(packages.files(package));
    const auto n = static_cast<std::int64_t>(languages.size());
    bool first = true;
    for (Language l : languages) {
      // 1001 bytes over two languages give 501 and 500, so the shares add up to the package's
      // size. A language served by several packages collects a share from each. n is at least 2,
      // because only pairs with two languages reach the map.
      sizes[l] += bytes / n + (first ? bytes % n : 0);
      first = false;
    }
  }
  for (Language l : platform::allCases<Language>())
    if (auto it = sizes.find(l); it != sizes.end()) inventory.languages.push_back(DownloadedTranslationLanguage{l, it->second, true});
  return inventory;
}

// Keeps the stored order of languages and takes the details from the inventory. Stored French,
// German against a scan of English, French gives French, English: German is dropped and English is
// appended.
AppleTranslationConfig OnDeviceEngineStatus::merged(const AppleTranslationConfig& stored, const TranslationInventory& inventory) {
  AppleTranslationConfig out = stored;
  out.isAvailable = inventory.engineInstalled;
  out.downloadedLanguages.clear();
  std::set<Language> placed;
  for (const auto& entry : stored.downloadedLanguages) {
    auto it = std::find_if(inventory.languages.begin(), inventory.languages.end(),
                           [&](const DownloadedTranslationLanguage& l) { return l.language == entry.language; });
    // Skips languages that are no longer installed and repeated entries in the stored list.
    if (it == inventory.languages.end() || placed.contains(entry.language)) continue;
    out.downloadedLanguages.push_back(*it);
    placed.insert(entry.language);
  }
  for (const auto& l : inventory.languages)
    if (!placed.contains(l.language)) out.downloadedLanguages.push_back(l);
  return out;
}

void OnDeviceEngineStatus::updateTranslation(SharedSettings& settings, const TranslationInventory& inventory) {
  const AppleTranslationConfig stored = settings.localModels().appleTranslationConfig.get();
  AppleTranslationConfig next = merged(stored, inventory);
  if (next != stored) settings.localModels().appleTranslationConfig = next;
  std::optional<std::string> reason;
  if (!inventory.engineInstalled) reason = installHint(kEnginePackage);
  // With the engine installed, reason is empty and an earlier hint is cleared.
  if (translationReason.get() != reason) translationReason = reason;
}

// The settings are held by reference across the waits, so they must live until the coroutine ends.
boost::asio::awaitable<void> OnDeviceEngineStatus::refresh(SharedSettings& settings, bool force) {
  updateWhisper(settings);
  updateParakeet(settings);
  updateLanguageModel(settings);
  if (!deps_.packages) co_return;
  auto stampJob = [packages = deps_.packages] { return packages->databaseStamp(); };
  const auto stamp = co_await platform::runBlocking(std::move(stampJob));
  // A stamp that could not be read never skips the scan.
  if (!force && stamp && stamp == lastStamp_) co_return;
  isChecking = true;
  auto scanJob = [this] { return scanTranslation(); };
  TranslationInventory inventory;
  try {
    inventory = co_await platform::runBlocking(std::move(scanJob));
  } catch (...) {
    // The flag is cleared before the error goes on. lastStamp_ keeps its old value, so the failed
    // scan does not count as done.
    isChecking = false;
    throw;
  }
  // This stamp was read before the scan. If packages change during the scan, the database's newer
  // stamp differs from it and the next refresh scans again.
  lastStamp_ = stamp;
  updateTranslation(settings, inventory);
  isChecking = false;
}

}  // namespace orvale
