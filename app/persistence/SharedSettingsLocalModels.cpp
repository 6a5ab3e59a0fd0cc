// The on-device engines' configurations, the questions asked about them, and the store's
// two settings contracts.

#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsInternal.h"
#include "platform/speech/SpeechRecognizer.h"
#include "platform/text/Text.h"

namespace orvale {

using namespace settings_detail;
namespace K = Constants::Keys;


void SharedSettings::loadWhisperKitConfig() { loadRecordInto(whisperKitConfig, keyString(K::whisperKitConfig)); }
void SharedSettings::loadParakeetMLXConfig() { loadRecordInto(parakeetMLXConfig, keyString(K::parakeetMLXConfig)); }
void SharedSettings::loadAppleIntelligenceConfig() { loadRecordInto(appleIntelligenceConfig, keyString(K::appleIntelligenceConfig)); }
void SharedSettings::loadAppleTranslationConfig() { loadRecordInto(appleTranslationConfig, keyString(K::appleTranslationConfig)); }
void SharedSettings::loadProviderDefaults() { loadRecordInto(providerDefaults, keyString(K::providerDefaults)); }

void SharedSettings::saveWhisperKitConfig() { store(keyString(K::whisperKitConfig), jsonData(whisperKitConfig.get())); }
void SharedSettings::saveParakeetMLXConfig() { store(keyString(K::parakeetMLXConfig), jsonData(parakeetMLXConfig.get())); }
void SharedSettings::saveAppleIntelligenceConfig() {
  store(keyString(K::appleIntelligenceConfig), jsonData(appleIntelligenceConfig.get()));
}
void SharedSettings::saveAppleTranslationConfig() { store(keyString(K::appleTranslationConfig), jsonData(appleTranslationConfig.get())); }
void SharedSettings::saveProviderDefaults() { store(keyString(K::providerDefaults), jsonData(providerDefaults.get())); }

bool SharedSettings::whisperKitStatus() const {
  return whisperKitConfig->status == LocalModelStatus::ready && whisperKitConfig->isEnabled;
}

bool SharedSettings::isParakeetEnabled() const {
  return parakeetMLXConfig->status == LocalModelStatus::ready && parakeetMLXConfig->isEnabled;
}

bool SharedSettings::isAppleIntelligenceEnabled() const {
  return appleIntelligenceConfig->isAvailable && appleIntelligenceConfig->isEnabled;
}

bool SharedSettings::isAppleTranslationEnabled() const {
  return appleTranslationConfig->isAvailable && !appleTranslationConfig->downloadedLanguages.empty();
}

bool SharedSettings::isLocalFormattingAvailable() const {
  if (isAppleIntelligenceEnabled()) return true;
  auto entry = localProviderEntry();
  return entry && entry->localConfig && !entry->localConfig->baseURL.empty();
}

ConversationContext::LocalProviderAvailability SharedSettings::localProviderAvailability() const {
  ConversationContext::LocalProviderAvailability a;
  a.whisperKitAvailable = whisperKitConfig->status == LocalModelStatus::ready;
  a.appleIntelligenceAvailable = appleIntelligenceConfig->isAvailable;
  a.appleIntelligenceReason = appleIntelligenceConfig->unavailableReason;
  a.appleTranslationAvailable = appleTranslationConfig->isAvailable;
  a.ollamaAvailable = false;
  a.lmStudioAvailable = false;
  return a;
}

std::int64_t SharedSettings::localModelStorageBytes() const {
  // A ready model counts the files it was made ready from, not the catalogue's estimate.
  std::int64_t total = whisperKitConfig->status == LocalModelStatus::ready ? whisperKitConfig->downloadedBytes : 0;
  if (parakeetMLXConfig->status == LocalModelStatus::ready) total += parakeetMLXConfig->downloadedBytes;
  for (const auto& l : appleTranslationConfig->downloadedLanguages)
    if (!l.isSystem) total += l.sizeBytes;
  return total;
}

std::string SharedSettings::localModelStorageFormatted() const {
  const auto b = static_cast<double>(localModelStorageBytes());
  if (b <= 1'048'575.0) return platform::text::formatFixed(b / 1024.0, 0) + " KB";
  if (b >= 1'073'741'824.0) return platform::text::formatFixed(b / 1'073'741'824.0, 1) + " GB";
  return platform::text::formatFixed(b / 1'048'576.0, 1) + " MB";
}

std::vector<AIProvider> SharedSettings::onDeviceTranscriptionProviders() const {
  std::vector<AIProvider> out;
  if (auto model = platform::SpeechRecognizerModel::forLocale("en-US"); model && model->isInstalled()) out.push_back(AIProvider::appleSpeech);
  if (whisperKitConfig->status == LocalModelStatus::ready) out.push_back(AIProvider::whisperKit);
  if (parakeetMLXConfig->status == LocalModelStatus::ready) out.push_back(AIProvider::parakeetMLX);
  return out;
}

ContextProviderManager& SharedSettings::contextProviderManager() {
  if (!contextProviderAdapter_) contextProviderAdapter_ = std::make_unique<ContextProviderAdapter>(*this);
  return *contextProviderAdapter_;
}

LocalModelSettingsProvider& SharedSettings::localModelSettings() {
  if (!localModelSettingsAdapter_) localModelSettingsAdapter_ = std::make_unique<LocalModelSettingsAdapter>(*this);
  return *localModelSettingsAdapter_;
}

}  // namespace orvale
