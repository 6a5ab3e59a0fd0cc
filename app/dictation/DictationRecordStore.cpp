/*
 * Connects the dictation code to the app's record store. Each CoreDataRecordStore method passes
 * its call on to the CoreDataManager it was given and keeps no records itself, so adapters over
 * one manager show the same history. The pasteboard writer at the end is separate and needs no
 * store.
 */
#include "app/dictation/DictationRecordStore.h"

#include "app/persistence/CoreDataManager.h"
#include "core/Constants.h"
#include "platform/store/Containers.h"
#include "platform/desktop/Pasteboard.h"

namespace orvale {

CoreDataRecordStore& CoreDataRecordStore::shared() {
  // Built on the first call, and only once even if several threads call together.
  static CoreDataRecordStore store(CoreDataManager::shared());
  return store;
}

std::vector<TranscriptionRecord> CoreDataRecordStore::transcriptionHistory() const { return manager_.transcriptionHistory.get(); }
std::vector<TranscriptionRecord> CoreDataRecordStore::recentTranscriptions(std::size_t count) const { return manager_.recentHistory(count); }
std::vector<TranscriptionRecord> CoreDataRecordStore::transcriptionsInContext(const platform::UUID& contextId) const {
  return manager_.historyInContext(contextId);
}
void CoreDataRecordStore::deleteTranscription(const platform::UUID& id) { manager_.deleteTranscription(id); }
void CoreDataRecordStore::clearHistory() { manager_.clearHistory(); }
void CoreDataRecordStore::updateTranscription(const TranscriptionRecord& record) { manager_.updateTranscription(record); }
bool CoreDataRecordStore::saveTranscription(const TranscriptionRecord& record) { return manager_.saveTranscription(record); }
std::optional<std::string> CoreDataRecordStore::lastSaveFailure() const { return manager_.lastSaveFailure(); }

PasteboardWriter generalPasteboard() {
  return [](const std::string& text) {
    // The pasteboard is looked up for each text, so the writer captures nothing and can be kept or
    // copied freely.
    platform::Pasteboard::inAppGroup(platform::ContainerPaths::shared(), Constants::appGroupIdentifier).setString(text);
  };
}

}  // namespace orvale
