#pragma once
// The knowledge part of the app's settings: the note vaults the AI may read (mirrored to the
// cloud) and the documents of the knowledge base (this device only). Part of SharedSettings,
// which announces each change as its own; the facade's `obsidianVaults` and
// `knowledgeDocuments` are these members.
//
// Main thread only, like the settings that own it.

#include "core/knowledge/KnowledgeDocument.h"
#include "core/knowledge/ObsidianVault.h"
#include "platform/Published.h"
#include "platform/UUID.h"

#include <vector>

namespace orvale {

class SharedSettings;

class KnowledgeSettingsStore {
  SharedSettings& s_;
  platform::ObservableObject* owner_;

public:
  // Made by the settings, whose change announcements its members join.
  KnowledgeSettingsStore(SharedSettings& settings, platform::ObservableObject& owner) : s_(settings), owner_(&owner) {}
  KnowledgeSettingsStore(const KnowledgeSettingsStore&) = delete;
  KnowledgeSettingsStore& operator=(const KnowledgeSettingsStore&) = delete;

  platform::Published<std::vector<ObsidianVault>> obsidianVaults{owner_, {}};
  platform::Published<std::vector<KnowledgeDocument>> knowledgeDocuments{owner_, {}};

  // Writes the vaults and pushes to the cloud.
  void saveObsidianVaults();
  void saveKnowledgeDocuments();
  void addKnowledgeDocument(const KnowledgeDocument& document);
  void deleteKnowledgeDocument(const platform::UUID& id);

private:
  friend class SharedSettings;
  void bind();
  void loadObsidianVaults();
  void loadKnowledgeDocuments();
};

}  // namespace orvale
