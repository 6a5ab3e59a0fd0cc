#include "app/persistence/CoreDataManager.h"

#include "app/persistence/OrvaleModel.h"
#include "app/persistence/PersistenceController.h"
#include "core/LogSanitizer.h"
#include "core/services/SharedLogManager.h"
#include "platform/MainLoop.h"
#include "platform/json/JSONCoding.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace orvale {

namespace asio = boost::asio;
using Level = LogEntry::LogLevel;
using platform::ManagedObject;
using platform::SortDescriptor;

namespace {

std::mutex sharedMutex;
std::optional<CoreDataManager::Dependencies> sharedDependencies;
bool sharedMade = false;

// The record's blob, or nothing when it cannot be written as JSON.
template <class Record>
std::optional<platform::Bytes> blobOf(const Record& record) {
  try {
    return platform::bytesFromString(platform::json::encodeJSONText(record));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

template <class Record>
std::optional<Record> recordOf(const platform::Bytes& blob) {
  try {
    return platform::json::decodeJSONText<Record>(
        std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

platform::EqualsPredicate idEquals(const platform::UUID& id) { return {"id", id}; }

}  // namespace

// A pending reload: cancelled by the next accepted remote change.
struct CoreDataManager::Pending {
  asio::cancellation_signal signal;
  bool cancelled = false;
};

CoreDataManager::CoreDataManager(Dependencies deps)
    : persistence_(deps.persistence != nullptr ? *deps.persistence : PersistenceController::shared()),
      clock_(deps.clock != nullptr ? *deps.clock : platform::Clock::system()),
      executor_(deps.executor ? deps.executor : platform::MainLoop::executor()),
      log_(deps.log ? std::move(deps.log) : Logger(&SharedLogManager::logDetached)),
      alive_(std::make_shared<CoreDataManager*>(this)) {
  reloadAll();
  syncConnection_ = persistence_.coreDataDidSyncFromCloud.connect([this] { handleCloudSync(); });
}

CoreDataManager::~CoreDataManager() {
  alive_.reset();
  if (cloudSyncDebounceTask_) {
    cloudSyncDebounceTask_->cancelled = true;
    cloudSyncDebounceTask_->signal.emit(asio::cancellation_type::terminal);
  }
}

CoreDataManager& CoreDataManager::shared() {
  static CoreDataManager* instance = [] {
    Dependencies deps;
    {
      std::lock_guard lock(sharedMutex);
      sharedMade = true;
      if (sharedDependencies) deps = std::move(*sharedDependencies);
    }
    return new CoreDataManager(std::move(deps));  // lives for the whole process
  }();
  return *instance;
}

void CoreDataManager::configureShared(Dependencies deps) {
  std::lock_guard lock(sharedMutex);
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

// Publishes the decodable rows, one record per id; gives the number of rows fetched
// (undecodable ones included), or nothing when the fetch failed.
template <class Record, class Entity>
std::optional<std::size_t> CoreDataManager::loadList(platform::Published<std::vector<Record>>& list,
                                                     const char* failureText, std::vector<SortDescriptor> order) {
  auto request = Entity::fetchRequest();
  request.sortDescriptors = std::move(order);
  std::vector<std::shared_ptr<ManagedObject>> rows;
  try {
    rows = persistence_.viewContext().fetch(request);
  } catch (const std::exception& e) {
    log(failureText + LogSanitizer::sanitizeError(e), Level::error);
    return std::nullopt;
  }
  std::vector<Record> records;
  records.reserve(rows.size());
  std::vector<std::optional<platform::Date>> changedAt;  // per record: its row's updatedAt
  std::vector<bool> kept;
  std::map<platform::UUID, std::size_t> winner;  // row id -> the record that stays
  for (const auto& row : rows) {
    const auto* blob = row->find(Entity::jsonData);
    if (blob == nullptr) continue;
    auto record = recordOf<Record>(*blob);
    if (!record) continue;
    std::optional<platform::Date> changed;
    if constexpr (requires { Entity::updatedAt; }) changed = row->get(Entity::updatedAt);
    const std::size_t index = records.size();
    records.push_back(std::move(*record));
    changedAt.push_back(changed);
    kept.push_back(true);
    auto id = row->get(Entity::id);
    if (!id) continue;
    auto [it, fresh] = winner.emplace(*id, index);
    if (fresh) continue;
    const auto& best = changedAt[it->second];
    if (changed && (!best || *changed > *best)) {
      kept[it->second] = false;
      it->second = index;
    } else {
      kept[index] = false;
    }
  }
  if (winner.size() < records.size()) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < records.size(); ++i)
      if (kept[i]) {
        if (out != i) records[out] = std::move(records[i]);
        ++out;
      }
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(out), records.end());
  }
  list = std::move(records);
  return rows.size();
}

// Inserts each preset, saving and reloading after each, as the first launch does.
template <class Record, class Entity>
void CoreDataManager::seedPresets(const std::vector<Record>& presets) {
  for (const auto& preset : presets) {
    auto row = Entity::insert(persistence_.viewContext());
    row->set(Entity::id, std::optional(preset.id));
    row->set(Entity::name, std::optional(preset.name));
    row->set(Entity::updatedAt, std::optional(preset.updatedAt));
    row->set(Entity::jsonData, blobOf(preset));
    persistence_.save();
  }
}

void CoreDataManager::loadTranscriptionHistory() {
  loadList<TranscriptionRecord, TranscriptionRecordEntity>(transcriptionHistory, "Failed to load transcription history: ",
                                                           {{"timestamp", false}});
}

void CoreDataManager::loadContexts() {
  auto rows = loadList<ConversationContext, ConversationContextEntity>(contexts, "Failed to load contexts: ", {{"name", true}});
  if (rows && *rows == 0) {
    seedPresets<ConversationContext, ConversationContextEntity>(ConversationContext::presets());
    loadList<ConversationContext, ConversationContextEntity>(contexts, "Failed to load contexts: ", {{"name", true}});
  }
}

void CoreDataManager::loadPowerModes() {
  auto rows = loadList<PowerMode, PowerModeEntity>(powerModes, "Failed to load power modes: ", {{"name", true}});
  if (rows && *rows == 0) {
    seedPresets<PowerMode, PowerModeEntity>(PowerMode::presets());
    loadList<PowerMode, PowerModeEntity>(powerModes, "Failed to load power modes: ", {{"name", true}});
  }
}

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
  loadList<AIProviderConfig, AIProviderConfigEntity>(aiProviderConfigs, "Failed to load AI provider configs: ", {});
}

void CoreDataManager::loadMeetingRecords() {
  loadList<MeetingRecord, MeetingRecordEntity>(meetingRecords, "Failed to load meeting records: ", {{"recordedAt", false}});
}

void CoreDataManager::reloadAll() {
  loadTranscriptionHistory();
  loadContexts();
  loadPowerModes();
  loadCustomTemplates();
  loadVocabulary();
  loadWebhooks();
  loadKnowledgeDocuments();
  loadAIProviderConfigs();
  loadMeetingRecords();
}

// --- History ---

bool CoreDataManager::saveTranscription(const TranscriptionRecord& record) {
  auto& context = persistence_.viewContext();
  std::vector<std::shared_ptr<ManagedObject>> rows;
  try {
    rows = context.fetch({std::string(TranscriptionRecordEntity::entityName), idEquals(record.id), {}});
  } catch (const std::exception&) {
    rows.clear();  // the record still goes in as a new row
  }
  // The record takes the place of its id's row; copies from earlier saves go.
  auto row = rows.empty() ? TranscriptionRecordEntity::insert(context) : rows.front();
  for (std::size_t i = 1; i < rows.size(); ++i) context.deleteObject(rows[i]);
  row->set(TranscriptionRecordEntity::id, std::optional(record.id));
  row->set(TranscriptionRecordEntity::timestamp, std::optional(record.timestamp));
  row->set(TranscriptionRecordEntity::jsonData, blobOf(record));
  const bool saved = persistence_.save();
  loadTranscriptionHistory();
  openLocalSaveWindow();
  return saved;
}

std::optional<std::string> CoreDataManager::lastSaveFailure() const { return persistence_.lastSaveFailure(); }

void CoreDataManager::deleteTranscription(const platform::UUID& id) {
  auto& context = persistence_.viewContext();
  std::vector<std::shared_ptr<ManagedObject>> rows;
  try {
    rows = context.fetch({std::string(TranscriptionRecordEntity::entityName), idEquals(id), {}});
  } catch (const std::exception& e) {
    log("Failed to delete transcription: " + LogSanitizer::sanitizeError(e), Level::error);
    return;
  }
  removeRows(rows);
}

void CoreDataManager::deleteTranscriptions(const std::vector<platform::UUID>& ids) {
  auto& context = persistence_.viewContext();
  if (ids.empty()) return;
  // One pass over the history rows rather than one fetch per id: a selection can be large.
  const std::set<platform::UUID> wanted(ids.begin(), ids.end());
  std::vector<std::shared_ptr<ManagedObject>> rows;
  try {
    for (const auto& row : context.fetch(TranscriptionRecordEntity::fetchRequest())) {
      const auto id = row->get(TranscriptionRecordEntity::id);
      if (id && wanted.contains(*id)) rows.push_back(row);
    }
  } catch (const std::exception& e) {
    log("Failed to delete transcription: " + LogSanitizer::sanitizeError(e), Level::error);
    return;
  }
  removeRows(rows);
}

void CoreDataManager::removeRows(const std::vector<std::shared_ptr<ManagedObject>>& rows) {
  if (rows.empty()) return;
  auto& context = persistence_.viewContext();
  for (const auto& row : rows) context.deleteObject(row);
  persistence_.save();
  loadTranscriptionHistory();
}

void CoreDataManager::clearHistory() {
  auto& context = persistence_.viewContext();
  std::vector<std::shared_ptr<ManagedObject>> rows;
  try {
    rows = context.fetch(TranscriptionRecordEntity::fetchRequest());
  } catch (const std::exception& e) {
    log("Failed to clear history: " + LogSanitizer::sanitizeError(e), Level::error);
    return;
  }
  for (const auto& row : rows) context.deleteObject(row);
  persistence_.save();
  transcriptionHistory.set({});
}

void CoreDataManager::updateTranscription(const TranscriptionRecord& record) {
  auto& context = persistence_.viewContext();
  std::vector<std::shared_ptr<ManagedObject>> rows;
  try {
    rows = context.fetch({std::string(TranscriptionRecordEntity::entityName), idEquals(record.id), {}});
  } catch (const std::exception& e) {
    log("Failed to update transcription: " + LogSanitizer::sanitizeError(e), Level::error);
    return;
  }
  if (rows.empty()) return;
  const auto blob = blobOf(record);
  if (!blob) return;  // keeps the readable record rather than blanking it
  for (const auto& row : rows) {
    row->set(TranscriptionRecordEntity::timestamp, std::optional(record.timestamp));
    row->set(TranscriptionRecordEntity::jsonData, blob);
  }
  persistence_.save();
  loadTranscriptionHistory();
}

// --- Meetings ---

void CoreDataManager::fillMeetingRow(const std::shared_ptr<ManagedObject>& row, const MeetingRecord& record) {
  row->set(MeetingRecordEntity::id, std::optional(record.id));
  row->set(MeetingRecordEntity::title, std::optional(record.title));
  row->set(MeetingRecordEntity::recordedAt, std::optional(record.recordedAt));
  row->set(MeetingRecordEntity::updatedAt, std::optional(clock_.now()));
  row->set(MeetingRecordEntity::jsonData, blobOf(record));
}

void CoreDataManager::saveMeetingRecord(const MeetingRecord& record) {
  fillMeetingRow(MeetingRecordEntity::insert(persistence_.viewContext()), record);
  persistence_.save();
  loadMeetingRecords();
  openLocalSaveWindow();
}

void CoreDataManager::updateMeetingRecord(const MeetingRecord& record) {
  std::vector<std::shared_ptr<ManagedObject>> rows;
  try {
    rows = persistence_.viewContext().fetch({std::string(MeetingRecordEntity::entityName), idEquals(record.id), {}});
  } catch (const std::exception& e) {
    log("Failed to update meeting record: " + LogSanitizer::sanitizeError(e), Level::error);
    return;
  }
  if (rows.empty()) {
    saveMeetingRecord(record);
    return;
  }
  fillMeetingRow(rows.front(), record);
  persistence_.save();
  loadMeetingRecords();
}

// --- Reload pacing ---

void CoreDataManager::openLocalSaveWindow() {
  isLocalSaveInProgress_ = true;
  std::weak_ptr<CoreDataManager*> weak = alive_;
  auto task = [weak, &clock = clock_]() -> asio::awaitable<void> {
    const auto window = platform::seconds(kLocalSaveWindowSeconds);
    try {
      co_await clock.sleepFor(window);
    } catch (const boost::system::system_error&) {
      co_return;  // the loop is going away
    }
    auto self = weak.lock();
    if (!self) co_return;
    auto& manager = **self;
    manager.isLocalSaveInProgress_ = false;
    // A remote change that arrived in the window is reloaded now, spacing kept.
    if (manager.reloadWanted_) {
      manager.reloadWanted_ = false;
      manager.handleCloudSync();
    }
  };
  asio::co_spawn(executor_, std::move(task), asio::detached);
}

void CoreDataManager::handleCloudSync() {
  if (isLocalSaveInProgress_) {
    reloadWanted_ = true;
    return;
  }
  auto delay = platform::seconds(kReloadDebounceSeconds);
  if (lastReloadTime_) {
    // Too soon after the last reload: one trailing reload once the spacing allows.
    const auto spacing = platform::seconds(minimumReloadInterval);
    const auto since = clock_.monotonicNow() - *lastReloadTime_;
    if (since < spacing) delay = std::max(delay, std::chrono::duration_cast<platform::Clock::Duration>(spacing - since));
  }
  scheduleReload(delay);
}

void CoreDataManager::scheduleReload(platform::Clock::Duration delay) {
  if (cloudSyncDebounceTask_) {
    cloudSyncDebounceTask_->cancelled = true;
    cloudSyncDebounceTask_->signal.emit(asio::cancellation_type::terminal);
  }
  auto task = std::make_shared<Pending>();
  cloudSyncDebounceTask_ = task;
  std::weak_ptr<CoreDataManager*> weak = alive_;
  auto reload = [weak, task, delay, &clock = clock_]() -> asio::awaitable<void> {
    try {
      co_await clock.sleepFor(delay);
    } catch (const boost::system::system_error&) {
      co_return;  // cancelled by a later change
    }
    if (task->cancelled) co_return;
    auto self = weak.lock();
    if (!self) co_return;
    auto& manager = **self;
    manager.cloudSyncDebounceTask_.reset();
    const auto now = clock.monotonicNow();
    if (manager.lastReloadTime_ && now - *manager.lastReloadTime_ < platform::seconds(minimumReloadInterval)) {
      manager.handleCloudSync();  // waits for the rest of the spacing
      co_return;
    }
    manager.lastReloadTime_ = now;
    manager.reloadAll();
    manager.log("Reloaded data after iCloud sync", Level::info);
  };
  // The completion handler keeps the task, whose signal holds the reload's slot, until the end.
  asio::co_spawn(executor_, std::move(reload),
                 asio::bind_cancellation_slot(task->signal.slot(), [task](const std::exception_ptr&) {}));
}

}  // namespace orvale
