#pragma once
// User-defined webhooks that Power Modes use as context sources, output destinations and
// automation triggers. The credential lives in the keychain only: every JSON copy of a
// webhook is written without it.

#include "core/models/WebhookError.h"
#include "platform/text/Dates.h"
#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvale {

enum class WebhookType { contextSource, outputDestination, automationTrigger };
ORVALE_RAW_ENUM(WebhookType, {WebhookType::contextSource, "context"}, {WebhookType::outputDestination, "output"},
                {WebhookType::automationTrigger, "trigger"})
std::string_view displayName(WebhookType type);
std::string_view description(WebhookType type);

enum class WebhookAuthType { none, bearerToken, apiKeyHeader, basicAuth };
ORVALE_RAW_ENUM(WebhookAuthType, {WebhookAuthType::none, "none"}, {WebhookAuthType::bearerToken, "bearer"},
                {WebhookAuthType::apiKeyHeader, "api_key"}, {WebhookAuthType::basicAuth, "basic"})
std::string_view displayName(WebhookAuthType type);

// The service an endpoint belongs to, for display.
enum class WebhookTemplate { slack, notion, todoist, make, zapier, custom };
ORVALE_RAW_ENUM(WebhookTemplate, {WebhookTemplate::slack, "slack"}, {WebhookTemplate::notion, "notion"},
                {WebhookTemplate::todoist, "todoist"}, {WebhookTemplate::make, "make"},
                {WebhookTemplate::zapier, "zapier"}, {WebhookTemplate::custom, "custom"})
std::string_view displayName(WebhookTemplate t);
// Symbol name.
std::string_view icon(WebhookTemplate t);

struct Webhook {
  platform::UUID id;
  std::string name;
  WebhookType type = WebhookType::outputDestination;
  WebhookTemplate template_ = WebhookTemplate::custom;  // "template"; the word is reserved in C++
  std::string url;  // absolute URL text
  bool isEnabled = true;
  WebhookAuthType authType = WebhookAuthType::none;
  std::optional<std::string> authToken;  // in memory only; never written to JSON
  std::optional<std::string> authHeader;  // header name for an API key; absent means "X-API-Key"
  bool includeInput = true;
  bool includeOutput = true;
  bool includeModeName = true;
  bool includeContext = true;
  bool includeTimestamp = true;
  std::optional<platform::Date> lastTriggered;
  std::optional<std::string> lastStatus;
  platform::Date createdAt;
  platform::Date updatedAt;

  bool operator==(const Webhook&) const = default;

  // The header the request carries for this webhook's authentication; none without a
  // token or for `none`.
  std::optional<std::pair<std::string, std::string>> authenticationHeader() const;

  // Why this webhook cannot be stored: a copy that fromJSON would refuse must never be
  // written. None when it can.
  std::optional<WebhookError> validationError() const;

  // The keychain account that holds this webhook's credential.
  static std::string keychainAccount(const platform::UUID& webhookId);

  // Four examples, built on every call with fresh identifiers and times relative to `now`.
  static std::vector<Webhook> samples(platform::Date now);
  static std::vector<Webhook> samples();

  // The stored form: every field except `authToken`. A copy written before credentials moved
  // to the keychain may still carry "authToken"; it is read like any other field.
  platform::json::Json toJSON() const;
  static Webhook fromJSON(const platform::json::Json& j);
};

// The fetched text of one context-source webhook, as the Power Mode prompt receives it.
struct WebhookContextInfo {
  std::string webhookName;
  std::string content;
  bool operator==(const WebhookContextInfo&) const = default;
};

}  // namespace orvale
