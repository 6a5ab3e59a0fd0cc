#pragma once
// The settings and readiness of the on-device engines and the storage they use, for the
// shared engine cards of the settings screens. Conformers announce every change through
// objectDidChange().

#include "core/models/LocalModelSettings.h"
#include "core/models/LocalProviderConfig.h"
#include "platform/Published.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace orvale {

class LocalModelSettingsProvider : public platform::ObservableObject {
public:
  ~LocalModelSettingsProvider() override = default;

  virtual WhisperKitSettings whisperKitConfig() const = 0;
  virtual void setWhisperKitConfig(WhisperKitSettings value) = 0;
  virtual AppleIntelligenceConfig appleIntelligenceConfig() const = 0;
  virtual void setAppleIntelligenceConfig(AppleIntelligenceConfig value) = 0;
  virtual AppleTranslationConfig appleTranslationConfig() const = 0;
  virtual void setAppleTranslationConfig(AppleTranslationConfig value) = 0;
  virtual ParakeetMLXSettings parakeetConfig() const = 0;
  virtual void setParakeetConfig(ParakeetMLXSettings value) = 0;

  // The self-hosted language-model server, none when no such server is configured.
  virtual std::optional<LocalProviderConfig> localProviderConfig() const = 0;
  virtual bool isWhisperKitReady() const = 0;
  virtual bool isParakeetReady() const = 0;
  virtual bool isAppleIntelligenceReady() const = 0;
  virtual bool hasLocalTranslation() const = 0;
  virtual std::int64_t localModelStorageBytes() const = 0;

  // "< 1 MB", "%.0f MB" below 1000 MiB, else "%.1f GB"; a conformer may give its own text.
  virtual std::string localModelStorageFormatted() const;
  // The same text for any number of bytes.
  static std::string storageText(std::int64_t bytes);

  // In-place changes: read, change, write back once.
  template <class F>
  void modifyWhisperKitConfig(F&& change) {
    auto v = whisperKitConfig();
    std::forward<F>(change)(v);
    setWhisperKitConfig(std::move(v));
  }
  template <class F>
  void modifyAppleIntelligenceConfig(F&& change) {
    auto v = appleIntelligenceConfig();
    std::forward<F>(change)(v);
    setAppleIntelligenceConfig(std::move(v));
  }
  template <class F>
  void modifyAppleTranslationConfig(F&& change) {
    auto v = appleTranslationConfig();
    std::forward<F>(change)(v);
    setAppleTranslationConfig(std::move(v));
  }
  template <class F>
  void modifyParakeetConfig(F&& change) {
    auto v = parakeetConfig();
    std::forward<F>(change)(v);
    setParakeetConfig(std::move(v));
  }
};

}  // namespace orvale
