#pragma once
// The small records through which the keyboard reads the app's lists in the app group. Each
// decodes only the keys the keyboard needs and ignores the rest, so new keys on the app side
// never break the keyboard; one unreadable element makes its whole list unreadable.

#include "keyboard/KeyboardCustomTemplate.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <optional>
#include <string>
#include <vector>

namespace orvale::keyboard {

// One entry of "contexts".
struct FullContext {
  platform::UUID id;
  std::string name;
  std::string icon;
  std::optional<bool> isPreset;
  std::optional<bool> enterSendsMessage;
  std::optional<bool> enterRunsContext;
  std::optional<bool> aiAutocorrectEnabled;

  bool operator==(const FullContext&) const = default;
  platform::json::Json toJSON() const;
  static FullContext fromJSON(const platform::json::Json& j);
};

// One entry of "configuredAIProviders". `apiKey` is the app's marker ("configured" or empty),
// never a key.
struct SimpleAIProviderConfig {
  std::string provider;
  std::string apiKey;
  std::optional<std::string> transcriptionModel;
  std::vector<std::string> usageCategories;

  bool operator==(const SimpleAIProviderConfig&) const = default;
  // The marker says the app holds a key, or the provider is an on-device engine that needs none.
  bool isUsable() const;
  platform::json::Json toJSON() const;
  static SimpleAIProviderConfig fromJSON(const platform::json::Json& j);
};

// One entry of "customTemplates": the same keys as the keyboard's own template record.
using SimpleCustomTemplate = KeyboardCustomTemplate;

// One entry of "pendingAudioQueue"; only the count of entries is used.
struct SimplePendingAudio {
  platform::UUID id;

  bool operator==(const SimplePendingAudio&) const = default;
  platform::json::Json toJSON() const;
  static SimplePendingAudio fromJSON(const platform::json::Json& j);
};

}  // namespace orvale::keyboard
