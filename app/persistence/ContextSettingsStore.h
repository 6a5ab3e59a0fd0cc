#pragma once
// The conversation contexts of the app's settings: the list (mirrored to the cloud; the
// presets when nothing is stored), the active one (whose prediction settings are written for
// the keyboard whenever it changes) and the ones hidden from the pickers. Part of
// SharedSettings, which announces each change as its own; the facade's `contexts`,
// `activeContextId` and `hiddenContextIds` are these members.
//
// Main thread only, like the settings that own it.

#include "core/models/ConversationContext.h"
#include "platform/Published.h"
#include "platform/UUID.h"

#include <optional>
#include <set>
#include <vector>

namespace orvale {

class SharedSettings;

class ContextSettingsStore {
  SharedSettings& s_;
  platform::ObservableObject* owner_;

public:
  // Made by the settings, whose change announcements its members join.
  ContextSettingsStore(SharedSettings& settings, platform::ObservableObject& owner) : s_(settings), owner_(&owner) {}
  ContextSettingsStore(const ContextSettingsStore&) = delete;
  ContextSettingsStore& operator=(const ContextSettingsStore&) = delete;

  platform::Published<std::vector<ConversationContext>> contexts{owner_, {}};
  platform::Published<std::optional<platform::UUID>> activeContextId{owner_, std::nullopt};
  platform::Published<std::set<platform::UUID>> hiddenContextIds{owner_, {}};

  // Writes the list and pushes to the cloud.
  void saveContexts();
  void addContext(const ConversationContext& context);
  // Stamps `updatedAt`; an unknown id changes nothing.
  void updateContext(ConversationContext context);
  // Deleting the active context clears the choice.
  void deleteContext(const ConversationContext& context);
  // The active one among the user's contexts, then the presets.
  std::optional<ConversationContext> activeContext() const;
  void setActiveContext(const std::optional<ConversationContext>& context);
  // The keyboard may have chosen another context: the stored choice wins.
  void refreshActiveContextFromDefaults();
  // The context's word source, sentence predictions and quick actions, where the keyboard reads them.
  void syncPredictionSettingsToAppGroups(const std::optional<ConversationContext>& context);
  void saveHiddenContextIds();

private:
  friend class SharedSettings;
  void bind();
  // Nothing stored, or a readable empty list: the presets.
  void loadContexts();
  // From the key of an earlier release when the current one is absent; that one goes once
  // the current one is written.
  void loadHiddenContextIds();
  // The stored choice, else the preset "Work".
  void loadActiveContextId();
  void onActiveContextIdChanged(const std::optional<platform::UUID>& id);
};

}  // namespace orvale
