// The record store with a full history: saving one dictation (replace-by-id lookup, save,
// and the reload of the whole history list) when 5,000 records are stored.

#include "app/persistence/CoreDataManager.h"
#include "app/persistence/OrvaleModel.h"
#include "app/persistence/PersistenceController.h"
#include "platform/store/CloudMirror.h"
#include "platform/store/Containers.h"
#include "platform/json/JSONCoding.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <filesystem>

using namespace orvale;
using platform::UUID;
namespace fs = std::filesystem;

namespace {

// Times one save through CoreDataManager on top of a long stored history. FullStore writes that
// history straight into the view context, saves it once, and only then creates the manager. The
// benchmark then hands the manager one new record per pass, numbered on from the stored ones. Ids
// are random, so a pass adds a record instead of replacing one, and the store grows slowly during
// the run.
TranscriptionRecord sampleRecord(int n) {
  auto r = TranscriptionRecord::make(UUID::random(), "raw text of dictation " + std::to_string(n),
                                     "The delivered text of dictation number " + std::to_string(n) +
                                         ", about as long as a short paragraph someone would dictate into a message.",
                                     FormattingMode::email, AIProvider::openAI,
                                     platform::dateFromSecondsSinceReferenceDate(800'000'000.0 + n), 12.5, false);
  r.estimatedCost = 0.0012;
  return r;
}

// The clock and io context are declared before the two objects that use them, and so are destroyed
// after them.
struct FullStore {
  fs::path home = fs::temp_directory_path() / ("orvale-bench-" + UUID::random().uuidString());
  platform::ManualClock clock;
  boost::asio::io_context io;
  std::unique_ptr<PersistenceController> persistence;
  std::unique_ptr<CoreDataManager> manager;

  explicit FullStore(int records) {
    auto quiet = [](std::string, std::string, LogEntry::LogLevel) {};
    PersistenceController::Dependencies pd;
    pd.container = home / "group";
    pd.fallbackFolder = home / "support";
    pd.clock = &clock;
    pd.mirror = platform::CloudMirror::none();
    pd.mainExecutor = io.get_executor();
    pd.log = quiet;
    persistence = std::make_unique<PersistenceController>(std::move(pd));
    auto& context = persistence->viewContext();
    // Rows bypass saveTranscription, which reloads the whole history: 5,000 growing reloads would
    // read about 12.5 million records.
    for (int i = 0; i < records; ++i) {
      auto r = sampleRecord(i);
      auto row = TranscriptionRecordEntity::insert(context);
      // The id and timestamp columns come from the same record as the JSON, so the two copies
      // agree.
      row->set(TranscriptionRecordEntity::id, std::optional(r.id));
      row->set(TranscriptionRecordEntity::timestamp, std::optional(r.timestamp));
      row->set(TranscriptionRecordEntity::jsonData,
               std::optional(platform::bytesFromString(platform::json::encodeJSONText(r))));
    }
    persistence->save();
    CoreDataManager::Dependencies md;
    md.persistence = persistence.get();
    md.clock = &clock;
    md.executor = io.get_executor();
    md.log = quiet;
    manager = std::make_unique<CoreDataManager>(std::move(md));
  }
  // The manager points into the persistence controller, so it goes first, and both are gone before
  // their files are deleted. The error_code overload keeps a failed removal from throwing out of
  // the destructor.
  ~FullStore() {
    manager.reset();
    persistence.reset();
    std::error_code ec;
    fs::remove_all(home, ec);
  }
};

}  // namespace

// One new dictation saved while 5,000 are stored.
static void BM_SaveTranscriptionWith5000Records(benchmark::State& state) {
  FullStore store(5000);
  // Seeding used 0 to 4999, so the first timed record is number 5000, dated one second after the
  // newest stored one.
  int n = 5000;
  for (auto _ : state) {
    auto record = sampleRecord(n++);
    store.manager->saveTranscription(record);
    benchmark::DoNotOptimize(store.manager->transcriptionHistory->size());
  }
  state.counters["stored"] = static_cast<double>(store.manager->transcriptionHistory->size());
}
BENCHMARK(BM_SaveTranscriptionWith5000Records)->Unit(benchmark::kMillisecond);
