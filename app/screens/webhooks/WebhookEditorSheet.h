#pragma once
// The form in which one webhook is created or edited: a service template that fills it in,
// name, kind, URL, authentication and payload fields, a live test send, and save, cancel or
// delete. It hands the finished record to its host and stores nothing itself.

#include "core/models/Webhook.h"
#include "platform/text/Dates.h"
#include "platform/ui/Runtime.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvale {

struct WebhookEditorSheet {
  Webhook webhook;
  bool isNew = false;
  std::function<void(Webhook)> onSave;
  std::function<void()> onDelete;

  struct TestStatus {
    enum class Kind { idle, testing, success, failed };
    Kind kind = Kind::idle;
    std::string message;  // failed only
    static TestStatus idle() { return {}; }
    static TestStatus testing() { return {Kind::testing, {}}; }
    static TestStatus success() { return {Kind::success, {}}; }
    static TestStatus failed(std::string message) { return {Kind::failed, std::move(message)}; }
    bool operator==(const TestStatus&) const = default;
  };

  // What the user edits, taken from `webhook` when the sheet is built.
  struct Form {
    std::string name;
    WebhookType type = WebhookType::outputDestination;
    WebhookTemplate template_ = WebhookTemplate::custom;
    std::string urlString;
    WebhookAuthType authType = WebhookAuthType::none;
    std::string authToken;
    bool includeInput = true, includeOutput = true, includeModeName = true, includeContext = true, includeTimestamp = true;
    bool operator==(const Form&) const = default;

    static Form of(const Webhook& w);
    // A name with a character besides spaces and tabs, and a URL the stored record reads back.
    bool isValid() const;
    // Sets `template_` and fills in what the template names; a name the user typed stays.
    void applyTemplate(WebhookTemplate t);
    // While an authentication is chosen for a plain-http URL on another machine: the credential
    // would travel readable by anyone on the way.
    bool sendsCredentialInClear() const;
  };

  // One template's fill-in: its default name, URL and what else it chooses.
  struct TemplateDefaults {
    WebhookTemplate template_;
    std::string_view name;
    std::string_view url;
    std::optional<WebhookAuthType> authType;
    std::optional<WebhookType> type;
  };
  static const std::array<TemplateDefaults, 5>& templateDefaults();
  static const std::array<std::string_view, 5>& templateDefaultNames();
  static constexpr std::string_view kURLPlaceholder = "https://api.example.com/webhook";
  static constexpr std::string_view kClearTextWarning = "Not encrypted: the credential is sent as clear text.";

  // The record handed to `onSave`: the original's identity, switch and history, the form's
  // fields (name trimmed of spaces and tabs), `authHeader` carried over.
  static Webhook savedWebhook(const Webhook& original, const Form& form, platform::Date now);
  // The record a test sends: the name as typed, enabled, no history, times now.
  static Webhook testRecord(const Webhook& original, const Form& form, platform::Date now);
  // What a finished test shows: success, or the failure's text ("Unknown error" without one).
  static TestStatus testOutcome(bool success, const std::optional<std::string>& error);
  // How long a test's outcome stays on the button.
  static constexpr double kResultSeconds = 3;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
