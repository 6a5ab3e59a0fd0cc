// The stored lists (templates, Power Modes, quick actions, app categories, webhooks, pending
// audio), the vocabulary and the history retention.

#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsInternal.h"
#include "core/LogSanitizer.h"

#include "platform/text/Text.h"

#include <algorithm>
#include <filesystem>

namespace orvale {

using namespace settings_detail;
using platform::PropertyListValue;
using platform::UUID;
using Level = LogEntry::LogLevel;
namespace K = Constants::Keys;
namespace fs = std::filesystem;

namespace {

// The index of the first element with the id, if any.
template <class T>
std::optional<std::size_t> indexOf(const std::vector<T>& list, const UUID& id) {
  // Takes the first match by a linear search. The index holds just until the list gains or loses
  // an element, so callers use it at once.
  auto it = std::find_if(list.begin(), list.end(), [&](const T& e) { return e.id == id; });
  if (it == list.end()) return std::nullopt;
  return static_cast<std::size_t>(it - list.begin());
}

// Is `file` (links resolved) a regular file inside one of `folders`?
bool isOwnRegularFile(const fs::path& file, const std::vector<fs::path>& folders) {
  // canonical() resolves links and fails for a path that does not exist, so a link placed inside
  // an own folder is judged by where it points. With no folders given the answer is false.
  std::error_code ec;
  const auto real = fs::canonical(file, ec);
  if (ec || !fs::is_regular_file(real, ec)) return false;
  for (const auto& folder : folders) {
    // The weak form accepts a folder that does not exist yet. One that still cannot be resolved is
    // passed over and the others are tried.
    const auto root = fs::weakly_canonical(folder, ec);
    if (ec) continue;
    // Compares whole path components, not characters. For the folder /app/tmp, /app/tmp/a.wav
    // matches, while /app/tmp-old/a.wav differs at the second component. The file must also have a
    // component left over, so the folder itself does not count.
    auto [r, f] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (r == root.end() && f != real.end()) return true;
  }
  return false;
}

}  // namespace

// --- Templates (loaded whole when they decode, even empty) ---

void SharedSettings::loadCustomTemplates() {
  // When loadList() finds nothing to load, the property keeps the value it has; a stored empty
  // list is assigned like any other.
  if (auto loaded = loadList<CustomTemplate>(keyString(K::customTemplates)))
    assignLoaded(customTemplates, std::move(loaded->elements), loaded->guard);
}

// The local store is written first, then the cloud. While a pull is running, syncToiCloud()
// returns early and just the local write happens.
void SharedSettings::saveCustomTemplates() {
  store(keyString(K::customTemplates), jsonData(customTemplates.get()));
  syncToiCloud();
}

// --- Power Modes ---

void SharedSettings::loadPowerModes() {
  // The presets only when nothing is stored: a list that cannot be read in full keeps what it can.
  if (auto loaded = loadList<PowerMode>(keyString(K::powerModes)))
    assignLoaded(powerModes, std::move(loaded->elements), loaded->guard);
  else
    assignLoaded(powerModes, PowerMode::presets(), keyString(K::powerModes), std::nullopt);
}

void SharedSettings::savePowerModes() {
  store(keyString(K::powerModes), jsonData(powerModes.get()));
  syncToiCloud();
}

// Duplicate ids are not checked, so the caller must bring a fresh one. With two modes sharing an
// id, the methods that use indexOf() act on the first, while deletePowerMode() removes both.
void SharedSettings::addPowerMode(const PowerMode& mode) {
  powerModes.modify([&](auto& list) { list.push_back(mode); });
}

// An unknown id is ignored, not added. The mode is taken by value so that its updatedAt can be
// stamped here, whatever time the caller passed.
void SharedSettings::updatePowerMode(PowerMode mode) {
  auto index = indexOf(powerModes.get(), mode.id);
  if (!index) return;
  mode.updatedAt = clock_->now();
  powerModes.modify([&](auto& list) { list[*index] = std::move(mode); });
}

void SharedSettings::deletePowerMode(const UUID& id) {
  powerModes.modify([&](auto& list) { std::erase_if(list, [&](const PowerMode& m) { return m.id == id; }); });
}

// One index serves both changes because neither adds or removes an element. The mode keeps its
// place in the list, so unarchiving brings it back where it was.
void SharedSettings::archivePowerMode(const UUID& id) {
  auto index = indexOf(powerModes.get(), id);
  if (!index) return;
  powerModes.modify([&](auto& list) { list[*index].isArchived = true; });
  powerModes.modify([&](auto& list) { list[*index].updatedAt = clock_->now(); });
}

void SharedSettings::unarchivePowerMode(const UUID& id) {
  auto index = indexOf(powerModes.get(), id);
  if (!index) return;
  powerModes.modify([&](auto& list) { list[*index].isArchived = false; });
  powerModes.modify([&](auto& list) { list[*index].updatedAt = clock_->now(); });
}

// Returns copies in list order, so changing a result does not change the setting. Edits go through
// updatePowerMode().
std::vector<PowerMode> SharedSettings::activePowerModes() const {
  std::vector<PowerMode> out;
  std::copy_if(powerModes->begin(), powerModes->end(), std::back_inserter(out), [](const PowerMode& m) { return !m.isArchived; });
  return out;
}

std::vector<PowerMode> SharedSettings::archivedPowerModes() const {
  std::vector<PowerMode> out;
  std::copy_if(powerModes->begin(), powerModes->end(), std::back_inserter(out), [](const PowerMode& m) { return m.isArchived; });
  return out;
}

// Count and time are changed on a copy that replaces the original in one step, so the list is
// never seen with one updated and not the other.
void SharedSettings::incrementPowerModeUsage(const UUID& id) {
  auto index = indexOf(powerModes.get(), id);
  if (!index) return;
  PowerMode mode = powerModes.get()[*index];
  mode.usageCount += 1;
  mode.updatedAt = clock_->now();
  // The text is built before the mode is moved into the list, since its name can't be relied on
  // afterwards. A count of 4 is stored and logged as 5.
  const auto line = "Power Mode '" + mode.name + "' usage incremented to " + std::to_string(mode.usageCount);
  powerModes.modify([&](auto& list) { list[*index] = std::move(mode); });
  log(line, kPowerMode, Level::info);
}

// --- Quick actions ---

void SharedSettings::loadQuickActions() {
  if (!defaults_) return;
  // With nothing stored, the switch keeps its current value. If a value is stored but boolForKey()
  // throws, it is loaded as off.
  if (auto read = storedValue(keyString(kQuickSuggestionsEnabled))) {
    bool enabled = false;
    try {
      enabled = defaults_->boolForKey(keyString(kQuickSuggestionsEnabled));
    } catch (const platform::UserDefaultsError&) {
    }
    assignLoaded(quickSuggestionsEnabled, enabled, keyString(kQuickSuggestionsEnabled), read);
  }
  if (auto loaded = loadList<QuickAction>(keyString(kQuickActions)))
    assignLoaded(quickActions, std::move(loaded->elements), loaded->guard);
}

// Writes the list alone; quickSuggestionsEnabled has a key of its own and is not stored here.
void SharedSettings::saveQuickActions() {
  store(keyString(kQuickActions), jsonData(quickActions.get()));
  syncToiCloud();
}

// The stable sort keeps list order among equal positions: a, b, c with orders 2, 1, 1 come out as
// b, c, a. Negative or repeated orders are therefore harmless.
std::vector<QuickAction> SharedSettings::enabledQuickActions() const {
  std::vector<QuickAction> out;
  std::copy_if(quickActions->begin(), quickActions->end(), std::back_inserter(out), [](const QuickAction& a) { return a.isEnabled; });
  std::stable_sort(out.begin(), out.end(), [](const QuickAction& a, const QuickAction& b) { return a.order < b.order; });
  return out;
}

// --- App categories ---

void SharedSettings::loadAppCategoryOverrides() {
  if (auto loaded = loadList<UserAppCategoryOverride>(keyString(K::userAppCategoryOverrides)))
    assignLoaded(userAppCategoryOverrides, std::move(loaded->elements), loaded->guard);
}

void SharedSettings::saveAppCategoryOverrides() { store(keyString(K::userAppCategoryOverrides), jsonData(userAppCategoryOverrides.get())); }

// The user's override wins, then the default of a known app, and an app with neither gives
// nullopt. A result therefore does not prove that an override exists; hasAppCategoryOverride()
// answers that.
std::optional<AppCategory> SharedSettings::appCategoryOverride(std::string_view bundleId) const {
  for (const auto& o : userAppCategoryOverrides.get())
    if (o.bundleId == bundleId) return o.category;
  if (auto app = AppInfo::app(bundleId)) return app->defaultCategory;
  return std::nullopt;
}

// Removing the old entry and appending the new one in a single change keeps at most one override
// per app, and no reader sees the app without one in between. The entry moves to the end of the
// list.
void SharedSettings::setAppCategoryOverride(const std::string& bundleId, AppCategory category) {
  userAppCategoryOverrides.modify([&](auto& list) {
    std::erase_if(list, [&](const UserAppCategoryOverride& o) { return o.bundleId == bundleId; });
    list.push_back(UserAppCategoryOverride{bundleId, category, clock_->now()});
  });
}

void SharedSettings::removeAppCategoryOverride(std::string_view bundleId) {
  userAppCategoryOverrides.modify(
      [&](auto& list) { std::erase_if(list, [&](const UserAppCategoryOverride& o) { return o.bundleId == bundleId; }); });
}

bool SharedSettings::hasAppCategoryOverride(std::string_view bundleId) const {
  return std::any_of(userAppCategoryOverrides->begin(), userAppCategoryOverrides->end(),
                     [&](const UserAppCategoryOverride& o) { return o.bundleId == bundleId; });
}

// Goes through the built-in apps, so an override for any other app does not show up here. A
// built-in app is listed under its effective category: with default A and override B it appears
// under B and not under A.
std::vector<AppInfo> SharedSettings::apps(AppCategory category) const {
  std::vector<AppInfo> out;
  for (const auto& app : AppInfo::builtInApps())
    if (appCategoryOverride(app.id) == category) out.push_back(app);
  return out;
}

// --- Webhooks: tokens only in the keychain ---

void SharedSettings::loadWebhooks() {
  // Fills in each webhook's token after the list is read, because the stored form has none.
  // Without a stored list the setting is left alone.
  auto loaded = loadList<Webhook>(keyString(K::webhooks));
  if (!loaded) return;
  bool clearInDocument = false;
  for (auto& w : loaded->elements) {
    if (w.authToken && !w.authToken->empty()) {
      clearInDocument = true;  // an earlier release's document; the save below moves it
      // A token found in the document bypasses readSecret(), so it is made known to the log
      // sanitizer here. It is kept in the element, from where saveWebhooks() puts it into the
      // keychain.
      LogSanitizer::rememberSecret(*w.authToken);
      continue;
    }
    // A secret that is missing or could not be read becomes an empty token. updateWebhook() relies
    // on this to tell an untouched token from a newly entered one.
    auto stored = readSecret(Webhook::keychainAccount(w.id));
    w.authToken = stored.value_or("");
  }
  assignLoaded(webhooks, std::move(loaded->elements), loaded->guard);
  // Comes after the assignment, whose save rewrites the document without tokens, and is needed
  // just when the old document held one.
  if (clearInDocument) checkpointQuietly(defaults_.get());
}

// Secrets go to the keychain before the document is written. The other way round, an interruption
// could erase a token from an old document before it was kept anywhere else. An empty or unset
// token removes the keychain item.
void SharedSettings::saveWebhooks() {
  for (const auto& w : webhooks.get()) {
    const auto account = Webhook::keychainAccount(w.id);
    if (w.authToken && !w.authToken->empty())
      saveSecret(account, *w.authToken);
    else
      deleteSecret(account);
  }
  // The stored form never carries a token.
  store(keyString(K::webhooks), jsonData(webhooks.get()));
}

void SharedSettings::addWebhook(const Webhook& webhook) {
  // An invalid webhook throws before anything has changed, neither the list nor the keychain
  // bookkeeping.
  if (auto invalid = webhook.validationError()) throw *invalid;
  // A token supplied with the webhook settles its account, so the mark for an unreadable secret is
  // lifted before the list changes and is saved.
  if (webhook.authToken) unreadableAccounts_.erase(Webhook::keychainAccount(webhook.id));
  webhooks.modify([&](auto& list) { list.push_back(webhook); });
}

void SharedSettings::updateWebhook(Webhook webhook) {
  auto index = indexOf(webhooks.get(), webhook.id);
  // The id is looked up before validation, so an unknown webhook is ignored without an exception
  // even when it is invalid.
  if (!index) return;
  if (auto invalid = webhook.validationError()) throw *invalid;
  if (webhook.authToken && !webhook.authToken->empty() && webhook.authToken != webhooks.get()[*index].authToken)
    unreadableAccounts_.erase(Webhook::keychainAccount(webhook.id));
  webhook.updatedAt = clock_->now();
  webhooks.modify([&](auto& list) { list[*index] = std::move(webhook); });
}

// The secret needs its own deletion because saveWebhooks() visits just the webhooks still in the
// list. The id is then taken out of every Power Mode, so that none refers to a webhook that no
// longer exists.
void SharedSettings::deleteWebhook(const UUID& id) {
  webhooks.modify([&](auto& list) { std::erase_if(list, [&](const Webhook& w) { return w.id == id; }); });
  deleteSecret(Webhook::keychainAccount(id));
  powerModes.modify([&](auto& modes) {
    for (auto& m : modes) std::erase(m.enabledWebhookIds, id);
  });
}

// A webhook must be enabled itself, have the right type and be chosen by the mode; switching it
// off overrides the mode's choice. The result follows the order of the webhook list, not that of
// the mode's ids.
std::vector<Webhook> SharedSettings::webhooksOfType(const PowerMode& mode, WebhookType type) const {
  std::vector<Webhook> out;
  for (const auto& w : webhooks.get())
    if (w.isEnabled && w.type == type &&
        std::find(mode.enabledWebhookIds.begin(), mode.enabledWebhookIds.end(), w.id) != mode.enabledWebhookIds.end())
      out.push_back(w);
  return out;
}

// Time and status change together in one step. updatedAt stays as it is, since a trigger is not an
// edit. A status of nullopt clears the previous one.
void SharedSettings::recordWebhookTrigger(const UUID& id, std::optional<std::string> status) {
  auto index = indexOf(webhooks.get(), id);
  if (!index) return;
  webhooks.modify([&](auto& list) {
    list[*index].lastTriggered = clock_->now();
    list[*index].lastStatus = std::move(status);
  });
}

// --- Note vaults, knowledge documents, Tethra apps ---

void SharedSettings::loadObsidianVaults() {
  if (auto loaded = loadList<ObsidianVault>(keyString(kObsidianVaultsKey))) assignLoaded(obsidianVaults, std::move(loaded->elements), loaded->guard);
}

void SharedSettings::saveObsidianVaults() {
  store(keyString(kObsidianVaultsKey), jsonData(obsidianVaults.get()));
  syncToiCloud();
}

void SharedSettings::loadKnowledgeDocuments() {
  if (auto loaded = loadList<KnowledgeDocument>(keyString(K::knowledgeDocuments)))
    assignLoaded(knowledgeDocuments, std::move(loaded->elements), loaded->guard);
}

// Stored on this device alone: the push has no item for knowledge documents.
void SharedSettings::saveKnowledgeDocuments() { store(keyString(K::knowledgeDocuments), jsonData(knowledgeDocuments.get())); }

void SharedSettings::addKnowledgeDocument(const KnowledgeDocument& document) {
  knowledgeDocuments.modify([&](auto& list) { list.push_back(document); });
}

void SharedSettings::deleteKnowledgeDocument(const UUID& id) {
  knowledgeDocuments.modify([&](auto& list) { std::erase_if(list, [&](const KnowledgeDocument& d) { return d.id == id; }); });
}

void SharedSettings::loadTethraApps() {
  if (auto loaded = loadList<TethraApp>(keyString(K::tethraApps))) assignLoaded(tethraApps, std::move(loaded->elements), loaded->guard);
}

void SharedSettings::saveTethraApps() { store(keyString(K::tethraApps), jsonData(tethraApps.get())); }

// The first entry for a bundle id stays. Adding the app again changes nothing, even if its other
// fields differ.
void SharedSettings::addTethraApp(const TethraApp& app) {
  if (containsTethraApp(app.bundleId)) return;
  tethraApps.modify([&](auto& list) { list.push_back(app); });
}

void SharedSettings::removeTethraApp(std::string_view bundleId) {
  tethraApps.modify([&](auto& list) { std::erase_if(list, [&](const TethraApp& a) { return a.bundleId == bundleId; }); });
}

bool SharedSettings::containsTethraApp(std::string_view bundleId) const {
  return std::any_of(tethraApps->begin(), tethraApps->end(), [&](const TethraApp& a) { return a.bundleId == bundleId; });
}

// Read from its own stored value on each call and not checked against tethraApps, so the result
// may be an app that has since been removed from the list. Anything other than readable data gives
// nullopt.
std::optional<TethraApp> SharedSettings::lastUsedTethraApp() const {
  auto read = storedValue(keyString(K::tethraLastUsedApp));
  if (!read || !read->isData()) return std::nullopt;
  try {
    return json::decodeJSONText<TethraApp>(platform::stringFromBytes(*read->asData()));
  } catch (const json::DecodingError&) {
    return std::nullopt;
  }
}

// --- Pending audio ---

void SharedSettings::loadPendingAudioQueue() {
  if (auto loaded = loadList<PendingAudio>(keyString(kPendingAudioQueue))) {
    // No attempt survives the process that ran it: a record still marked as running waits again.
    for (auto& p : loaded->elements)
      if (p.status == PendingAudioStatus::processing) p.status = PendingAudioStatus::pending;
    assignLoaded(pendingAudioQueue, std::move(loaded->elements), loaded->guard);
  }
}

void SharedSettings::savePendingAudioQueue() { store(keyString(kPendingAudioQueue), jsonData(pendingAudioQueue.get())); }

// Drops the record and leaves the recording on disk; removePendingAudioAndFile() deals with both.
void SharedSettings::removePendingAudio(const UUID& id) {
  pendingAudioQueue.modify([&](auto& list) { std::erase_if(list, [&](const PendingAudio& p) { return p.id == id; }); });
}

// Counts as an attempt on every call, whatever the status: it stamps the time and raises
// retryCount. finishPendingAudioAttempt() does neither, so an attempt opened here and closed there
// takes the count from 0 to 1, not to 2.
void SharedSettings::updatePendingAudio(const UUID& id, PendingAudioStatus status, std::optional<std::string> error) {
  auto index = indexOf(pendingAudioQueue.get(), id);
  if (!index) return;
  pendingAudioQueue.modify([&](auto& list) {
    auto& p = list[*index];
    p.status = status;
    p.lastError = std::move(error);
    p.lastAttemptAt = clock_->now();
    p.retryCount += 1;
  });
}

void SharedSettings::cleanUpExpiredPendingAudio() {
  const auto days = pendingAudioRetentionDays.get();
  // A period below one day switches the cleanup off instead of expiring everything.
  if (days < 1) return;
  const auto now = clock_->now();
  // The cap is applied while the value is still 64 bits wide, so the cast to int cannot overflow:
  // 5,000,000,000 days becomes 1,000,000. With 7 days on the 10th the cutoff falls on the 3rd, and
  // a record created exactly at the cutoff stays.
  const auto cutoff = calendar_.addingDays(now, -static_cast<int>(std::min<std::int64_t>(days, 1'000'000))).value_or(now);
  // The ids are collected first because each removal changes the queue that this loop walks
  // through.
  std::vector<UUID> expired;
  for (const auto& p : pendingAudioQueue.get())
    if (p.createdAt < cutoff) expired.push_back(p.id);
  for (const auto& id : expired) removePendingAudioAndFile(id);
}

void SharedSettings::removePendingAudioAndFile(const UUID& id) {
  auto index = indexOf(pendingAudioQueue.get(), id);
  if (!index) return;
  // A copy, because the path is still needed while the record's place in the queue may change.
  const auto file = pendingAudioQueue.get()[*index].audioFileURL;
  // The queue may name any path; only a file inside the app's own folders is ever deleted.
  std::vector<fs::path> own;
  // Without paths_ the list stays empty, isOwnRegularFile() says no and no file is deleted.
  if (paths_) own = {paths_->temporary(), paths_->appSupport()};
  if (isOwnRegularFile(file, own)) {
    std::error_code ec;
    // Removes the resolved path, the same one that was checked. A failure goes into ec and is
    // ignored, so it does not keep the record in the queue.
    fs::remove(fs::canonical(file, ec), ec);
  } else if (std::error_code ec; fs::exists(fs::symlink_status(file, ec))) {
    // symlink_status() looks at the link itself, so a dangling link is reported as well, while a
    // file that is already gone passes without a warning.
    log("Pending recording kept its file: " + LogSanitizer::sanitizeFile(file) + " is not a file of the app", kData, Level::warning);
  }
  // The record goes in every case, even when its file was kept, so that an entry with a foreign or
  // missing file does not come up again at each cleanup.
  removePendingAudio(id);
}

// Closes an attempt without touching lastAttemptAt or retryCount. Passing no error clears the one
// left by an earlier attempt.
void SharedSettings::finishPendingAudioAttempt(const UUID& id, PendingAudioStatus status, std::optional<std::string> error) {
  auto index = indexOf(pendingAudioQueue.get(), id);
  if (!index) return;
  pendingAudioQueue.modify([&](auto& list) {
    list[*index].status = status;
    list[*index].lastError = std::move(error);
  });
}

// --- History retention ---

void SharedSettings::clearHistory() {
  if (history_) history_->clearHistory();
  // An empty list rather than none: a keyboard that read the list before keeps what it holds
  // when the list is missing.
  store(keyString(K::transcriptionHistory), jsonData(std::vector<TranscriptionRecord>{}));
  // Set after the empty list is stored, so whoever reacts to the change and reads the store finds
  // the new state.
  transcriptionHistoryUpdateTrigger.set(clock_->now());
}

void SharedSettings::runDataRetentionCleanup() {
  // A retention period without a number of days means keeping everything. Without a record store
  // there is nothing to clean.
  const auto maxAge = days(dataRetentionPeriod.get());
  if (!maxAge || !history_) return;
  const auto now = clock_->now();
  const auto cutoff = calendar_.addingDays(now, -*maxAge).value_or(now);
  // The record store may still be reading its history at start: it deletes once that is in,
  // without holding up the start, and the line is written then.
  history_->deleteRecordedUpTo(cutoff, [log = log_, maxDays = *maxAge](std::size_t removed) {
    // Runs when the deletion is done, possibly long after this method has returned. It therefore
    // works on its own copies of the log function and the day count and does not touch this.
    if (removed < 1) return;
    try {
      log("Data retention cleanup: deleted " + std::to_string(removed) + " records older than " + std::to_string(maxDays) + " days",
          std::string(kData), Level::info);
    } catch (...) {
      // A log failure never affects a setting.
    }
  });
}

// --- Vocabulary: each change is one read-modify-write of the stored list ---

namespace {

// The stored list as JSON elements, so that entries this build cannot read are kept as they are.
std::optional<json::Json> storedElements(const std::optional<PropertyListValue>& current) {
  // Nothing stored is a valid empty list, while a value of the wrong type or an unparsable one
  // gives nullopt. rewriteVocabulary() needs the difference: just the second case has content
  // worth setting aside.
  if (!current) return json::Json::array();
  if (!current->isData()) return std::nullopt;
  auto parsed = json::tryParseJSON(platform::stringFromBytes(*current->asData()));
  if (!parsed || !parsed->is_array()) return std::nullopt;
  return parsed;
}

}  // namespace

// The three edit methods share this frame: it reads the stored elements inside update(), lets
// change() edit them and writes them back if change() returns true. Working on raw JSON is what
// lets unreadable entries survive an edit.
void SharedSettings::rewriteVocabulary(const std::function<bool(json::Json& elements)>& change) {
  if (!defaults_) return;
  bool changed = false;
  try {
    defaults_->update(keyString(K::vocabulary), [&](std::optional<PropertyListValue> current) -> std::optional<PropertyListValue> {
      // Reset inside the callback, so that the flag describes its latest run should update() run
      // it again.
      changed = false;
      auto elements = storedElements(current);
      if (!elements) {
        // An unreadable document is kept aside before a new list replaces it.
        if (!setAside(keyString(K::vocabulary), originalBytes(*current), 1)) return current;
        elements = json::Json::array();
      }
      changed = change(*elements);
      // Returning the value that was passed in keeps the stored document as it was, including an
      // unreadable one that change() had nothing to add to.
      if (!changed) return current;
      return PropertyListValue(platform::bytesFromString(json::dumpJSON(*elements)));
    });
  } catch (const platform::UserDefaultsError& e) {
    log("Could not store \"vocabulary\": " + LogSanitizer::sanitizeError(e), kSettings, Level::error);
  }
  // Pushed after update() has returned, since the push reads the vocabulary again through
  // vocabularyEntries().
  if (changed) syncToiCloud();
}

// A word may occur once, ignoring case: with "Lorem" in the list, adding "lorem" changes nothing
// and causes no push. Elements that cannot be decoded have no word to compare and do not block the
// addition.
void SharedSettings::addVocabularyEntry(const VocabularyEntry& entry) {
  rewriteVocabulary([&](json::Json& elements) {
    for (const auto& e : elements) {
      try {
        if (platform::text::equalsIgnoringCase(VocabularyEntry::fromJSON(e).recognizedWord, entry.recognizedWord)) return false;
      } catch (const json::DecodingError&) {
      }
    }
    elements.push_back(entry.toJSON());
    return true;
  });
}

// Replaces the first element with the same id in place, so the order stays. An unknown id returns
// false and nothing is stored.
void SharedSettings::updateVocabularyEntry(const VocabularyEntry& entry) {
  rewriteVocabulary([&](json::Json& elements) {
    for (auto& e : elements) {
      try {
        if (VocabularyEntry::fromJSON(e).id != entry.id) continue;
      } catch (const json::DecodingError&) {
        continue;
      }
      e = entry.toJSON();
      return true;
    }
    return false;
  });
}

// Builds a second array instead of erasing while iterating. All elements with the id are dropped.
void SharedSettings::removeVocabularyEntry(const UUID& id) {
  rewriteVocabulary([&](json::Json& elements) {
    json::Json kept = json::Json::array();
    bool removed = false;
    for (auto& e : elements) {
      try {
        if (VocabularyEntry::fromJSON(e).id == id) {
          removed = true;
          continue;
        }
      } catch (const json::DecodingError&) {
        // an element this build cannot read stays as it is
      }
      kept.push_back(std::move(e));
    }
    // Without a match the elements have already been moved from, but returning false makes
    // rewriteVocabulary() discard this working copy and keep the stored value.
    if (removed) elements = std::move(kept);
    return removed;
  });
}

std::string SharedSettings::applyVocabulary(std::string_view text) const {
  // The qualified name is needed because this method hides the free function of the same name.
  return orvale::applyVocabulary(text, vocabularyEntries());
}

}  // namespace orvale
