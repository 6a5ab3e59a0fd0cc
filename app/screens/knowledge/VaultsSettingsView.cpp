/*
 * Draws the settings screen for Obsidian vaults: the cloud folder's state, the published vaults
 * and the size of the local data, with download, refresh and clear. Refresh and clear only raise a
 * counter; the counter is part of a task's name, so the next build starts a new task, which moves
 * blocking work to the pool and reports back by setting state. Remote vaults live in that state,
 * while the local records are fetched anew on each build and matched to them by vault id. The
 * download sheet gets the same sync service and store as the screen.
 */
#include "app/screens/knowledge/VaultsSettingsView.h"

#include "app/screens/knowledge/ObsidianDownloadSheet.h"
#include "app/knowledge/ObsidianSyncError.h"
#include "app/knowledge/ObsidianVaultFolder.h"
#include "app/persistence/OrvaleModel.h"
#include "app/persistence/SharedSettings.h"
#include "core/services/SharedLogManager.h"
#include "platform/text/Formatters.h"
#include "platform/store/ObjectContext.h"

#include <sys/stat.h>

#include <algorithm>

namespace orvale {

using namespace ui;

namespace {

void vaultsScreenLog(std::string message, LogEntry::LogLevel level) {
  SharedLogManager::logDetached(std::move(message), "Obsidian", level);
}

// The services a screen keeps while it is shown.
struct VaultsScreenServices {
  // Shared ownership, since the tasks and the sheet take copies and may still be using a service
  // when the screen has gone.
  std::shared_ptr<ObsidianSyncService> sync;
  std::shared_ptr<ObsidianVectorStore> store;
};

// Gives an empty list for a missing context and for a fetch that throws. It runs inside each
// build, where an escaping store error would take the whole screen down; the vaults then show as
// not downloaded.
std::vector<std::shared_ptr<platform::ManagedObject>> fetchLocalVaultRows(platform::ObjectContext* context) {
  if (context == nullptr) return {};
  try {
    return context->fetch({std::string(ObsidianVaultEntity::entityName), std::nullopt, {{"name", true}}});
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

std::string VaultsSettingsView::footerText(std::size_t count) {
  return std::to_string(count) + " vault" + (count == 1 ? "" : "s") + " in the cloud folder";
}

std::string VaultsSettingsView::publishStepText(const std::optional<std::filesystem::path>& vaultsFolder) {
  // The folder as the cloud folder holds it, not this computer's path to it.
  if (vaultsFolder) return "It publishes the vault into Orvale's Obsidian folder in the cloud folder";
  return "It publishes the vault into a folder of its own inside the synced folder";
}

// "<vault name>" is shown literally, as a pattern: the folder /a/notes reads "/a/notes/<vault
// name>".
std::string VaultsSettingsView::notesFolderText(const std::optional<std::filesystem::path>& notesFolder) {
  if (!notesFolder) return std::string(kNoNotesFolderText);
  return "Notes that Power Modes write go into " + (*notesFolder / "<vault name>").string();
}

// Answers 0 for a missing path, a failed stat or anything but a regular file, so a database not
// yet made counts as empty and is no error. Only the one file at dbPath is measured.
std::int64_t VaultsSettingsView::localStorageSize(const std::string& dbPath) {
  struct stat st {};
  if (::stat(dbPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

// Takes one of two forms by isDownloaded: a mark with the last sync time, or a download button.
// localVault and its lastSynced may each be missing even for a downloaded vault, so both are
// tested before use.
Node VaultRow::body(Context& ctx) const {
  const auto formatters = platform::Formatters::current();
  const auto now = ctx.clock().now();
  std::vector<Node> top{VStack({Text(ObsidianDownloadSheet::vaultName(manifest)).font(Font::headline()).accessibilityIdentifier("vaultRow.name"),
                                HStack({Label(std::to_string(manifest.noteCount), "doc.text"),
                                        Label(std::to_string(manifest.chunkCount), "square.grid.3x3")},
                                       12)
                                    .font(Font::caption())
                                    .foregroundStyle(Color::secondary())},
                               4, "leading"),
                        Spacer()};
  if (isDownloaded) {
    std::vector<Node> mark{Symbol("checkmark.circle.fill").foregroundStyle(Color::named("green")).set(prop::imageScale, std::string("large")).accessibilityIdentifier("vaultRow.downloaded")};
    if (localVault && localVault->lastSynced)
      mark.push_back(Text(formatters.relative(*localVault->lastSynced, now)).font(Font::caption2()).foregroundStyle(Color::secondary()).accessibilityIdentifier("vaultRow.synced"));
    top.push_back(VStack(std::move(mark), 4, "trailing"));
  } else {
    // Copied out of the row, as the button fires after this method has returned. An empty callback
    // is skipped, since calling one would throw.
    auto download = onDownload;
    top.push_back(Button([download] { if (download) download(); }, Label("Download", "icloud.and.arrow.down").font(Font::subheadline()))
                      .buttonStyle("bordered")
                      .accessibilityIdentifier("vaultRow.download"));
  }
  std::vector<Node> lines{HStack(std::move(top)),
                          HStack({Symbol("clock"), Text("Indexed " + formatters.relative(manifest.indexedAt, now))}, 4)
                              .font(Font::caption2())
                              .foregroundStyle(Color::secondary())};
  // Estimated from the local record's chunk count and not the manifest's, because a vault
  // published again may have another count than the copy held here. The test expects 3 * 6,344 =
  // 19,032 bytes for 3 chunks.
  if (isDownloaded && localVault)
    lines.push_back(HStack({Symbol("internaldrive"), Text(formatters.byteCount(estimatedLocalBytes(localVault->chunkCount)))}, 4)
                        .font(Font::caption2())
                        .foregroundStyle(Color::secondary())
                        .accessibilityIdentifier("vaultRow.size"));
  // The gesture sits on the whole row but acts only for downloaded vaults.
  auto details = onViewDetails;
  const bool downloaded = isDownloaded;
  return VStack(std::move(lines), 8, "leading")
      .padding("vertical", 4)
      .onTapGesture([downloaded, details] {
        if (downloaded && details) details();
      })
      .accessibilityIdentifier("vaultRow." + manifest.vaultId.uuidString());
}

Node VaultsSettingsView::body(Context& ctx) const {
  // Kept under this key from one build to the next. Services passed in by the caller win; defaults
  // are made only where none was given.
  auto& services = ctx.stateObject<VaultsScreenServices>("services", [this] {
    auto s = std::make_shared<VaultsScreenServices>();
    s->sync = syncService ? syncService : ObsidianSyncService::make();
    s->store = vectorStore ? vectorStore : std::make_shared<ObsidianVectorStore>(RAGEmbeddingModel::openAISmall);
    return s;
  });
  // These are handles to state kept outside this object, as body() is const and runs again after
  // changes. Callbacks and tasks copy the handles and so read the value current when they run.
  auto remoteVaults = ctx.state<std::vector<ObsidianVaultManifest>>("remoteVaults");
  auto isLoading = ctx.state<bool>("isLoading", false);
  auto errorMessage = ctx.state<std::optional<std::string>>("errorMessage");
  auto showingError = ctx.state<bool>("showingError", false);
  auto selectedVault = ctx.state<std::optional<ObsidianVaultManifest>>("selectedVault");
  auto showingDownloadSheet = ctx.state<bool>("showingDownloadSheet", false);
  auto iCloudAvailable = ctx.state<bool>("isICloudAvailable", false);
  // Raising this changes the name of the refresh task and so starts a new one; with 0 the task
  // runs when the screen is first shown.
  auto refreshCount = ctx.state<int>("refreshCount", 0);
  // 0 stands for never pressed: the clear task is attached only above 0, so opening the screen
  // clears nothing.
  auto clearCount = ctx.state<int>("clearCount", 0);
  auto changes = ctx.state<int>("localChanges", 0);  // bumped when this screen changes the records

  // A missing environment object is reported by std::logic_error. Both lookups turn that into
  // null, so the screen still lists vaults without records or settings.
  platform::ObjectContext* context = nullptr;
  try {
    context = &ctx.environmentObject<platform::ObjectContext>();
  } catch (const std::logic_error&) {
    context = nullptr;
  }
  SharedSettings* settings = nullptr;
  try {
    settings = &ctx.environmentObject<SharedSettings>();
  } catch (const std::logic_error&) {
    settings = nullptr;
  }
  // Fetched on every build: the download sheet's save shows when the sheet goes.
  const auto rows = fetchLocalVaultRows(context);
  // Copied into plain values. The id stays optional, and a record without one matches no remote
  // vault below.
  std::vector<LocalVaultSummary> localVaults;
  for (const auto& row : rows)
    localVaults.push_back({row->get(ObsidianVaultEntity::id), row->get(ObsidianVaultEntity::name).value_or(""),
                           row->get(ObsidianVaultEntity::chunkCount).value_or(0), row->get(ObsidianVaultEntity::lastSynced)});

  auto sync = services.sync;
  auto store = services.store;
  const auto formatters = platform::Formatters::current();

  auto refreshButtonLabel = [] { return Label("Refresh", "arrow.clockwise"); };
  auto startRefresh = [refreshCount] { refreshCount.set(refreshCount.get() + 1); };

  std::vector<Node> statusRow{Symbol("folder.fill").foregroundStyle(Color::named("blue")), Text("Cloud Folder"), Spacer()};
  // The spinner takes the place of the status text, so an earlier "Connected" is not shown while
  // the folder is being checked again.
  if (isLoading.get()) statusRow.push_back(ProgressView().accessibilityIdentifier("vaults.loading"));
  else if (iCloudAvailable.get())
    statusRow.push_back(Text("Connected").foregroundStyle(Color::named("green")).accessibilityIdentifier("vaults.status"));
  else
    statusRow.push_back(Text("Not Available").foregroundStyle(Color::named("red")).accessibilityIdentifier("vaults.status"));

  std::vector<Node> available;
  for (const auto& manifest : remoteVaults.get()) {
    const auto match = std::find_if(localVaults.begin(), localVaults.end(),
                                    [&](const LocalVaultSummary& l) { return l.id && *l.id == manifest.vaultId; });
    const bool downloaded = match != localVaults.end();
    available.push_back(ui::view(VaultRow{manifest, downloaded,
                                          downloaded ? std::optional(*match) : std::nullopt,
                                          [selectedVault, showingDownloadSheet, manifest] {
                                            // Set before the flag, since the sheet's builder reads
                                            // the selection and shows an empty view when there is
                                            // none.
                                            selectedVault.set(manifest);
                                            showingDownloadSheet.set(true);
                                          },
                                          [] {}})
                            .id(manifest.vaultId.uuidString()));
  }
  std::optional<Node> footer;
  if (!remoteVaults.get().empty()) footer = Text(footerText(remoteVaults.get().size())).accessibilityIdentifier("vaults.footer");
  // Also reached without a cloud folder, since the refresh then empties the list. The third step's
  // wording and the orange line tell the two cases apart.
  if (remoteVaults.get().empty()) {
    std::vector<Node> steps{Label(std::string(kCloudFolderStep), "1.circle"), Label(std::string(kIndexStep), "2.circle"),
                            Label(publishStepText(sync->iCloudURL()), "3.circle"), Label(std::string(kAppearStep), "4.circle")};
    std::vector<Node> empty{Symbol("desktopcomputer").font(Font::system(48)).foregroundStyle(Color::named("purple", 0.6)),
                            Text("No Vaults Available").font(Font::headline()),
                            VStack({Text("To use Obsidian vaults with Orvale:").font(Font::subheadline()).foregroundStyle(Color::secondary()),
                                    VStack(std::move(steps), 4, "leading").font(Font::caption()).foregroundStyle(Color::secondary())},
                                   8, "leading")
                                .padding("horizontal", 16)};
    if (!iCloudAvailable.get())
      empty.push_back(Text(std::string(kNoCloudFolderText))
                          .font(Font::caption())
                          .foregroundStyle(Color::named("orange"))
                          .padding("top", 4)
                          .accessibilityIdentifier("vaults.signIn"));
    empty.push_back(Button(startRefresh, refreshButtonLabel()).buttonStyle("bordered").padding("top", 8).accessibilityIdentifier("vaults.emptyRefresh"));
    available.push_back(VStack(std::move(empty), 16).maxWidthInfinity().padding("vertical", 24).accessibilityIdentifier("vaults.empty"));
  }

  std::vector<Node> storage{HStack({Label("Local Storage", "internaldrive"), Spacer(),
                                    Text(formatters.byteCount(localStorageSize(store->dbPath())))
                                        .foregroundStyle(Color::secondary())
                                        .accessibilityIdentifier("vaults.storageSize")})};
  // Depends on the records and not on the file's size: the database file may remain after
  // clearing, and the button goes nonetheless.
  if (!localVaults.empty())
    storage.push_back(Button([clearCount] { clearCount.set(clearCount.get() + 1); }, Label("Clear All Local Data", "trash"))
                          .role("destructive")
                          .accessibilityIdentifier("vaults.clear"));

  Node list = List({Section({HStack(std::move(statusRow))}, Text("Cloud Folder")),
                    Section(std::move(available), Text("Available Vaults"), std::move(footer)),
                    Section(std::move(storage), "Storage", notesFolderText(ObsidianVaultFolder::notesFolder()))})
                  .navigationTitle("Obsidian Vaults")
                  .set(prop::navigationBarTitleDisplayMode, std::string("large"));
  list.toolbar("topBarTrailing", Button(startRefresh, refreshButtonLabel()).disabled(isLoading.get()).accessibilityIdentifier("vaults.refresh"));

  list.task("vaults-refresh-" + std::to_string(refreshCount.get()),
            [sync, remoteVaults, isLoading, iCloudAvailable, errorMessage, showingError]() -> boost::asio::awaitable<void> {
              // Both the early co_return and the end of the task clear this flag. A new way out
              // has to do the same, or the spinner stays and the toolbar button remains disabled.
              isLoading.set(true);
              auto check = [sync] { return sync->isICloudAvailable(); };
              // Runs on the pool so that a slow folder does not hold up the screen; the lambda's
              // own copy of sync keeps the service alive meanwhile.
              const bool available = co_await platform::runBlocking(std::move(check));
              iCloudAvailable.set(available);
              if (!available) {
                vaultsScreenLog("Cloud folder not available - skipping vault refresh", LogEntry::LogLevel::info);
                remoteVaults.set({});
                isLoading.set(false);
                co_return;
              }
              // The try block only records its outcome, and exactly one of the three ends up set:
              // a list, a cloud folder that is gone, or another error. That is why the last branch
              // can dereference otherError without a test.
              std::optional<std::vector<ObsidianVaultManifest>> found;
              std::optional<ObsidianSyncError> syncError;
              std::optional<std::string> otherError;
              try {
                found = co_await sync->listRemoteVaults();
              } catch (const ObsidianSyncError& e) {
                // The folder can vanish between the check above and the listing. That is treated
                // like its absence at the start: the list empties and no alert comes.
                if (e.kind() == ObsidianSyncError::Kind::iCloudNotAvailable) syncError = e;
                else otherError = e.errorDescription();
              } catch (const std::exception& e) {
                otherError = e.what();
              }
              if (found) {
                remoteVaults.set(*found);
                vaultsScreenLog("Found " + std::to_string(found->size()) + " remote vaults", LogEntry::LogLevel::info);
              } else if (syncError) {
                remoteVaults.set({});
              } else {
                // remoteVaults is left alone here, so the list from an earlier refresh stays in
                // place behind the alert.
                errorMessage.set(*otherError);
                showingError.set(true);
                vaultsScreenLog("Failed to list remote vaults: " + *otherError, LogEntry::LogLevel::error);
              }
              isLoading.set(false);
            });
  if (clearCount.get() > 0)
    list.task("vaults-clear-" + std::to_string(clearCount.get()),
              [store, context, settings, errorMessage, showingError, changes]() -> boost::asio::awaitable<void> {
                std::optional<std::string> failure;
                try {
                  auto clear = [store] {
                    store->open();
                    store->clearAll();
                  };
                  // The vector data goes first: if opening or clearing throws, the records and
                  // settings below are untouched and the vaults still show as downloaded.
                  co_await platform::runBlocking(std::move(clear));
                  std::vector<platform::UUID> removed;
                  if (context != nullptr) {
                    for (const auto& row : fetchLocalVaultRows(context)) {
                      // Ids are noted before the deletion, as the settings are trimmed by them
                      // after the save.
                      if (auto id = row->get(ObsidianVaultEntity::id)) removed.push_back(*id);
                      context->deleteObject(row);
                    }
                    // One save covers all deletions. It comes before the settings change, so a
                    // save that throws leaves the settings list whole.
                    context->save();
                  }
                  // The downloaded vaults leave the list Power Modes pick from with their data.
                  if (settings != nullptr && !removed.empty())
                    settings->obsidianVaults.modify([&](std::vector<ObsidianVault>& list) {
                      // Only vaults whose records were just deleted are dropped; other entries in
                      // the settings stay.
                      std::erase_if(list, [&](const ObsidianVault& v) {
                        return std::find(removed.begin(), removed.end(), v.id) != removed.end();
                      });
                    });
                } catch (const std::exception& e) {
                  failure = e.what();
                }
                if (failure) {
                  errorMessage.set("Failed to clear data: " + *failure);
                  showingError.set(true);
                  vaultsScreenLog("Failed to clear local data: " + *failure, LogEntry::LogLevel::error);
                } else {
                  vaultsScreenLog("Cleared all local Obsidian data", LogEntry::LogLevel::info);
                }
                // Raised after a failure too. The new value brings a rebuild, which fetches the
                // records and measures the file again; on success this task sets no other state
                // that would do so.
                changes.set(changes.get() + 1);
              });

  list.sheet(showingDownloadSheet.binding(), [selectedVault, sync, store](Context&) -> Node {
    const auto shown = selectedVault.get();
    if (!shown) return EmptyView();
    return ui::view(ObsidianDownloadSheet{*shown, sync, store});
  });
  // One alert serves both tasks: a listing error comes as it is, a clearing error with "Failed to
  // clear data: " before it. Until the first error there is no message, hence the empty default.
  list.alert("Error", showingError.binding(), {Button("OK", [showingError] { showingError.set(false); })},
             errorMessage.get().value_or(""));
  return NavigationStack(std::move(list));
}

}  // namespace orvale
