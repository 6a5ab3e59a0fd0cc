/*
 * Holds the webhook record's behaviour: labels for its enums, the authentication header for a
 * request, URL validation, samples and JSON conversion. The same URL check guards two entrances:
 * fromJSON throws on a bad address, while validationError reports one in a webhook whose fields
 * were set directly. The token takes its own path, since toJSON leaves it out and
 * authenticationHeader needs it to give a header.
 */
#include "core/models/Webhook.h"

#include "core/models/URLText.h"
#include "platform/Bytes.h"
#include "platform/json/JSONCoding.h"

#include <chrono>

namespace orvale {

using namespace platform::json;

std::string_view displayName(WebhookType type) {
  switch (type) {
    case WebhookType::contextSource: return "Context Source";
    case WebhookType::outputDestination: return "Output Destination";
    case WebhookType::automationTrigger: return "Automation Trigger";
  }
  // Reached just for a value outside the enumerators. With no default case above, the compiler can
  // warn when a new type lacks a label.
  return {};
}

std::string_view description(WebhookType type) {
  switch (type) {
    case WebhookType::contextSource: return "Fetch data before processing";
    case WebhookType::outputDestination: return "Send results after completion";
    case WebhookType::automationTrigger: return "Trigger external automation";
  }
  return {};
}

std::string_view displayName(WebhookAuthType type) {
  switch (type) {
    case WebhookAuthType::none: return "None";
    case WebhookAuthType::bearerToken: return "Bearer Token";
    case WebhookAuthType::apiKeyHeader: return "API Key";
    case WebhookAuthType::basicAuth: return "Basic Auth";
  }
  return {};
}

namespace {
struct TemplateInfo {
  std::string_view displayName, icon;
};
const TemplateInfo& info(WebhookTemplate t) {
  // Indexed by the enumerator's value, so the rows must follow the order in which WebhookTemplate
  // declares its cases, and a new case needs a row at the same position.
  static const TemplateInfo table[] = {
      {"Slack", "bubble.left.fill"}, {"Notion", "doc.text.fill"}, {"Todoist", "checkmark.circle.fill"},
      {"Make", "bolt.fill"},         {"Zapier", "link"},          {"Custom", "gearshape.fill"},
  };
  return table[static_cast<std::size_t>(t)];
}

// An absolute URL text, or a decoding error.
std::string decodeURL(const ObjectReader& r, std::string_view key) {
  auto text = r.required<std::string>(key);
  // The error carries the key and the rejected text. A text that passes is returned unchanged, so
  // the record keeps the URL exactly as written.
  if (!urltext::isAbsoluteURL(text)) throw DecodingError(std::string(key), "not a valid URL: \"" + text + "\"");
  return text;
}
}  // namespace

std::string_view displayName(WebhookTemplate t) { return info(t).displayName; }
std::string_view icon(WebhookTemplate t) { return info(t).icon; }

std::optional<std::pair<std::string, std::string>> Webhook::authenticationHeader() const {
  // Without a token there is no header, whatever authType says; a bearer webhook then looks the
  // same to the caller as one with no authentication.
  if (!authToken) return std::nullopt;
  switch (authType) {
    case WebhookAuthType::none: return std::nullopt;
    case WebhookAuthType::bearerToken: return std::pair<std::string, std::string>{"Authorization", "Bearer " + *authToken};
    // The token is the whole value here, with no prefix. "X-API-Key" stands in when no header name
    // is set; a name that is set but empty is used as it is.
    case WebhookAuthType::apiKeyHeader: return std::pair<std::string, std::string>{authHeader.value_or("X-API-Key"), *authToken};
    case WebhookAuthType::basicAuth:
      // The whole token is encoded, so for HTTP Basic it must already hold name and password
      // joined by a colon: "user:pw" gives "Basic dXNlcjpwdw==".
      return std::pair<std::string, std::string>{"Authorization",
                                                 "Basic " + platform::base64Encode(platform::bytesFromString(*authToken))};
  }
  return std::nullopt;
}

std::optional<WebhookError> Webhook::validationError() const {
  // The URL is the one thing checked; a missing token or header name is not reported.
  if (!urltext::isAbsoluteURL(url)) return WebhookError::invalidURL();
  return std::nullopt;
}

// Built from the id alone, so the account stays the same when the webhook's name, URL or
// authentication type changes.
std::string Webhook::keychainAccount(const platform::UUID& webhookId) { return "orvale.webhook." + webhookId.uuidString(); }

// Taking the time as a parameter lets a caller fix the dates, but the ids are random, so two calls
// never give equal lists.
std::vector<Webhook> Webhook::samples(platform::Date now) {
  using std::chrono::seconds;
  auto make = [&](std::string name, WebhookType type, WebhookTemplate tmpl, std::string url, bool enabled,
                  WebhookAuthType auth, std::optional<std::string> token, std::optional<platform::Date> lastTriggered,
                  std::optional<std::string> lastStatus) {
    // Values go in by position. After the token come an empty authHeader, the five include flags,
    // the last run and its status, then now for both createdAt and updatedAt.
    return Webhook{platform::UUID::random(), std::move(name), type, tmpl, std::move(url), enabled, auth, std::move(token),
                   std::nullopt, true, true, true, true, true, lastTriggered, std::move(lastStatus), now, now};
  };
  // The last runs lie two hours, one day and three days before now; the disabled Notion sample has
  // none, and no status either.
  return {
      make("Calendar Events", WebhookType::contextSource, WebhookTemplate::custom, "https://calendar.example.com/today",
           true, WebhookAuthType::bearerToken, "YOUR_KEY", now - seconds(7200), "success"),
      make("Slack Channel", WebhookType::outputDestination, WebhookTemplate::slack,
           "https://hooks.slack.com/services/YOUR/WEBHOOK/PATH", true, WebhookAuthType::none, std::nullopt,
           now - seconds(86400), "success"),
      make("Notion Database", WebhookType::outputDestination, WebhookTemplate::notion, "https://api.notion.com/v1/pages",
           false, WebhookAuthType::bearerToken, "YOUR_TOKEN", std::nullopt, std::nullopt),
      make("Make Scenario", WebhookType::automationTrigger, WebhookTemplate::make,
           "https://hook.make.com/YOUR_SCENARIO_HOOK", true, WebhookAuthType::none, std::nullopt, now - seconds(259200),
           "success"),
  };
}

std::vector<Webhook> Webhook::samples() { return samples(std::chrono::system_clock::now()); }

Json Webhook::toJSON() const {
  // authToken is not among the keys, so a webhook read back from this JSON has no token, and
  // authenticationHeader gives nothing until one is set.
  return ObjectWriter()
      .set("id", id)
      .set("name", name)
      .set("type", type)
      .set("template", template_)
      .set("url", url)
      .set("isEnabled", isEnabled)
      .set("authType", authType)
      .set("authHeader", authHeader)
      .set("includeInput", includeInput)
      .set("includeOutput", includeOutput)
      .set("includeModeName", includeModeName)
      .set("includeContext", includeContext)
      .set("includeTimestamp", includeTimestamp)
      .set("lastTriggered", lastTriggered)
      .set("lastStatus", lastStatus)
      .set("createdAt", createdAt)
      .set("updatedAt", updatedAt)
      .take();
}

Webhook Webhook::fromJSON(const Json& j) {
  ObjectReader r(j);
  // Fields are assigned by name, so their order here matters only for which error comes first. A
  // failing field throws before the return, so the caller never gets a half-filled webhook.
  Webhook w;
  w.id = r.required<platform::UUID>("id");
  w.name = r.required<std::string>("name");
  w.type = r.required<WebhookType>("type");
  w.template_ = r.required<WebhookTemplate>("template");
  w.url = decodeURL(r, "url");
  w.isEnabled = r.required<bool>("isEnabled");
  w.authType = r.required<WebhookAuthType>("authType");
  // toJSON does not write this key, but a record that carries it is still read with its token.
  w.authToken = r.optional<std::string>("authToken");
  w.authHeader = r.optional<std::string>("authHeader");
  w.includeInput = r.required<bool>("includeInput");
  w.includeOutput = r.required<bool>("includeOutput");
  w.includeModeName = r.required<bool>("includeModeName");
  w.includeContext = r.required<bool>("includeContext");
  w.includeTimestamp = r.required<bool>("includeTimestamp");
  // Optional because a webhook that has not run yet has no last run or status to record.
  w.lastTriggered = r.optional<platform::Date>("lastTriggered");
  w.lastStatus = r.optional<std::string>("lastStatus");
  w.createdAt = r.required<platform::Date>("createdAt");
  w.updatedAt = r.required<platform::Date>("updatedAt");
  return w;
}

}  // namespace orvale
