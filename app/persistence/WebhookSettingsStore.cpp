// The webhooks: a JSON list under its key that never carries a token, and one keychain item
// per token.

#include "app/persistence/WebhookSettingsStore.h"

#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsInternal.h"
#include "core/LogSanitizer.h"

#include <algorithm>

namespace orvale {

using namespace settings_detail;
using platform::UUID;
namespace K = Constants::Keys;

// A subscription stands in for the settings' own bind because one change has two destinations, the
// keychain and the suite. The methods below therefore only modify the list and leave the saving to
// this.
void WebhookSettingsStore::bind() {
  webhooks.subscribe([this](const std::vector<Webhook>&) { saveWebhooks(); });
}

void WebhookSettingsStore::load() {
  auto loaded = s_.loadList<Webhook>(keyString(K::webhooks));
  if (!loaded) return;
  bool clearInDocument = false;
  for (auto& w : loaded->elements) {
    // A token found in the document wins and the keychain is not asked for it. It is made known to
    // the log sanitizer here, as it did not come through readSecret.
    if (w.authToken && !w.authToken->empty()) {
      clearInDocument = true;  // an earlier release's document; the save below moves it
      LogSanitizer::rememberSecret(*w.authToken);
      continue;
    }
    auto stored = s_.readSecret(Webhook::keychainAccount(w.id));
    // No token in the keychain becomes an empty string, which saveWebhooks treats like an absent
    // one.
    w.authToken = stored.value_or("");
  }
  // The tokens must be joined before this assignment: saveWebhooks deletes the keychain item of
  // any webhook whose token is empty, so saving a list not yet joined would ask for every token's
  // removal.
  s_.assignLoaded(webhooks, std::move(loaded->elements), loaded->guard);
  if (clearInDocument) checkpointQuietly(s_.defaults_.get());
}

void WebhookSettingsStore::saveWebhooks() {
  for (const auto& w : webhooks.get()) {
    const auto account = Webhook::keychainAccount(w.id);
    if (w.authToken && !w.authToken->empty())
      s_.saveSecret(account, *w.authToken);
    else
      s_.deleteSecret(account);
  }
  // The stored form never carries a token.
  s_.store(keyString(K::webhooks), jsonData(webhooks.get()));
}

void WebhookSettingsStore::addWebhook(const Webhook& webhook) {
  if (auto invalid = webhook.validationError()) throw *invalid;
  // This comes before the list changes, because the change runs saveWebhooks, which handles the
  // token at once.
  if (webhook.authToken) s_.unreadableAccounts_.erase(Webhook::keychainAccount(webhook.id));
  webhooks.modify([&](auto& list) { list.push_back(webhook); });
}

void WebhookSettingsStore::updateWebhook(Webhook webhook) {
  auto index = indexOfId(webhooks.get(), webhook.id);
  // An unknown id returns before validation, so it never throws, even for an invalid webhook.
  if (!index) return;
  if (auto invalid = webhook.validationError()) throw *invalid;
  // Only a token that is filled in and differs from the one held lifts the mark. Renaming a
  // webhook whose token loaded as empty leaves the account marked.
  if (webhook.authToken && !webhook.authToken->empty() && webhook.authToken != webhooks.get()[*index].authToken)
    s_.unreadableAccounts_.erase(Webhook::keychainAccount(webhook.id));
  webhook.updatedAt = s_.clock_->now();
  webhooks.modify([&](auto& list) { list[*index] = std::move(webhook); });
}

void WebhookSettingsStore::deleteWebhook(const UUID& id) {
  webhooks.modify([&](auto& list) { std::erase_if(list, [&](const Webhook& w) { return w.id == id; }); });
  // Needed besides the list change: saveWebhooks visits only the webhooks still listed, so it
  // would never reach the removed one's keychain item.
  s_.deleteSecret(Webhook::keychainAccount(id));
  s_.powerModes.modify([&](auto& modes) {
    for (auto& m : modes) std::erase(m.enabledWebhookIds, id);
  });
}

// The result follows the order of the webhook list, not of the mode's ids, and an id with no
// webhook behind it is passed over.
std::vector<Webhook> WebhookSettingsStore::webhooksOfType(const PowerMode& mode, WebhookType type) const {
  std::vector<Webhook> out;
  for (const auto& w : webhooks.get())
    if (w.isEnabled && w.type == type &&
        std::find(mode.enabledWebhookIds.begin(), mode.enabledWebhookIds.end(), w.id) != mode.enabledWebhookIds.end())
      out.push_back(w);
  return out;
}

// Goes around updateWebhook, so a run leaves updatedAt alone and is not validated, yet the list is
// still saved. A missing status clears the earlier one.
void WebhookSettingsStore::recordWebhookTrigger(const UUID& id, std::optional<std::string> status) {
  auto index = indexOfId(webhooks.get(), id);
  if (!index) return;
  webhooks.modify([&](auto& list) {
    list[*index].lastTriggered = s_.clock_->now();
    list[*index].lastStatus = std::move(status);
  });
}

}  // namespace orvale
