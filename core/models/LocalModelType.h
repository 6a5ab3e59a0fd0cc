#pragma once
// The kinds of on-device and self-hosted engines, and the set-up state of an engine.

#include "core/models/AIProvider.h"
#include "platform/RawEnum.h"

#include <set>
#include <string_view>

namespace orvale {

enum class LocalModelType { whisperKit, appleIntelligence, appleTranslation, ollama, lmStudio };
ORVALE_RAW_ENUM(LocalModelType, {LocalModelType::whisperKit, "whisperkit"},
                {LocalModelType::appleIntelligence, "apple_intelligence"},
                {LocalModelType::appleTranslation, "apple_translation"}, {LocalModelType::ollama, "ollama"},
                {LocalModelType::lmStudio, "lm_studio"})

std::string_view displayName(LocalModelType t);
std::string_view icon(LocalModelType t);
std::string_view description(LocalModelType t);
// Runs on this device (the self-hosted servers do not).
bool isOnDevice(LocalModelType t);
// Never contains formatting.
std::set<ProviderUsageCategory> supportedCategories(LocalModelType t);

enum class LocalModelStatus { notConfigured, downloading, ready, notAvailable, error };
ORVALE_RAW_ENUM(LocalModelStatus, {LocalModelStatus::notConfigured, "not_configured"},
                {LocalModelStatus::downloading, "downloading"}, {LocalModelStatus::ready, "ready"},
                {LocalModelStatus::notAvailable, "not_available"}, {LocalModelStatus::error, "error"})

std::string_view displayName(LocalModelStatus s);
std::string_view icon(LocalModelStatus s);

}  // namespace orvale
