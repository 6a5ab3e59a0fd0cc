/*
 * Keeps the download in a session object apart from the view, and draws the sheet from what that
 * session publishes. When the page appears, start spawns run, which opens the vector store and
 * then reads the service's progress events one by one. handleProgress publishes each event, and a
 * completed vault goes through saveVault to the record store first and the settings list second.
 * Cancel and Retry act on the same session through its flags, which are plain bools without a
 * lock, so callbacks and coroutine rely on sharing one executor.
 */
#include "app/screens/knowledge/ObsidianDownloadSheet.h"

#include "app/knowledge/ObsidianVaultFolder.h"
#include "app/persistence/OrvaleModel.h"
#include "app/persistence/SharedSettings.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/ObjectContext.h"
#include "platform/Published.h"
#include "platform/text/Text.h"
#include "platform/RawEnum.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <chrono>
#include <filesystem>
#include <limits>

namespace orvale {

using namespace ui;

namespace {

void downloadSheetLog(std::string message, LogEntry::LogLevel level) {
  SharedLogManager::logDetached(std::move(message), "Obsidian", level);
}

// Fits a 64-bit count into the entity's 32-bit field by clamping, not wrapping: -5 becomes 0 and
// 3'000'000'000 becomes 2'147'483'647.
std::int32_t vaultEntityCount(std::int64_t n) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, std::numeric_limits<std::int32_t>::max()));
}

// One sheet's download: it outlives the sheet's view, so a download the user only swiped
// away still finishes and is recorded.
struct VaultDownloadSession : platform::ObservableObject {
  platform::Published<SyncProgress> progress{this, SyncProgress::starting()};
  // Set only at the end of saveVault, so it means the vault has been recorded, not merely that the
  // last event arrived.
  platform::Published<bool> isComplete{this, false};
  // Holds the text the sheet shows as its subtitle after a failure. Retry clears it, which brings
  // the progress view back.
  platform::Published<std::optional<std::string>> downloadError{this, std::nullopt};
  // Set by Cancel and read by run around each wait for an event; start clears it for a new
  // attempt.
  bool cancelled = false;
  // True while run is at work. Each ordinary exit from run must clear it, or start would refuse a
  // later Retry.
  bool running = false;

  ObsidianVaultManifest manifest;
  std::shared_ptr<ObsidianSyncService> service;
  std::shared_ptr<ObsidianVectorStore> store;
  // Neither this nor settings is owned here; both come from the environment, may be null, and must
  // outlive a download that continues after the sheet is gone.
  platform::ObjectContext* context = nullptr;
  SharedSettings* settings = nullptr;

  void fail(std::string description) { downloadError.set(std::move(description)); }

  // The vault's entity, one per id, and its record in the settings store's list.
  void saveVault(const ObsidianVault& completed) {
    // Works on a copy, because the incoming vault is const and its status and local path change
    // before it is recorded.
    ObsidianVault v = completed;
    v.status = ObsidianVaultStatus::synced;
    // The notes go into a folder of the vault's own inside the notes folder, named safely
    // from its published title and made now, so the first note has somewhere to go.
    if (const auto notes = ObsidianVaultFolder::notesFolder()) {
      // A folder that cannot be made is only logged. The vault is still saved, without a new local
      // path, since reading it does not depend on writing notes.
      try {
        v.localPath = ObsidianVaultFolder::make(*notes, v.name).string();
      } catch (const ObsidianVaultFolderError& e) {
        downloadSheetLog(std::string(e.what()) + "; notes cannot be written to this vault", LogEntry::LogLevel::warning);
      }
    }
    try {
      // Thrown inside the try so that a missing record store takes the same path as a failed save:
      // it is logged and shown in the sheet.
      if (context == nullptr) throw std::runtime_error("The record store is not available.");
      // Looking the id up first makes a repeated download update the existing entity; a new one is
      // inserted only when there is no match.
      auto rows = context->fetch({std::string(ObsidianVaultEntity::entityName), platform::EqualsPredicate{"id", v.id}, {}});
      auto entity = rows.empty() ? ObsidianVaultEntity::insert(*context) : rows.front();
      entity->set(ObsidianVaultEntity::id, std::optional(v.id));
      entity->set(ObsidianVaultEntity::name, std::optional(v.name));
      entity->set(ObsidianVaultEntity::iCloudPath, std::optional(v.iCloudPath));
      entity->set(ObsidianVaultEntity::lastIndexed, v.lastIndexed);
      // The time of this save, unlike lastIndexed, which is carried over from the vault.
      entity->set(ObsidianVaultEntity::lastSynced, std::optional(std::chrono::system_clock::now()));
      entity->set(ObsidianVaultEntity::noteCount, std::optional(vaultEntityCount(v.noteCount)));
      entity->set(ObsidianVaultEntity::chunkCount, std::optional(vaultEntityCount(v.chunkCount)));
      entity->set(ObsidianVaultEntity::status, std::optional(std::string(platform::rawValue(v.status))));
      entity->set(ObsidianVaultEntity::embeddingModel, std::optional(manifest.embeddingModel));
      context->save();
      downloadSheetLog("Saved vault to Core Data: " + v.name, LogEntry::LogLevel::info);
    } catch (const std::exception& e) {
      downloadSheetLog("Failed to save vault to Core Data: " + std::string(e.what()), LogEntry::LogLevel::error);
      fail(e.what());
      // Leaving here keeps a vault whose record failed to save out of the settings list, and
      // isComplete stays unset.
      return;
    }
    if (settings != nullptr) {
      // An entry with the same id is replaced whole, not merged, so the list holds no second entry
      // for a vault downloaded again.
      settings->obsidianVaults.modify([&](std::vector<ObsidianVault>& list) {
        auto it = std::find_if(list.begin(), list.end(), [&](const ObsidianVault& o) { return o.id == v.id; });
        if (it == list.end()) list.push_back(v);
        else *it = v;
      });
    }
    isComplete.set(true);
  }

  void handleProgress(SyncProgress p) {
    const auto kind = p.kind;
    // Published before the event is acted on. A copy is passed, so p stays usable for the error
    // text and the vault below.
    progress.set(p);
    if (kind == SyncProgress::Kind::error) {
      downloadSheetLog("Download error: " + p.errorDescription, LogEntry::LogLevel::error);
      fail(p.errorDescription);
    } else if (kind == SyncProgress::Kind::complete && p.vault) {
      saveVault(*p.vault);
      // saveVault returns nothing and reports failure only through downloadError, so that is what
      // decides whether success is logged.
      if (!downloadError.get()) downloadSheetLog("Download complete: " + p.vault->name, LogEntry::LogLevel::info);
    }
  }

  // Static, with the shared pointer taken by value: the coroutine frame then owns the session and
  // keeps it alive after the view has dropped it.
  static boost::asio::awaitable<void> run(std::shared_ptr<VaultDownloadSession> self) {
    self->running = true;
    std::optional<std::string> openFailure;
    try {
      // The task holds its own reference to the store, and an exception from open() comes back
      // through the co_await into the catch below.
      auto open = [store = self->store] { store->open(); };
      co_await platform::runBlocking(std::move(open));
    } catch (const std::exception& e) {
      openFailure = e.what();
    }
    if (openFailure) {
      downloadSheetLog("Failed to open vector store: " + *openFailure, LogEntry::LogLevel::error);
      self->fail(*openFailure);
      // Without this reset, Retry after a failed open would return at once from start.
      self->running = false;
      co_return;
    }
    auto stream = self->service->downloadVault(co_await boost::asio::this_coro::executor,
                                               ObsidianDownloadSheet::vaultRecord(self->manifest), self->store);
    // Ends when the stream has no more events or the user cancels. The flag is tested again after
    // the wait because Cancel may be tapped during it; an event that arrives then is dropped, so a
    // cancelled download is not recorded even if that event was the completion.
    while (!self->cancelled) {
      auto next = co_await stream.next();
      if (!next || self->cancelled) break;
      self->handleProgress(std::move(*next));
    }
    self->running = false;
  }

  // Called both when the page appears and by Retry. A call while running is set does nothing,
  // which keeps a second appearance from starting a parallel download.
  void start(const boost::asio::any_io_executor& executor) {
    if (running) return;
    cancelled = false;
    boost::asio::co_spawn(executor, run(std::static_pointer_cast<VaultDownloadSession>(shared_from_this_())),
                          boost::asio::detached);
  }

  // Weak, because a shared pointer to itself would keep the session alive for good. It must be
  // assigned before start is called: otherwise lock() gives null and run would have no session to
  // work on.
  std::weak_ptr<VaultDownloadSession> weakSelf;
  std::shared_ptr<VaultDownloadSession> shared_from_this_() { return weakSelf.lock(); }
};

// Shared by Done and Retry. It fills the width it is given, so the caller adds the side padding.
Node filledSheetButton(std::string title, std::function<void()> action, std::string id) {
  return Button(std::move(action), Text(std::move(title))
                                       .font(Font::headline())
                                       .foregroundStyle(Color::white(1))
                                       .maxWidthInfinity()
                                       .padding()
                                       .background(Color::named("blue"))
                                       .clipShape("roundedRectangle", 12))
      .buttonStyle("plain")
      .accessibilityIdentifier(std::move(id));
}

}  // namespace

std::string ObsidianDownloadSheet::vaultName(const ObsidianVaultManifest& manifest) {
  return manifest.notes.empty() ? "Untitled Vault" : manifest.notes.front().title;
}

ObsidianVault ObsidianDownloadSheet::vaultRecord(const ObsidianVaultManifest& manifest) {
  ObsidianVault v;
  v.id = manifest.vaultId;
  v.name = vaultName(manifest);
  v.iCloudPath = "vaults/" + manifest.vaultId.uuidString() + "/";
  v.lastIndexed = manifest.indexedAt;
  v.noteCount = manifest.noteCount;
  v.chunkCount = manifest.chunkCount;
  // Only the starting status; saveVault changes it to synced on its own copy.
  v.status = ObsidianVaultStatus::downloading;
  v.autoRefreshEnabled = true;
  // From here on the values are fixed defaults, not read from the manifest.
  v.dailyNotePath = "Daily Notes/{date}.md";
  v.newNotesFolder = "Inbox";
  v.chunkSize = 500;
  v.chunkOverlap = 50;
  v.similarityThreshold = 0.7F;
  return v;
}

// The third of twelve files, a.md, reads "Downloading a.md (3/12)". The finished kinds give an
// empty text because the title and subtitle state the outcome.
std::string ObsidianDownloadSheet::progressDetail(const SyncProgress& p) {
  switch (p.kind) {
    case SyncProgress::Kind::starting: return "Preparing...";
    case SyncProgress::Kind::uploading:
      return "Uploading " + p.fileName + " (" + std::to_string(p.fileIndex) + "/" + std::to_string(p.totalFiles) + ")";
    case SyncProgress::Kind::downloading:
      return "Downloading " + p.fileName + " (" + std::to_string(p.fileIndex) + "/" + std::to_string(p.totalFiles) + ")";
    case SyncProgress::Kind::processing: return p.message;
    case SyncProgress::Kind::complete:
    case SyncProgress::Kind::error: return "";
  }
  return "";
}

Node ObsidianDownloadSheet::body(Context& ctx) const {
  // Builds the session for the state kept under "download". The lambda captures ctx by reference,
  // so it may only run during this call; what the session needs later is copied into it.
  auto& session = ctx.stateObject<VaultDownloadSession>("download", [this, &ctx] {
    auto s = std::make_shared<VaultDownloadSession>();
    s->weakSelf = s;
    s->manifest = manifest;
    s->service = syncService;
    s->store = vectorStore;
    // A missing object in the environment is tolerated here. Without the record store the download
    // runs but ends in a failure at the save; without the settings only the list update is
    // skipped.
    try {
      s->context = &ctx.environmentObject<platform::ObjectContext>();
    } catch (const std::logic_error&) {
      s->context = nullptr;
    }
    try {
      s->settings = &ctx.environmentObject<SharedSettings>();
    } catch (const std::logic_error&) {
      s->settings = nullptr;
    }
    return s;
  });
  // A plain pointer for the callbacks below. The view's state owns the session, so these callbacks
  // must not be called after that state is gone, except as far as a running download still holds
  // it.
  VaultDownloadSession* sp = &session;
  const auto executor = ctx.runtime().executor();
  const SyncProgress& progress = session.progress.get();
  const bool complete = session.isComplete.get();
  const auto& error = session.downloadError.get();
  auto dismiss = ctx.environment().dismiss;

  Node icon = [&]() -> Node {
    switch (progress.kind) {
      case SyncProgress::Kind::uploading: return Symbol("icloud.and.arrow.up");
      case SyncProgress::Kind::complete: return Symbol("checkmark.circle.fill");
      case SyncProgress::Kind::error: return Symbol("exclamationmark.triangle.fill");
      // Starting, downloading and processing share the spinner.
      default: return ProgressView().scaleEffect(1.5);
    }
  }();
  const Color iconColor = Color::named(progress.kind == SyncProgress::Kind::error    ? "red"
                                       : progress.kind == SyncProgress::Kind::complete ? "green"
                                                                                        : "blue");
  std::string title;
  // The recorded outcome takes precedence over the latest event: completion first, then failure,
  // and only then the kind of progress.
  if (complete) title = "Download Complete";
  else if (error) title = "Download Failed";
  else {
    switch (progress.kind) {
      case SyncProgress::Kind::starting: title = "Starting Download..."; break;
      case SyncProgress::Kind::uploading: title = "Uploading..."; break;
      case SyncProgress::Kind::downloading: title = "Downloading..."; break;
      case SyncProgress::Kind::processing: title = "Processing..."; break;
      case SyncProgress::Kind::complete: title = "Complete"; break;
      case SyncProgress::Kind::error: title = "Error"; break;
    }
  }
  // Until there is an outcome this shows the totals from the manifest, not how much has arrived so
  // far.
  const std::string subtitle = complete ? "Vault is now available for use with Power Modes"
                               : error  ? *error
                                        : platform::text::countText(manifest.noteCount, "note") + " \u2022 " +
                                             platform::text::countText(manifest.chunkCount, "chunk");

  std::vector<Node> column{Spacer(),
                           std::move(icon).font(Font::system(60)).foregroundStyle(iconColor).accessibilityIdentifier("download.icon"),
                           Text(title).font(Font::title2().weighted("semibold")).accessibilityIdentifier("download.title"),
                           Text(subtitle)
                               .font(Font::subheadline())
                               .foregroundStyle(Color::secondary())
                               .multilineTextAlignment("center")
                               .padding("horizontal", 16)
                               .accessibilityIdentifier("download.subtitle")};
  // Decides the bar, the detail line and the toolbar's Cancel together, so they vanish at once
  // when the download ends either way.
  const bool inProgress = !complete && !error;
  if (inProgress) {
    column.push_back(ProgressView(progress.progressValue(), 1.0)
                         .tint(Color::named("blue"))
                         .padding("horizontal", 40)
                         .accessibilityIdentifier("download.progress"));
    column.push_back(Text(progressDetail(progress)).font(Font::caption()).foregroundStyle(Color::secondary()).accessibilityIdentifier("download.detail"));
  }
  column.push_back(Spacer());
  if (complete) {
    column.push_back(filledSheetButton("Done", [dismiss] { dismiss(); }, "download.done").padding("horizontal", 40));
  } else if (error) {
    column.push_back(VStack({filledSheetButton("Retry",
                                               [sp, executor] {
                                                 // The old error is cleared before the restart;
                                                 // otherwise the sheet would go on showing the
                                                 // failure while the new attempt runs.
                                                 sp->downloadError.set(std::nullopt);
                                                 sp->isComplete.set(false);
                                                 sp->start(executor);
                                               },
                                               "download.retry"),
                             Button([dismiss] { dismiss(); },
                                    Text("Cancel").font(Font::headline()).foregroundStyle(Color::named("blue")))
                                 .buttonStyle("plain")
                                 .accessibilityIdentifier("download.cancelFailed")},
                            12)
                         .padding("horizontal", 40));
  }
  Node page = VStack(std::move(column), 24).padding().navigationTitle("Download Vault").set(prop::navigationBarTitleDisplayMode, std::string("inline"));
  if (inProgress)
    page.toolbar("cancellationAction", Button(
                                           [sp, dismiss] {
                                             // Raises the flag before closing the sheet, since
                                             // closing alone does not stop the download. The wait
                                             // in progress is not interrupted: run notices the
                                             // flag when its pending next() returns. The Cancel
                                             // shown after a failure only closes the sheet.
                                             sp->cancelled = true;
                                             dismiss();
                                           },
                                           Text("Cancel"))
                                           .accessibilityIdentifier("download.cancel"));
  page.onAppear([sp, executor] { sp->start(executor); });
  return NavigationStack(std::move(page));
}

}  // namespace orvale
