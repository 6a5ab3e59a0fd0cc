#pragma once
// Here the Whisper settings (WhisperKitSettings) drive whisper.cpp, the Parakeet ones
// (ParakeetMLXSettings) run on ggml, offline translation (AppleTranslationConfig) is Apertium,
// and the platform language model (AppleIntelligenceConfig) has no on-device model behind it.
// The settings records of the on-device engines, each kept as one JSON document in the
// app-group defaults: the Whisper engine, the Parakeet engine, the platform language model and
// offline translation with its downloaded languages.

#include "core/models/Language.h"
#include "core/models/LocalModelType.h"
#include "core/models/WhisperModel.h"
#include "platform/text/Dates.h"
#include "platform/RawEnum.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

// The output format asked of the Parakeet tool.
enum class ParakeetOutputFormat { text, json };
ORVALE_RAW_ENUM(ParakeetOutputFormat, {ParakeetOutputFormat::text, "txt"}, {ParakeetOutputFormat::json, "json"})

std::string_view displayName(ParakeetOutputFormat f);

struct WhisperKitSettings {
  // The set-up view's recommended model, so that the hub and the set-up view start on one model.
  WhisperModel selectedModel = WhisperModel::largeV3Turbo;
  LocalModelStatus status = LocalModelStatus::notConfigured;
  double downloadProgress = 0;  // fraction 0 to 1
  std::int64_t downloadedBytes = 0;
  std::optional<platform::Date> lastDownloadDate;
  bool isEnabled = false;  // on-device transcription replaces the cloud provider

  bool operator==(const WhisperKitSettings&) const = default;
  static WhisperKitSettings defaultValue() { return {}; }

  platform::json::Json toJSON() const;
  static WhisperKitSettings fromJSON(const platform::json::Json& j);
};

// A Whisper model being made ready, as far as it has come. It is not stored: while it runs,
// the record above keeps the model that is ready, which stays in use until this one is.
struct WhisperModelDownload {
  WhisperModel model = WhisperModel::largeV3Turbo;
  double progress = 0;  // fraction 0 to 1
  std::int64_t downloadedBytes = 0;
  bool operator==(const WhisperModelDownload&) const = default;
};

struct ParakeetMLXSettings {
  bool isEnabled = false;
  LocalModelStatus status = LocalModelStatus::notConfigured;
  std::string modelId = "mlx-community/parakeet-tdt-0.6b-v3";
  ParakeetOutputFormat outputFormat = ParakeetOutputFormat::text;
  std::optional<std::string> errorMessage;
  // The model's download, as for the Whisper engine; a record without them reads as none.
  double downloadProgress = 0;  // fraction 0 to 1
  std::int64_t downloadedBytes = 0;

  bool operator==(const ParakeetMLXSettings&) const = default;
  static ParakeetMLXSettings defaultValue() { return {}; }
  static ParakeetMLXSettings notAvailable() {
    ParakeetMLXSettings s;
    s.status = LocalModelStatus::notAvailable;
    return s;
  }

  platform::json::Json toJSON() const;
  static ParakeetMLXSettings fromJSON(const platform::json::Json& j);
};

struct AppleIntelligenceConfig {
  bool isEnabled = false;
  bool isAvailable = false;
  std::optional<std::string> unavailableReason;  // the platform's reason when it cannot be used

  bool operator==(const AppleIntelligenceConfig&) const = default;
  static AppleIntelligenceConfig defaultValue() { return {}; }

  platform::json::Json toJSON() const;
  static AppleIntelligenceConfig fromJSON(const platform::json::Json& j);
};

// One language available to offline translation; identified by its language.
struct DownloadedTranslationLanguage {
  Language language = Language::english;
  std::int64_t sizeBytes = 0;
  bool isSystem = false;  // came with the system; the user cannot remove it

  bool operator==(const DownloadedTranslationLanguage&) const = default;
  std::string id() const { return std::string(platform::rawValue(language)); }
  std::string sizeFormatted() const;  // "%.0f MB"

  platform::json::Json toJSON() const;
  static DownloadedTranslationLanguage fromJSON(const platform::json::Json& j);
};

struct AppleTranslationConfig {
  bool isAvailable = true;
  std::vector<DownloadedTranslationLanguage> downloadedLanguages;

  bool operator==(const AppleTranslationConfig&) const = default;
  static AppleTranslationConfig defaultValue() { return {}; }

  platform::json::Json toJSON() const;
  static AppleTranslationConfig fromJSON(const platform::json::Json& j);
};

}  // namespace orvale
