// The note vaults and the knowledge documents: one JSON list each under its key.

#include "app/persistence/KnowledgeSettingsStore.h"

#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsInternal.h"

namespace orvale {

using namespace settings_detail;
using platform::UUID;
namespace K = Constants::Keys;

void KnowledgeSettingsStore::bind() {
  // Each list is bound to its key with a function that turns it into JSON. The last argument
  // differs as the lists do: true for the vaults, which are mirrored to the cloud, and false for
  // the documents, which stay on this device.
  s_.bind<std::vector<ObsidianVault>>(obsidianVaults, keyString(kObsidianVaultsKey),
                                      [](const std::vector<ObsidianVault>& v) { return std::optional(jsonData(v)); }, true);
  s_.bind<std::vector<KnowledgeDocument>>(knowledgeDocuments, keyString(K::knowledgeDocuments),
                                          [](const std::vector<KnowledgeDocument>& v) { return std::optional(jsonData(v)); }, false);
}

void KnowledgeSettingsStore::loadObsidianVaults() {
  // When no list is loaded, the current one stays. The guard that came with the elements is handed
  // on with them.
  if (auto loaded = s_.loadList<ObsidianVault>(keyString(kObsidianVaultsKey)))
    s_.assignLoaded(obsidianVaults, std::move(loaded->elements), loaded->guard);
}

void KnowledgeSettingsStore::loadKnowledgeDocuments() {
  if (auto loaded = s_.loadList<KnowledgeDocument>(keyString(K::knowledgeDocuments)))
    s_.assignLoaded(knowledgeDocuments, std::move(loaded->elements), loaded->guard);
}

void KnowledgeSettingsStore::saveObsidianVaults() {
  s_.store(keyString(kObsidianVaultsKey), jsonData(obsidianVaults.get()));
  // Only the vaults are pushed; saveKnowledgeDocuments ends with the local write.
  s_.syncToiCloud();
}

void KnowledgeSettingsStore::saveKnowledgeDocuments() { s_.store(keyString(K::knowledgeDocuments), jsonData(knowledgeDocuments.get())); }

void KnowledgeSettingsStore::addKnowledgeDocument(const KnowledgeDocument& document) {
  // Appends without looking for the same id, so adding a document twice lists it twice.
  knowledgeDocuments.modify([&](auto& list) { list.push_back(document); });
}

void KnowledgeSettingsStore::deleteKnowledgeDocument(const UUID& id) {
  // Removes each entry with this id, duplicates included. An unknown id leaves the list's contents
  // as they were.
  knowledgeDocuments.modify([&](auto& list) { std::erase_if(list, [&](const KnowledgeDocument& d) { return d.id == id; }); });
}

}  // namespace orvale
