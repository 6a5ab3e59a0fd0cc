// The load of the on-device engines' configurations and of the provider defaults, and the
// store's two settings contracts.

#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsInternal.h"

namespace orvale {

using namespace settings_detail;
namespace K = Constants::Keys;

// Each of these loads leaves its setting at the value it already had when nothing is stored under
// the key or the stored data does not decode; in the second case the original bytes are first
// handed to setAside. A decoded record is assigned under a write guard carrying its key and the
// value read.
void SharedSettings::loadWhisperKitConfig() { loadRecordInto(localModels_->whisperKitConfig, keyString(K::whisperKitConfig)); }
void SharedSettings::loadParakeetMLXConfig() { loadRecordInto(localModels_->parakeetMLXConfig, keyString(K::parakeetMLXConfig)); }
void SharedSettings::loadAppleIntelligenceConfig() { loadRecordInto(localModels_->appleIntelligenceConfig, keyString(K::appleIntelligenceConfig)); }
void SharedSettings::loadAppleTranslationConfig() { loadRecordInto(localModels_->appleTranslationConfig, keyString(K::appleTranslationConfig)); }
void SharedSettings::loadProviderDefaults() { loadRecordInto(providers_->providerDefaults, keyString(K::providerDefaults)); }

// Built on the first call and kept by the store, so later calls return the same object; the
// reference must not outlive the store.
ContextProviderManager& SharedSettings::contextProviderManager() {
  if (!contextProviderAdapter_) contextProviderAdapter_ = std::make_unique<ContextProviderAdapter>(*this);
  return *contextProviderAdapter_;
}

LocalModelSettingsProvider& SharedSettings::localModelSettings() {
  // Constructing the adapter subscribes it to the store's objectDidChange, so it forwards only
  // changes made after this first call, and keeping one instance keeps one subscription.
  if (!localModelSettingsAdapter_) localModelSettingsAdapter_ = std::make_unique<LocalModelSettingsAdapter>(*this);
  return *localModelSettingsAdapter_;
}

}  // namespace orvale
