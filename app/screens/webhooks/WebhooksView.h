#pragma once
// The screen that defines every webhook: three sections by kind, each row with its switch,
// and the editor sheet for a new or a listed webhook. It changes the list only through the
// settings store's add, update and delete.

#include "core/models/Webhook.h"
#include "platform/text/Dates.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <string>

namespace orvale {

// One listed webhook: its template tile, name, request line, last outcome and switch.
struct WebhookRowView {
  Webhook webhook;
  std::function<void()> onToggle;
  std::function<void()> onTap;

  // "GET " or "POST " and the URL's host: never its path, which may hold the hook's secret.
  static std::string requestLine(const Webhook& w);
  // "Never triggered", or "Last: " and how long ago, measured from `now`.
  static std::string lastTriggeredText(const Webhook& w, platform::Date now);
  static ui::Color templateColor(WebhookTemplate t);

  ui::Node body(ui::Context& ctx) const;
};

struct WebhooksView {
  // "1 webhook configured", "3 webhooks configured", or "No webhooks configured yet.".
  static std::string countLine(std::size_t count);
  // A new webhook, not stored until its first save.
  static Webhook draft(WebhookType type, platform::Date now);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
