/*
 * Keeps one Published record per engine and answers the provider interface from them. The four
 * setters go through the private write(), which counts the call and then stores or drops the
 * value; the readiness getters work out their answer from the records on each call. A test can
 * also assign a record directly, which skips both the counter and ignoreWrites.
 */
#pragma once
// An in-memory settings object for the local-engine card tests: each record is a published
// value, so every write is announced; `ignoreWrites` makes it drop the cards' writes.

#include "core/protocols/LocalModelSettingsProvider.h"

namespace orvale {

class TestLocalModelSettings : public LocalModelSettingsProvider {
public:
  platform::Published<WhisperKitSettings> whisper{this, WhisperKitSettings::defaultValue()};
  platform::Published<AppleIntelligenceConfig> intelligence{this, AppleIntelligenceConfig::defaultValue()};
  platform::Published<AppleTranslationConfig> translation{this, AppleTranslationConfig::defaultValue()};
  platform::Published<ParakeetMLXSettings> parakeet{this, ParakeetMLXSettings::defaultValue()};
  // Starts without a server. There is no setter for it in this class, so a test assigns it
  // directly.
  platform::Published<std::optional<LocalProviderConfig>> server{this, std::nullopt};
  bool ignoreWrites = false;
  // Counts setter calls, including those that ignoreWrites drops, so a test can tell a dropped
  // write from one that was not made.
  int writes = 0;

  WhisperKitSettings whisperKitConfig() const override { return whisper.get(); }
  void setWhisperKitConfig(WhisperKitSettings v) override { write(whisper, std::move(v)); }
  AppleIntelligenceConfig appleIntelligenceConfig() const override { return intelligence.get(); }
  void setAppleIntelligenceConfig(AppleIntelligenceConfig v) override { write(intelligence, std::move(v)); }
  AppleTranslationConfig appleTranslationConfig() const override { return translation.get(); }
  void setAppleTranslationConfig(AppleTranslationConfig v) override { write(translation, std::move(v)); }
  ParakeetMLXSettings parakeetConfig() const override { return parakeet.get(); }
  void setParakeetConfig(ParakeetMLXSettings v) override { write(parakeet, std::move(v)); }
  std::optional<LocalProviderConfig> localProviderConfig() const override { return server.get(); }
  bool isWhisperKitReady() const override { return whisper.get().status == LocalModelStatus::ready; }
  bool isParakeetReady() const override { return parakeet.get().status == LocalModelStatus::ready; }
  bool isAppleIntelligenceReady() const override { return intelligence.get().isAvailable; }
  bool hasLocalTranslation() const override { return !translation.get().downloadedLanguages.empty(); }
  std::int64_t localModelStorageBytes() const override { return 0; }

private:
  template <class T>
  void write(platform::Published<T>& p, T v) {
    ++writes;
    if (ignoreWrites) {
      // Announces a change although the record keeps its old value, so observers read again and
      // find the old setting.
      objectDidChange().emit();
      return;
    }
    p = std::move(v);
  }
};

}  // namespace orvale
