#pragma once
// The webhooks of the app's settings: the list in the suite, each token only in the keychain
// (one item per webhook). Part of SharedSettings, which announces each change as its own; the
// facade's `webhooks` is this member.
//
// Main thread only, like the settings that own it.

#include "core/models/PowerMode.h"
#include "core/models/Webhook.h"
#include "platform/Published.h"
#include "platform/UUID.h"

#include <optional>
#include <string>
#include <vector>

namespace orvale {

class SharedSettings;

class WebhookSettingsStore {
  SharedSettings& s_;
  platform::ObservableObject* owner_;

public:
  // Made by the settings, whose change announcements its members join.
  WebhookSettingsStore(SharedSettings& settings, platform::ObservableObject& owner) : s_(settings), owner_(&owner) {}
  WebhookSettingsStore(const WebhookSettingsStore&) = delete;
  WebhookSettingsStore& operator=(const WebhookSettingsStore&) = delete;

  platform::Published<std::vector<Webhook>> webhooks{owner_, {}};

  // Tokens to the keychain (an emptied one leaves it), the list without them to the suite.
  void saveWebhooks();
  // Both throw WebhookError, changing nothing, for a webhook that could not be read back
  // once stored (Webhook::validationError).
  void addWebhook(const Webhook& webhook);
  void updateWebhook(Webhook webhook);
  // The webhook, its token and every Power Mode's reference to it.
  void deleteWebhook(const platform::UUID& id);
  std::vector<Webhook> webhooksOfType(const PowerMode& mode, WebhookType type) const;
  void recordWebhookTrigger(const platform::UUID& id, std::optional<std::string> status);

private:
  friend class SharedSettings;
  void bind();
  // Joins each stored webhook to its token; a token still in the document (an earlier
  // release's) is kept and moved to the keychain by the write-back.
  void load();
};

}  // namespace orvale
