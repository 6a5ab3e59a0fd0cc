/*
 * Collects correction entries and writes them to disk in batches, with the mutable state in one
 * State object used from steps posted to its strand. The constructor posts the load first, so
 * later steps find it done. With a file, log() leads to append(), which parks the entry in
 * `unsaved` and starts one timer; when that fires, save() merges the batch into the file and takes
 * the resulting list as `entries`. Without a file, append() adds to `entries` directly. flush()
 * and entries() post their own step and block until it has run, behind whatever the caller logged
 * before.
 */
#include "keyboard/prediction/CorrectionQualityLogService.h"

#include "core/Constants.h"
#include "core/services/CorrectionQualityLogFile.h"
#include "keyboard/KeyboardLogWriter.h"
#include "platform/store/Containers.h"
#include "platform/text/Text.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <future>

namespace orvale::keyboard {

namespace asio = platform::asio;

namespace {
constexpr const char* kQualityCategory = "CorrectionQuality";
constexpr std::size_t kContextWords = 5;
// Each save re-reads, rewrites and syncs the whole file: the entries of a few seconds of typing
// share one, rather than one following every corrected word.
constexpr auto kQualitySaveDelay = std::chrono::seconds(2);
}  // namespace

// Shared so that queued steps and the timer can hold it weakly and do nothing once the service is
// gone; flush() and entries() hold it strongly for their own step.
struct CorrectionQualityLogService::State {
  State(std::optional<std::filesystem::path> path, KeyboardLogWriter& logWriter, asio::any_io_executor executor)
      : queue(asio::make_strand(std::move(executor))), saveDelay(queue), log(logWriter) {
    if (path) file.emplace(std::move(*path));
  }

  // Declared before `saveDelay`, which is constructed from it: members are initialised in this
  // order.
  asio::strand<asio::any_io_executor> queue;
  asio::steady_timer saveDelay;  // on `queue`
  KeyboardLogWriter& log;
  std::optional<CorrectionQualityLogFile> file;
  // Touched only on `queue`.
  std::vector<CorrectionQualityEntry> entries;
  std::vector<CorrectionQualityEntry> unsaved;
  // True while a timer wait is pending. flush() leaves it set, so an entry logged after a flush
  // joins the wait already running and may be saved in under two seconds.
  bool saveQueued = false;

  void load() {
    if (!file) return;
    std::string error;
    entries = file->read(&error);
    if (!error.empty()) {
      log.log("Failed to load correction quality log: " + error, kQualityCategory, LogEntry::LogLevel::error);
      return;
    }
    std::error_code ec;
    if (std::filesystem::exists(file->path(), ec))
      log.log("Loaded " + std::to_string(entries.size()) + " correction quality entries", kQualityCategory,
              LogEntry::LogLevel::info);
  }

  void append(CorrectionQualityEntry entry, const std::shared_ptr<State>& self) {
    if (!file) {
      entries.push_back(std::move(entry));
      // With 501 entries the range from begin to end - 500 holds one element, so just the oldest
      // goes.
      if (entries.size() > maxEntries)
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(maxEntries));
      return;
    }
    unsaved.push_back(std::move(entry));
    // Entries logged within kQualitySaveDelay share one save; flush() saves at once.
    if (saveQueued) return;
    saveQueued = true;
    saveDelay.expires_after(kQualitySaveDelay);
    saveDelay.async_wait([weak = std::weak_ptr<State>(self)](const boost::system::error_code&) {
      if (auto state = weak.lock()) {
        state->saveQueued = false;
        state->save();
      }
    });
  }

  // Needs `file` to be set: append() starts the timer only with a file, and flush() checks first.
  void save() {
    if (unsaved.empty()) return;  // an earlier flush saved them
    auto result = file->add(unsaved);
    if (result.loadError)
      log.log("Failed to load correction quality log: " + *result.loadError, kQualityCategory, LogEntry::LogLevel::error);
    if (!result.saved) {
      log.log("Failed to save correction quality log: " + result.saveError.value_or("unknown error"), kQualityCategory,
              LogEntry::LogLevel::error);
      return;  // kept in `unsaved` for the next save
    }
    unsaved.clear();
    // The batch becomes visible to entries() here, not in append(), so a caller who wants it
    // listed at once calls flush() first.
    entries = std::move(result.entries);
  }
};

CorrectionQualityLogService::CorrectionQualityLogService(std::optional<std::filesystem::path> file,
                                                         KeyboardLogWriter& log, asio::any_io_executor executor)
    : state_(std::make_shared<State>(std::move(file), log, std::move(executor))) {
  asio::post(state_->queue, [weak = std::weak_ptr<State>(state_)] {
    if (auto state = weak.lock()) state->load();
  });
}

CorrectionQualityLogService::~CorrectionQualityLogService() = default;

CorrectionQualityLogService& CorrectionQualityLogService::shared() {
  static CorrectionQualityLogService service(
      []() -> std::optional<std::filesystem::path> {
        // A throw here would escape the static's initialisation; without a path the service still
        // runs, in memory only.
        try {
          return platform::ContainerPaths::shared().appGroupContainer(Constants::appGroupIdentifier) /
                 std::string(correctionQualityLogFileName);
        } catch (...) {
          return std::nullopt;
        }
      }(),
      KeyboardLogWriter::shared(), platform::sharedPool().get_executor());
  return service;
}

void CorrectionQualityLogService::log(CorrectionQualityEntry entry) {
  try {
    // The queue holds the service weakly: an entry queued as the service goes is dropped.
    asio::post(state_->queue, [weak = std::weak_ptr<State>(state_), entry = std::move(entry)]() mutable {
      if (auto state = weak.lock()) state->append(std::move(entry), state);
    });
  } catch (...) {
    // Lost; the writer goes on typing.
  }
}

void CorrectionQualityLogService::flush() {
  // The posted step refers to this local promise, which outlives it because wait() returns only
  // after set_value().
  std::promise<void> done;
  auto finished = done.get_future();
  // A save queued by the last entries may still sit behind this step: save them here, or a
  // writer that flushes before it exits would lose them.
  asio::post(state_->queue, [&done, state = state_] {
    if (state->file) state->save();
    done.set_value();
  });
  finished.wait();
}

std::vector<CorrectionQualityEntry> CorrectionQualityLogService::entries() {
  std::promise<std::vector<CorrectionQualityEntry>> done;
  auto finished = done.get_future();
  asio::post(state_->queue, [&done, state = state_] { done.set_value(state->entries); });
  return finished.get();
}

std::string CorrectionQualityLogService::contextBefore(std::string_view text, std::string_view word) {
  // The comparison is byte for byte, so a word in other capitals or followed by a space is not
  // taken off.
  if (!word.empty() && text.ends_with(word)) text.remove_suffix(word.size());
  text = platform::text::trimWhitespace(text);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t space = text.find(' ', start);
    const std::size_t end = space == std::string_view::npos ? text.size() : space;
    // Runs of spaces give empty pieces, which are dropped: in "hello   world" the second and third
    // spaces find end == start.
    if (end > start) pieces.push_back(text.substr(start, end - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  const std::size_t first = pieces.size() > kContextWords ? pieces.size() - kContextWords : 0;
  std::string out;
  for (std::size_t i = first; i < pieces.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += pieces[i];
  }
  return out;
}

}  // namespace orvale::keyboard
