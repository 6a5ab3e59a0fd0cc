#pragma once
// The record store here is one SQLite file (platform/store/ObjectStore.h); the name is the one callers use.
// The app's gateway to the record store: nine published lists read from the blob rows of
// their entities, history and meeting writes, and a paced reload when other devices' records
// arrive. The history list is the app's one history, newest first; the settings store reaches
// it through historyStore().
//
// Rows whose blob is absent or unreadable are skipped, never deleted. Each list holds one
// record per id (the row changed last by `updatedAt`, else the first in the list's order).
// Presets are seeded only into an entity that has no rows at all.
//
// The history is its HistoryStore's (HistoryStore.h: its read, pages, index, search, totals
// and unreadable rows); the manager holds it, publishes its list and version, and forwards the
// history's calls to it, so the screens bind to the manager alone.
//
// Reload pacing on the injected clock: a local insert opens a 3 s window in which remote
// changes wait; reloads start at least 5 s apart and remote changes less than 0.5 s apart
// collapse into one. A change that has to wait is not dropped: one reload follows when the
// window closes or the spacing allows. Main loop only; nothing here throws.

#include "app/persistence/HistoryIndex.h"
#include "app/persistence/HistoryStore.h"
#include "app/persistence/MemoryTier.h"
#include "app/persistence/TranscriptionHistoryStore.h"
#include "core/knowledge/KnowledgeDocument.h"
#include "core/models/AIProviderConfig.h"
#include "core/models/ConversationContext.h"
#include "core/models/CustomTemplate.h"
#include "core/models/LogEntry.h"
#include "core/models/MeetingRecord.h"
#include "core/models/PowerMode.h"
#include "core/models/TranscriptionRecord.h"
#include "core/models/VocabularyEntry.h"
#include "core/models/Webhook.h"
#include "platform/Clock.h"
#include "platform/Published.h"
#include "platform/Signal.h"
#include "platform/UUID.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class PersistenceController;

namespace platform {
class ManagedObject;
struct SortDescriptor;
}  // namespace platform

class CoreDataManager : public platform::ObservableObject {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;

  struct Dependencies {
    PersistenceController* persistence = nullptr;  // PersistenceController::shared() when none
    platform::Clock* clock = nullptr;              // the system clock when none
    boost::asio::any_io_executor executor;         // the main loop when empty
    Logger log;                                    // SharedLogManager::logDetached when none
  };

  static constexpr double kLocalSaveWindowSeconds = 3.0;
  static constexpr double kReloadDebounceSeconds = 0.5;
  static constexpr double minimumReloadInterval = 5.0;  // seconds between two reloads

  // Loads the eight lists other than the history (seeding the presets into an empty store),
  // starts reading the history on the shared pool and starts listening for
  // coreDataDidSyncFromCloud.
  explicit CoreDataManager(Dependencies deps);
  ~CoreDataManager() override;
  CoreDataManager(const CoreDataManager&) = delete;
  CoreDataManager& operator=(const CoreDataManager&) = delete;

  // The process-wide manager over PersistenceController::shared(), made on first use from the
  // dependencies given to configureShared(), else with the system clock and the main loop.
  static CoreDataManager& shared();
  // Before the first use of shared(); throws std::logic_error after it.
  static void configureShared(Dependencies deps);

  // --- Published lists, each replaced as a whole ---
  // The whole history, newest first: read at its first read (all records decoded), which a
  // caller that needs every record makes; the History tab reads historyIndex() and historyRecord().
  platform::Published<std::vector<TranscriptionRecord>> transcriptionHistory{this, {}};
  // Moves on at every change of the history, also while the whole list has not been read, and
  // when the start's read of the history is in.
  platform::Published<std::uint64_t> historyVersion{this, 0};
  platform::Published<std::vector<ConversationContext>> contexts{this, {}};               // by name
  platform::Published<std::vector<PowerMode>> powerModes{this, {}};                       // by name
  platform::Published<std::vector<CustomTemplate>> customTemplates{this, {}};             // by name
  platform::Published<std::vector<VocabularyEntry>> vocabulary{this, {}};                 // by recognized word
  platform::Published<std::vector<Webhook>> webhooks{this, {}};                           // by name
  platform::Published<std::vector<KnowledgeDocument>> knowledgeDocuments{this, {}};       // by name
  platform::Published<std::vector<AIProviderConfig>> aiProviderConfigs{this, {}};         // store order
  platform::Published<std::vector<MeetingRecord>> meetingRecords{this, {}};               // newest first

  // --- Loaders: a failed fetch is logged and keeps the list as it was ---
  void loadTranscriptionHistory();
  void loadContexts();  // seeds the context presets into an entity with no rows
  void loadPowerModes();  // seeds the Power Mode presets into an entity with no rows
  void loadCustomTemplates();
  void loadVocabulary();
  void loadWebhooks();
  void loadKnowledgeDocuments();
  void loadAIProviderConfigs();
  void loadMeetingRecords();

  // --- History: the history store's (HistoryStore.h says what each does) ---
  const HistoryIndex& historyIndex();
  std::optional<TranscriptionRecord> historyRecord(std::size_t position);
  std::optional<TranscriptionRecord> historyRecord(const platform::UUID& id);
  bool isHistoryArriving() const;
  // Work that reads the history at start (memory updates) waits here.
  boost::asio::awaitable<void> untilHistoryIsIn();
  void whenHistoryIsIn(std::function<void()> run);  // not run at all when the manager goes first
  // The History tab lists these until the start's read is in.
  std::size_t arrivingHistoryCount();
  std::optional<TranscriptionRecord> arrivingHistoryRecord(std::size_t position);
  std::size_t unreadableHistoryRecords() const;
  std::vector<TranscriptionRecord> recentHistory(std::size_t count);
  std::vector<TranscriptionRecord> historyInContext(const platform::UUID& contextId);
  std::vector<TranscriptionRecord> recentHistory(std::size_t count, const std::function<bool(const HistoryIndex&, std::size_t)>& keeps);
  void forEachPendingForMemory(MemoryTier tier, const std::optional<platform::UUID>& contextId,
                               const std::optional<platform::UUID>& powerModeId,
                               const std::function<bool(const TranscriptionRecord&)>& more);
  std::optional<HistoryIndex::Totals> historyTotals();
  // Also opens the local-save window. True once the record is in the store file (false: the
  // save failed and was logged).
  bool saveTranscription(const TranscriptionRecord& record);
  // Why the last save failed, in words for the user; nothing after a save that worked.
  std::optional<std::string> lastSaveFailure() const;
  void deleteTranscription(const platform::UUID& id);
  void deleteTranscriptions(const std::vector<platform::UUID>& ids);
  void clearHistory();
  void deleteRecordedUpTo(platform::Date cutoff, std::function<void(std::size_t removed)> done);
  void updateTranscription(const TranscriptionRecord& record);

  // --- Meetings ---
  void saveMeetingRecord(const MeetingRecord& record);
  // Rewrites the first row of the record's id, or inserts it as saveMeetingRecord does.
  void updateMeetingRecord(const MeetingRecord& record);

  // The receiver of coreDataDidSyncFromCloud: starts the paced reload.
  void handleCloudSync();

  bool isLocalSaveInProgress() const { return isLocalSaveInProgress_; }

  // The history as the settings store sees it.
  TranscriptionHistoryStore& historyStore() { return history_.settingsView(); }

private:
  struct Pending;

  void log(std::string message, LogEntry::LogLevel level) const;
  void reloadAll();
  void openLocalSaveWindow();
  void scheduleReload(platform::Clock::Duration delay);
  template <class Record, class Entity>
  std::optional<std::size_t> loadList(platform::Published<std::vector<Record>>& list, const char* failureText,
                                      std::vector<platform::SortDescriptor> order);
  // The list's decodable records, as loadList publishes them; nothing when the fetch failed.
  template <class Record, class Entity>
  std::optional<std::vector<Record>> readList(const char* failureText, std::vector<platform::SortDescriptor> order,
                                              std::size_t* rowsFetched, std::size_t* unreadable = nullptr);
  template <class Record, class Entity>
  void seedPresets(const std::vector<Record>& presets);
  void fillMeetingRow(const std::shared_ptr<platform::ManagedObject>& row, const MeetingRecord& record);

  PersistenceController& persistence_;
  platform::Clock& clock_;
  boost::asio::any_io_executor executor_;
  Logger log_;
  HistoryStore history_;  // fills and moves transcriptionHistory and historyVersion

  bool isLocalSaveInProgress_ = false;
  // A remote change arrived while it could not be reloaded; one reload follows.
  bool reloadWanted_ = false;
  std::optional<platform::Clock::MonotonicTime> lastReloadTime_;  // none: the distant past
  std::shared_ptr<Pending> cloudSyncDebounceTask_;
  std::shared_ptr<CoreDataManager*> alive_;
  platform::ScopedConnection syncConnection_;
};

}  // namespace orvale
