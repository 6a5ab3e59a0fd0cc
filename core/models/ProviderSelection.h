#pragma once
// Which engine, with which model, serves a task: a cloud provider of the catalogue or an
// on-device or self-hosted engine, plus an optional model identifier.

#include "core/models/AIProvider.h"
#include "core/models/LocalModelType.h"
#include "platform/json/JSONFwd.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvale {

struct ProviderType {
  // cloud(AIProvider) or local(LocalModelType).
  std::variant<AIProvider, LocalModelType> payload;

  static ProviderType cloud(AIProvider p) { return ProviderType{p}; }
  static ProviderType local(LocalModelType t) { return ProviderType{t}; }

  bool operator==(const ProviderType&) const = default;

  std::optional<AIProvider> cloudProvider() const;
  std::optional<LocalModelType> localType() const;
  // Only the `local` case is local: cloud(local), cloud(whisperKit) and cloud(appleSpeech) are not.
  bool isLocal() const { return std::holds_alternative<LocalModelType>(payload); }
  bool isCloud() const { return !isLocal(); }

  std::string_view displayName() const;
  std::string_view shortName() const;  // a local engine's display name
  std::string_view icon() const;
  // Whether the engine can serve the task; never formatting.
  bool supports(ProviderUsageCategory category) const;

  // {"type":"cloud","cloudProvider":"openai"} or {"type":"local","localType":"ollama"}; every
  // "type" other than exactly "cloud" reads as local.
  platform::json::Json toJSON() const;
  static ProviderType fromJSON(const platform::json::Json& j);
};

struct ProviderSelection {
  ProviderType providerType;
  std::optional<std::string> model;  // absent: the engine's own default

  bool operator==(const ProviderSelection&) const = default;

  // The type's name, then one space and the model as stored when there is one.
  std::string displayName() const;
  std::string_view icon() const { return providerType.icon(); }
  bool isLocal() const { return providerType.isLocal(); }
  // A local engine, or one of the recognisers that run in this process (which are stored as
  // providers): nothing of the audio leaves the computer.
  bool runsOnDevice() const;

  platform::json::Json toJSON() const;
  static ProviderSelection fromJSON(const platform::json::Json& j);
};

}  // namespace orvale

template <>
struct std::hash<orvale::ProviderType> {
  std::size_t operator()(const orvale::ProviderType& t) const noexcept;
};

template <>
struct std::hash<orvale::ProviderSelection> {
  std::size_t operator()(const orvale::ProviderSelection& s) const noexcept;
};
