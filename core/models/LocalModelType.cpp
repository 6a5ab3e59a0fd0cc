/*
 * Maps engine kinds and set-up states to the texts, icon names and task sets that describe them.
 * These are pure lookups with no state, and the text results are views of constants, so callers
 * may keep them. The switches name each enumerator and have no default branch, which lets the
 * compiler warn when a new one is left out. A value outside the enumeration falls through to an
 * empty result.
 */
#include "core/models/LocalModelType.h"

namespace orvale {

std::string_view displayName(LocalModelType t) {
  switch (t) {
    // The on-device engines take their names from shared constants, so the Whisper entry reads the
    // same here as in the provider list. The two servers have literal names.
    case LocalModelType::whisperKit: return kOnDeviceWhisperName;
    case LocalModelType::appleIntelligence: return kOnDeviceLanguageModelName;
    case LocalModelType::appleTranslation: return kOnDeviceTranslationName;
    case LocalModelType::ollama: return "Ollama";
    case LocalModelType::lmStudio: return "LM Studio";
  }
  return {};
}

std::string_view icon(LocalModelType t) {
  switch (t) {
    case LocalModelType::whisperKit: return "mic.fill";
    case LocalModelType::appleIntelligence: return "brain.head.profile";
    case LocalModelType::appleTranslation: return "globe";
    case LocalModelType::ollama: return "desktopcomputer";
    case LocalModelType::lmStudio: return "display";
  }
  return {};
}

std::string_view description(LocalModelType t) {
  switch (t) {
    case LocalModelType::whisperKit: return "On-device speech recognition";
    case LocalModelType::appleIntelligence: return "On-device text processing; not available on this computer";
    case LocalModelType::appleTranslation: return "Runs on this computer with Apertium";
    case LocalModelType::ollama: return "Self-hosted open-source LLMs";
    case LocalModelType::lmStudio: return "Local AI server with GUI";
  }
  return {};
}

// Defined by exclusion: a new kind counts as on-device until it is named here, so a new
// self-hosted server must be added to this line.
bool isOnDevice(LocalModelType t) { return t != LocalModelType::ollama && t != LocalModelType::lmStudio; }

std::set<ProviderUsageCategory> supportedCategories(LocalModelType t) {
  using C = ProviderUsageCategory;
  switch (t) {
    case LocalModelType::whisperKit: return {C::transcription};
    case LocalModelType::appleIntelligence: return {C::powerMode};
    case LocalModelType::appleTranslation: return {C::translation};
    // Both servers share one answer because the tasks depend on the model they host; each
    // on-device engine serves a single task.
    case LocalModelType::ollama:
    case LocalModelType::lmStudio: return {C::transcription, C::translation, C::powerMode};
  }
  // The fallback is an empty set, which reads as an engine that supports no task.
  return {};
}

std::string_view displayName(LocalModelStatus s) {
  switch (s) {
    case LocalModelStatus::notConfigured: return "Not Set Up";
    case LocalModelStatus::downloading: return "Downloading";
    case LocalModelStatus::ready: return "Ready";
    case LocalModelStatus::notAvailable: return "Not Available";
    case LocalModelStatus::error: return "Error";
  }
  return {};
}

// Kept apart from the icons of the engine kinds by overload: the argument type alone decides which
// table answers.
std::string_view icon(LocalModelStatus s) {
  switch (s) {
    case LocalModelStatus::notConfigured: return "circle.dashed";
    case LocalModelStatus::downloading: return "arrow.down.circle";
    case LocalModelStatus::ready: return "checkmark.circle.fill";
    case LocalModelStatus::notAvailable: return "xmark.circle";
    case LocalModelStatus::error: return "exclamationmark.triangle";
  }
  return {};
}

}  // namespace orvale
