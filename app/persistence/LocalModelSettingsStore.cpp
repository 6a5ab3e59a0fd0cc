// The on-device engines' configurations and the questions asked about them.

#include "app/persistence/LocalModelSettingsStore.h"

#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsInternal.h"
#include "platform/speech/SpeechRecognizer.h"
#include "platform/text/Text.h"

namespace orvale {

using namespace settings_detail;
namespace K = Constants::Keys;

void LocalModelSettingsStore::saveWhisperKitConfig() { s_.store(keyString(K::whisperKitConfig), jsonData(whisperKitConfig.get())); }

void LocalModelSettingsStore::saveParakeetMLXConfig() { s_.store(keyString(K::parakeetMLXConfig), jsonData(parakeetMLXConfig.get())); }

void LocalModelSettingsStore::saveAppleIntelligenceConfig() {
  s_.store(keyString(K::appleIntelligenceConfig), jsonData(appleIntelligenceConfig.get()));
}

void LocalModelSettingsStore::saveAppleTranslationConfig() { s_.store(keyString(K::appleTranslationConfig), jsonData(appleTranslationConfig.get())); }

// Needs both: a model that is ready but switched off gives false, although
// localProviderAvailability still reports it as available.
bool LocalModelSettingsStore::whisperKitStatus() const {
  return whisperKitConfig->status == LocalModelStatus::ready && whisperKitConfig->isEnabled;
}

bool LocalModelSettingsStore::isParakeetEnabled() const {
  return parakeetMLXConfig->status == LocalModelStatus::ready && parakeetMLXConfig->isEnabled;
}

bool LocalModelSettingsStore::isAppleIntelligenceEnabled() const {
  return appleIntelligenceConfig->isAvailable && appleIntelligenceConfig->isEnabled;
}

bool LocalModelSettingsStore::isAppleTranslationEnabled() const {
  // isEnabled is not consulted here. An available translator counts as enabled once at least one
  // language is listed, and a system language is enough.
  return appleTranslationConfig->isAvailable && !appleTranslationConfig->downloadedLanguages.empty();
}

bool LocalModelSettingsStore::isLocalFormattingAvailable() const {
  // The on-device language model settles the question by itself; the self-hosted server is looked
  // at only when that model is unavailable or switched off.
  if (isAppleIntelligenceEnabled()) return true;
  auto entry = s_.providers().localProviderEntry();
  // The order protects the dereferences: the entry must exist before its configuration is read,
  // and the configuration before its address.
  return entry && entry->localConfig && !entry->localConfig->baseURL.empty();
}

ConversationContext::LocalProviderAvailability LocalModelSettingsStore::localProviderAvailability() const {
  ConversationContext::LocalProviderAvailability a;
  // These flags say what could be used, not what is switched on, so isEnabled is left out of them.
  a.whisperKitAvailable = whisperKitConfig->status == LocalModelStatus::ready;
  a.appleIntelligenceAvailable = appleIntelligenceConfig->isAvailable;
  a.appleIntelligenceReason = appleIntelligenceConfig->unavailableReason;
  a.appleTranslationAvailable = appleTranslationConfig->isAvailable;
  // A context that names either server is served by the self-hosted server the user set up.
  const auto server = s_.providers().localProviderEntry();
  // One server answers for both names, so the two flags are always equal, and both are false when
  // there is no entry.
  a.ollamaAvailable = a.lmStudioAvailable = server && server->isLocalProviderConfigured();
  return a;
}

std::int64_t LocalModelSettingsStore::localModelStorageBytes() const {
  // A ready model counts the files it was made ready from, not the catalogue's estimate.
  std::int64_t total = whisperKitConfig->status == LocalModelStatus::ready ? whisperKitConfig->downloadedBytes : 0;
  // A model in any other state adds nothing. With Whisper ready at 600,000,000 bytes, Parakeet not
  // ready, and one downloaded language of 50,000,000 bytes beside a system one, the total is
  // 650,000,000.
  if (parakeetMLXConfig->status == LocalModelStatus::ready) total += parakeetMLXConfig->downloadedBytes;
  for (const auto& l : appleTranslationConfig->downloadedLanguages)
    if (!l.isSystem) total += l.sizeBytes;
  return total;
}

std::string LocalModelSettingsStore::localModelStorageFormatted() const {
  const auto b = static_cast<double>(localModelStorageBytes());
  // Units are powers of 1024. The KB branch takes every whole count below 1,048,576, which is
  // itself the first to be shown in MB; 1,572,864 bytes give "1.5 MB" and 2,684,354,560 give "2.5
  // GB".
  if (b <= 1'048'575.0) return platform::text::formatFixed(b / 1024.0, 0) + " KB";
  if (b >= 1'073'741'824.0) return platform::text::formatFixed(b / 1'073'741'824.0, 1) + " GB";
  return platform::text::formatFixed(b / 1'048'576.0, 1) + " MB";
}

std::vector<AIProvider> LocalModelSettingsStore::onDeviceTranscriptionProviders() const {
  std::vector<AIProvider> out;
  // Only the en-US model is asked about, so a recogniser installed for another language alone is
  // not listed. A locale without a model is passed over.
  if (auto model = platform::SpeechRecognizerModel::forLocale("en-US"); model && model->isInstalled()) out.push_back(AIProvider::appleSpeech);
  // Being ready is enough here; a model that is switched off is still offered.
  if (whisperKitConfig->status == LocalModelStatus::ready) out.push_back(AIProvider::whisperKit);
  if (parakeetMLXConfig->status == LocalModelStatus::ready) out.push_back(AIProvider::parakeetMLX);
  return out;
}

void LocalModelSettingsStore::load() {
  // These are the keys the save methods write, so a key changed in one place must be changed in
  // the other, or the stored configuration is no longer found.
  s_.loadRecordInto(whisperKitConfig, keyString(K::whisperKitConfig));
  s_.loadRecordInto(parakeetMLXConfig, keyString(K::parakeetMLXConfig));
  s_.loadRecordInto(appleIntelligenceConfig, keyString(K::appleIntelligenceConfig));
  s_.loadRecordInto(appleTranslationConfig, keyString(K::appleTranslationConfig));
}

}  // namespace orvale
