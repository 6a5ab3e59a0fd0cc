/*
 * Reads the stored rows into published lists that the app observes, seeds presets into empty
 * tables, and writes meetings; history calls are handed to a separate history store. Most lists
 * are loaded on construction and replaced whole on a later load. A remote change goes through
 * handleCloudSync() and scheduleReload() to reloadAll(), which are paced so that bursts and recent
 * local saves do not cause a run of reloads. The waiting coroutines hold only a weak token of the
 * manager and end if it is gone. For the shared instance, configureShared() has to come before the
 * first shared().
 */
#include "app/persistence/CoreDataManager.h"

#include "app/persistence/OrvaleModel.h"
#include "app/persistence/PersistenceController.h"
#include "app/persistence/StoredRecords.h"
#include "core/LogSanitizer.h"
#include "core/services/SharedLogManager.h"
#include "platform/MainLoop.h"
#include "platform/Mutex.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace orvale {

namespace asio = boost::asio;
using Level = LogEntry::LogLevel;
using platform::ManagedObject;
using platform::SortDescriptor;
using stored::blobOf;
using stored::idEquals;

namespace {

// What configureShared() gave shared() (either may be called from any thread).
platform::Mutex sharedMutex;
// Moved out by the first shared(); a later value would have no reader, which is why
// configureShared() refuses one.
std::optional<CoreDataManager::Dependencies> sharedDependencies ORVALE_GUARDED_BY(sharedMutex);
// Set once and not reset. From then on configureShared() throws.
bool sharedMade ORVALE_GUARDED_BY(sharedMutex) = false;

}  // namespace

// A pending reload: cancelled by the next accepted remote change.
struct CoreDataManager::Pending {
  // Emitting it ends the sleep of the reload early, with an error that the coroutine catches.
  asio::cancellation_signal signal;
  // Needed beside the signal: if the sleep has already finished but the coroutine has not yet
  // resumed, there is nothing left for the signal to cancel, and only this flag stops the reload.
  bool cancelled = false;
};

// Each dependency that is not given falls back on the shared or system one. `alive_` holds a
// pointer to this object in a shared token; coroutines keep it weakly and so can tell whether the
// manager still exists when they wake.
CoreDataManager::CoreDataManager(Dependencies deps)
    : persistence_(deps.persistence != nullptr ? *deps.persistence : PersistenceController::shared()),
      clock_(deps.clock != nullptr ? *deps.clock : platform::Clock::system()),
      executor_(deps.executor ? deps.executor : platform::MainLoop::executor()),
      log_(deps.log ? std::move(deps.log) : Logger(&SharedLogManager::logDetached)),
      history_({&persistence_, executor_, log_, &transcriptionHistory, &historyVersion}),
      alive_(std::make_shared<CoreDataManager*>(this)) {
  // What the first screen needs is loaded here; the history, which can be large, is read beside
  // the first screen, after these loads (the read holds the store while it fetches).
  loadContexts();
  loadPowerModes();
  loadCustomTemplates();
  loadVocabulary();
  loadWebhooks();
  loadKnowledgeDocuments();
  loadAIProviderConfigs();
  loadMeetingRecords();
  history_.start();
  // Connected last, so a remote change handled here finds the lists already loaded once.
  syncConnection_ = persistence_.coreDataDidSyncFromCloud.connect([this] { handleCloudSync(); });
}

CoreDataManager::~CoreDataManager() {
  // Dropped first, so that a coroutine waking later fails to lock its token and leaves. The local
  // save window has no cancellation of its own and depends on this alone.
  alive_.reset();
  if (cloudSyncDebounceTask_) {
    cloudSyncDebounceTask_->cancelled = true;
    cloudSyncDebounceTask_->signal.emit(asio::cancellation_type::terminal);
  }
}

// The static's initializer runs once, even when several threads make the first call together; the
// others wait for it.
CoreDataManager& CoreDataManager::shared() {
  static CoreDataManager* instance = [] {
    Dependencies deps;
    {
      // The lock covers only the hand-over of the dependencies, not the construction. A
      // configureShared() call made while the manager is being built therefore throws at once
      // instead of waiting for the loads.
      platform::MutexLock lock(sharedMutex);
      sharedMade = true;
      if (sharedDependencies) deps = std::move(*sharedDependencies);
    }
    return new CoreDataManager(std::move(deps));  // lives for the whole process
  }();
  return *instance;
}

// May be called again before the first shared(); the last value given is the one used.
void CoreDataManager::configureShared(Dependencies deps) {
  platform::MutexLock lock(sharedMutex);
  if (sharedMade) throw std::logic_error("CoreDataManager::shared() is already in use");
  sharedDependencies = std::move(deps);
}

void CoreDataManager::log(std::string message, Level level) const {
  try {
    log_(std::move(message), std::string(PersistenceController::kCategory), level);
  } catch (...) {
    // Logging never fails the caller.
  }
}

// --- Loading ---

template <class Record, class Entity>
std::optional<std::vector<Record>> CoreDataManager::readList(const char* failureText, std::vector<SortDescriptor> order,
                                                             std::size_t* rowsFetched, std::size_t* unreadable) {
  // A failed fetch gives nothing, which callers must tell apart from an empty list: the latter
  // means that the table was read and held no readable row.
  try {
    return stored::fetchRecords<Record, Entity>(persistence_.viewContext(), std::move(order), rowsFetched, unreadable);
  } catch (const std::exception& e) {
    log(failureText + LogSanitizer::sanitizeError(e), Level::error);
    return std::nullopt;
  }
}

// Publishes the decodable rows, one record per id; gives the number of rows fetched
// (undecodable ones included), or nothing when the fetch failed.
template <class Record, class Entity>
std::optional<std::size_t> CoreDataManager::loadList(platform::Published<std::vector<Record>>& list,
                                                     const char* failureText, std::vector<SortDescriptor> order) {
  std::size_t rows = 0;
  auto records = readList<Record, Entity>(failureText, std::move(order), &rows);
  // The published list keeps its former contents when the fetch fails.
  if (!records) return std::nullopt;
  list = std::move(*records);
  return rows;
}

// Inserts each preset, saving and reloading after each, as the first launch does.
template <class Record, class Entity>
void CoreDataManager::seedPresets(const std::vector<Record>& presets) {
  for (const auto& preset : presets) {
    auto row = Entity::insert(persistence_.viewContext());
    row->set(Entity::id, std::optional(preset.id));
    // The name is stored beside the blob because the loads sort by that column; the full record is
    // in `jsonData`.
    row->set(Entity::name, std::optional(preset.name));
    row->set(Entity::updatedAt, std::optional(preset.updatedAt));
    row->set(Entity::jsonData, blobOf(preset));
    history_.saveBesideHistory();
  }
}

void CoreDataManager::loadContexts() {
  auto rows = loadList<ConversationContext, ConversationContextEntity>(contexts, "Failed to load contexts: ", {{"name", true}});
  // The number of rows decides, not the length of the published list. With three rows of which
  // none can be decoded, the list is empty but `*rows` is 3, so no presets are added beside them.
  // A failed fetch does not seed either. As reloadAll() comes through here too, a table found
  // empty after a remote change is seeded again.
  if (rows && *rows == 0) {
    seedPresets<ConversationContext, ConversationContextEntity>(ConversationContext::presets());
    // Seeding only writes rows; this second load is what publishes them.
    loadList<ConversationContext, ConversationContextEntity>(contexts, "Failed to load contexts: ", {{"name", true}});
  }
}

void CoreDataManager::loadPowerModes() {
  auto rows = loadList<PowerMode, PowerModeEntity>(powerModes, "Failed to load power modes: ", {{"name", true}});
  // Same rule as for the contexts: presets go in only when the fetch worked and found no row at
  // all.
  if (rows && *rows == 0) {
    seedPresets<PowerMode, PowerModeEntity>(PowerMode::presets());
    loadList<PowerMode, PowerModeEntity>(powerModes, "Failed to load power modes: ", {{"name", true}});
  }
}

// Has no presets: an empty table simply gives an empty list, as with the loads that follow.
void CoreDataManager::loadCustomTemplates() {
  loadList<CustomTemplate, CustomTemplateEntity>(customTemplates, "Failed to load custom templates: ", {{"name", true}});
}

void CoreDataManager::loadVocabulary() {
  loadList<VocabularyEntry, VocabularyEntryEntity>(vocabulary, "Failed to load vocabulary: ", {{"recognizedWord", true}});
}

void CoreDataManager::loadWebhooks() {
  loadList<Webhook, WebhookEntity>(webhooks, "Failed to load webhooks: ", {{"name", true}});
}

void CoreDataManager::loadKnowledgeDocuments() {
  loadList<KnowledgeDocument, KnowledgeDocumentEntity>(knowledgeDocuments, "Failed to load knowledge documents: ",
                                                       {{"name", true}});
}

void CoreDataManager::loadAIProviderConfigs() {
  // No sort order is asked for, so nothing should depend on the order of these configs.
  loadList<AIProviderConfig, AIProviderConfigEntity>(aiProviderConfigs, "Failed to load AI provider configs: ", {});
}

void CoreDataManager::loadMeetingRecords() {
  loadList<MeetingRecord, MeetingRecordEntity>(meetingRecords, "Failed to load meeting records: ", {{"recordedAt", false}});
}

// The lists load independently: one whose fetch fails is logged and keeps its old contents while
// the others are still refreshed.
void CoreDataManager::reloadAll() {
  history_.load();
  loadContexts();
  loadPowerModes();
  loadCustomTemplates();
  loadVocabulary();
  loadWebhooks();
  loadKnowledgeDocuments();
  loadAIProviderConfigs();
  loadMeetingRecords();
}

// --- History: the history store's ---

void CoreDataManager::loadTranscriptionHistory() { history_.load(); }
const HistoryIndex& CoreDataManager::historyIndex() { return history_.historyIndex(); }
std::optional<TranscriptionRecord> CoreDataManager::historyRecord(std::size_t position) { return history_.historyRecord(position); }
std::optional<TranscriptionRecord> CoreDataManager::historyRecord(const platform::UUID& id) { return history_.historyRecord(id); }
bool CoreDataManager::isHistoryArriving() const { return history_.isHistoryArriving(); }
asio::awaitable<void> CoreDataManager::untilHistoryIsIn() { return history_.untilHistoryIsIn(); }
void CoreDataManager::whenHistoryIsIn(std::function<void()> run) { history_.whenHistoryIsIn(std::move(run)); }
std::size_t CoreDataManager::arrivingHistoryCount() { return history_.arrivingHistoryCount(); }
std::optional<TranscriptionRecord> CoreDataManager::arrivingHistoryRecord(std::size_t position) {
  return history_.arrivingHistoryRecord(position);
}
std::size_t CoreDataManager::unreadableHistoryRecords() const { return history_.unreadableHistoryRecords(); }
std::vector<TranscriptionRecord> CoreDataManager::recentHistory(std::size_t count) { return history_.recentHistory(count); }
std::vector<TranscriptionRecord> CoreDataManager::recentHistory(std::size_t count,
                                                                const std::function<bool(const HistoryIndex&, std::size_t)>& keeps) {
  return history_.recentHistory(count, keeps);
}
std::vector<TranscriptionRecord> CoreDataManager::historyInContext(const platform::UUID& contextId) {
  return history_.historyInContext(contextId);
}
void CoreDataManager::forEachPendingForMemory(MemoryTier tier, const std::optional<platform::UUID>& contextId,
                                              const std::optional<platform::UUID>& powerModeId,
                                              const std::function<bool(const TranscriptionRecord&)>& more) {
  history_.forEachPendingForMemory(tier, contextId, powerModeId, more);
}
std::optional<HistoryIndex::Totals> CoreDataManager::historyTotals() { return history_.historyTotals(); }

// The window is opened whether or not the save succeeded; the result is kept aside for the caller.
bool CoreDataManager::saveTranscription(const TranscriptionRecord& record) {
  const bool saved = history_.saveTranscription(record);
  openLocalSaveWindow();
  return saved;
}

std::optional<std::string> CoreDataManager::lastSaveFailure() const { return persistence_.lastSaveFailure(); }
void CoreDataManager::deleteTranscription(const platform::UUID& id) { history_.deleteTranscription(id); }
void CoreDataManager::deleteTranscriptions(const std::vector<platform::UUID>& ids) { history_.deleteTranscriptions(ids); }
void CoreDataManager::clearHistory() { history_.clearHistory(); }
void CoreDataManager::deleteRecordedUpTo(platform::Date cutoff, std::function<void(std::size_t)> done) {
  history_.deleteRecordedUpTo(cutoff, std::move(done));
}
void CoreDataManager::updateTranscription(const TranscriptionRecord& record) { history_.updateTranscription(record); }

// --- Meetings ---

void CoreDataManager::fillMeetingRow(const std::shared_ptr<ManagedObject>& row, const MeetingRecord& record) {
  row->set(MeetingRecordEntity::id, std::optional(record.id));
  row->set(MeetingRecordEntity::title, std::optional(record.title));
  row->set(MeetingRecordEntity::recordedAt, std::optional(record.recordedAt));
  // The time of this write, taken from the clock and not from the record.
  row->set(MeetingRecordEntity::updatedAt, std::optional(clock_.now()));
  row->set(MeetingRecordEntity::jsonData, blobOf(record));
}

// Inserts a row without looking for one with the same id. For a record that may already be stored,
// updateMeetingRecord() is the call to use. The list is then read again from the store, which puts
// the new meeting in its sorted place.
void CoreDataManager::saveMeetingRecord(const MeetingRecord& record) {
  fillMeetingRow(MeetingRecordEntity::insert(persistence_.viewContext()), record);
  history_.saveBesideHistory();
  loadMeetingRecords();
  openLocalSaveWindow();
}

void CoreDataManager::updateMeetingRecord(const MeetingRecord& record) {
  std::vector<std::shared_ptr<ManagedObject>> rows;
  try {
    rows = persistence_.viewContext().fetch({std::string(MeetingRecordEntity::entityName), idEquals(record.id), {}});
  } catch (const std::exception& e) {
    // When the fetch fails it is unknown whether the row exists, so nothing is inserted, as that
    // could add a second row for the same meeting.
    log("Failed to update meeting record: " + LogSanitizer::sanitizeError(e), Level::error);
    return;
  }
  // A meeting not stored yet is inserted instead, so the caller need not know which case applies.
  if (rows.empty()) {
    saveMeetingRecord(record);
    return;
  }
  // Should several rows share the id, only the first one fetched is rewritten.
  fillMeetingRow(rows.front(), record);
  history_.saveBesideHistory();
  loadMeetingRecords();
}

// --- Reload pacing ---

void CoreDataManager::openLocalSaveWindow() {
  // While this is set, handleCloudSync() only notes that a reload is wanted. The coroutine below
  // clears it after the window and then acts on the note.
  isLocalSaveInProgress_ = true;
  std::weak_ptr<CoreDataManager*> weak = alive_;
  // The clock is captured by reference, so it has to outlive a sleep in progress, even one that
  // outlasts the manager.
  auto task = [weak, &clock = clock_]() -> asio::awaitable<void> {
    const auto window = platform::seconds(kLocalSaveWindowSeconds);
    try {
      co_await clock.sleepFor(window);
    } catch (const boost::system::system_error&) {
      co_return;  // the loop is going away
    }
    // Locking keeps the token, not the manager, so it merely shows that the destructor has not
    // begun. This holds only if the manager is destroyed on the thread that runs the executor.
    auto self = weak.lock();
    if (!self) co_return;
    auto& manager = **self;
    // Has to be cleared before handleCloudSync() is called below, which would otherwise just set
    // `reloadWanted_` again.
    manager.isLocalSaveInProgress_ = false;
    // A remote change that arrived in the window is reloaded now, spacing kept.
    if (manager.reloadWanted_) {
      manager.reloadWanted_ = false;
      manager.handleCloudSync();
    }
  };
  // The lambda itself is passed, not the result of calling it: co_spawn keeps the callable, and
  // with it the captures that the coroutine still reads after its sleep.
  asio::co_spawn(executor_, std::move(task), asio::detached);
}

void CoreDataManager::handleCloudSync() {
  if (isLocalSaveInProgress_) {
    // A flag and not a count: however many changes arrive during the window, one reload covers
    // them.
    reloadWanted_ = true;
    return;
  }
  auto delay = platform::seconds(kReloadDebounceSeconds);
  if (lastReloadTime_) {
    // Too soon after the last reload: one trailing reload once the spacing allows.
    const auto spacing = platform::seconds(minimumReloadInterval);
    // Measured on the monotonic clock, so setting the system time does not stretch or shorten the
    // spacing. If, say, the debounce were 2 s, the spacing 10 s and the last reload 4 s ago, the
    // delay would be max(2, 10 - 4) = 6 s; after 9 s it would be max(2, 1) = 2 s.
    const auto since = clock_.monotonicNow() - *lastReloadTime_;
    if (since < spacing) delay = std::max(delay, std::chrono::duration_cast<platform::Clock::Duration>(spacing - since));
  }
  scheduleReload(delay);
}

// At most one reload is pending: a new request cancels the one before and starts its own wait, so
// a burst of changes ends in a single reload after the last of them.
void CoreDataManager::scheduleReload(platform::Clock::Duration delay) {
  if (cloudSyncDebounceTask_) {
    cloudSyncDebounceTask_->cancelled = true;
    cloudSyncDebounceTask_->signal.emit(asio::cancellation_type::terminal);
  }
  auto task = std::make_shared<Pending>();
  cloudSyncDebounceTask_ = task;
  std::weak_ptr<CoreDataManager*> weak = alive_;
  // Holds `task` by value, so its flag can still be read after `cloudSyncDebounceTask_` has moved
  // on to a newer reload.
  auto reload = [weak, task, delay, &clock = clock_]() -> asio::awaitable<void> {
    try {
      co_await clock.sleepFor(delay);
    } catch (const boost::system::system_error&) {
      co_return;  // cancelled by a later change
    }
    // Past this point the task is still the one in `cloudSyncDebounceTask_`, because
    // scheduleReload() marks the old one before replacing it.
    if (task->cancelled) co_return;
    auto self = weak.lock();
    if (!self) co_return;
    auto& manager = **self;
    // No longer pending. Left in place, it would make the handleCloudSync() call below send a
    // cancellation to the very coroutine that is running.
    manager.cloudSyncDebounceTask_.reset();
    const auto now = clock.monotonicNow();
    // The spacing is measured again on waking, since the delay was worked out before the sleep. If
    // it is not over, a new task takes on the remainder and this one ends without reloading.
    if (manager.lastReloadTime_ && now - *manager.lastReloadTime_ < platform::seconds(minimumReloadInterval)) {
      manager.handleCloudSync();  // waits for the rest of the spacing
      co_return;
    }
    // Noted before the reload, so the spacing counts from its start and holds even if the reload
    // throws.
    manager.lastReloadTime_ = now;
    manager.reloadAll();
    manager.log("Reloaded data after iCloud sync", Level::info);
  };
  // The completion handler keeps the task, whose signal holds the reload's slot, until the end.
  asio::co_spawn(executor_, std::move(reload),
                 asio::bind_cancellation_slot(task->signal.slot(), [task](const std::exception_ptr&) {}));
}

}  // namespace orvale
