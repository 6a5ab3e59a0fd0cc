// The contexts: one JSON list, the active context's id as text, the hidden ids as an array of
// texts; and the active context's prediction settings written for the keyboard.

#include "app/persistence/ContextSettingsStore.h"

#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsInternal.h"

#include <algorithm>

namespace orvale {

using namespace settings_detail;
using platform::UUID;
using Level = LogEntry::LogLevel;
namespace K = Constants::Keys;

namespace {

// The texts come out in the set's sorted order, so equal sets give equal arrays.
std::vector<std::string> uuidStrings(const std::set<UUID>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) out.push_back(id.uuidString());
  return out;
}

// Texts that are not UUIDs are skipped and repeated ones merge, so the result can be smaller than
// the array. One bad entry does not lose the rest.
std::set<UUID> parseUUIDs(const std::vector<std::string>& texts) {
  std::set<UUID> out;
  for (const auto& t : texts)
    if (auto id = UUID::parse(t)) out.insert(*id);
  return out;
}

}  // namespace

void ContextSettingsStore::bind() {
  s_.bind<std::vector<ConversationContext>>(contexts, keyString(K::contexts),
                                            [](const std::vector<ConversationContext>& v) { return std::optional(jsonData(v)); }, true);
  activeContextId.subscribe([this](const std::optional<UUID>& id) { onActiveContextIdChanged(id); });
  hiddenContextIds.subscribe([this](const std::set<UUID>&) {
    // Stored before the sync is asked for, so that the push finds the new ids under their key.
    saveHiddenContextIds();
    s_.syncToiCloud();
  });
}

// Runs on each announced change of the id. The id is stored first, whether or not a context is
// found for it; the lookup after that only supplies the name for the log and the settings for the
// keyboard.
void ContextSettingsStore::onActiveContextIdChanged(const std::optional<UUID>& id) {
  if (!id) {
    s_.store(keyString(K::activeContextId), std::nullopt);
    s_.log("activeContextId didSet: cleared to nil", kContext, Level::debug);
    syncPredictionSettingsToAppGroups(std::nullopt);
    return;
  }
  s_.store(keyString(K::activeContextId), PropertyListValue(id->uuidString()));
  std::optional<ConversationContext> found;
  for (const auto& c : contexts.get())
    if (c.id == *id) {
      found = c;
      break;
    }
  // A stored list takes the place of the presets, so it may lack one that is still the active
  // choice. An id found in neither place leaves `found` empty: the id stays stored, and the
  // keyboard gets the default settings.
  if (!found)
    for (const auto& c : ConversationContext::presets())
      if (c.id == *id) {
        found = c;
        break;
      }
  s_.log("activeContextId didSet: changed to '" + (found ? found->name : std::string("unknown")) + "' (id: " + shortId(*id) +
             "...)",
         kContext, Level::debug);
  syncPredictionSettingsToAppGroups(found);
}

void ContextSettingsStore::saveHiddenContextIds() {
  s_.store(keyString(kHiddenContextIds), PropertyListValue(uuidStrings(hiddenContextIds.get())));
}

// --- Loading ---

void ContextSettingsStore::loadContexts() {
  auto loaded = s_.loadList<ConversationContext>(keyString(K::contexts));
  // Only a complete list without elements gives way to the presets. An incomplete one is kept with
  // whatever elements it gave, even none, together with its guard, so that presets do not pass for
  // the user's list.
  if (loaded && !(loaded->complete && loaded->elements.empty())) {
    s_.assignLoaded(contexts, std::move(loaded->elements), loaded->guard);
    return;
  }
  s_.assignLoaded(contexts, ConversationContext::presets(),
                  loaded ? loaded->guard : SharedSettings::WriteGuard{keyString(K::contexts), std::nullopt, true});
}

void ContextSettingsStore::loadHiddenContextIds() {
  // Without defaults there is nothing to read, and the ids in memory stay as they are.
  if (!s_.defaults_) return;
  auto read = s_.storedValue(keyString(kHiddenContextIds));
  // Any value under the current key settles the matter. If it is not an array of texts, the ids
  // stay unchanged and the legacy key is not consulted.
  if (read) {
    if (auto texts = read->stringArray()) s_.assignLoaded(hiddenContextIds, parseUUIDs(*texts), keyString(kHiddenContextIds), read);
    return;
  }
  auto legacy = s_.storedValue(keyString(kHiddenPresetContextIds));
  if (!legacy) return;
  auto texts = legacy->stringArray();
  // A legacy value of another type is left where it is.
  if (!texts) return;
  // The new key is written only while it is still absent; the legacy key goes once it is.
  s_.assignLoaded(hiddenContextIds, parseUUIDs(*texts), keyString(kHiddenContextIds), std::nullopt);
  // The new key is read back before the legacy one is removed. If the write did not take place,
  // the legacy list remains and the next load tries again.
  if (s_.storedValue(keyString(kHiddenContextIds))) s_.store(keyString(kHiddenPresetContextIds), std::nullopt);
}

void ContextSettingsStore::loadActiveContextId() {
  auto read = s_.storedValue(keyString(K::activeContextId));
  // A value that is not text counts as no saved choice, as does text that fails to parse below;
  // both end at the preset.
  std::optional<std::string> saved = read && read->isString() ? std::optional(*read->asString()) : std::nullopt;
  s_.log("loadFromDefaults: saved activeContextId string = '" + saved.value_or("nil") + "'", kContext, Level::debug);
  std::optional<UUID> parsed = saved ? UUID::parse(*saved) : std::nullopt;
  if (parsed) {
    s_.log("loadFromDefaults: parsed UUID = " + shortId(*parsed) + "...", kContext, Level::debug);
    // The id is taken without checking that a context has it; activeContext() deals with an id
    // that matches nothing.
    s_.assignLoaded(activeContextId, parsed, keyString(K::activeContextId), read);
    return;
  }
  s_.log("loadFromDefaults: no valid saved context, defaulting to Work", kContext, Level::debug);
  // Stays empty if no preset has that name, and then no context is active.
  std::optional<UUID> work;
  for (const auto& c : ConversationContext::presets())
    if (c.name == "Work") {
      work = c.id;
      break;
    }
  s_.assignLoaded(activeContextId, work, keyString(K::activeContextId), read);
}

// --- The list and the active context ---

void ContextSettingsStore::saveContexts() {
  // The store comes first, so that the sync that follows has the current list to push.
  s_.store(keyString(K::contexts), jsonData(contexts.get()));
  s_.syncToiCloud();
}

// Appends without looking for an equal id. Lookups such as activeContext() stop at the first
// match, so a second entry with the same id would stay hidden behind the first.
void ContextSettingsStore::addContext(const ConversationContext& context) {
  contexts.modify([&](auto& list) { list.push_back(context); });
}

// Taken by value, so the new time is stamped on a copy and the caller's object is untouched. Only
// the list is searched: a preset that is not in it cannot be updated here.
void ContextSettingsStore::updateContext(ConversationContext context) {
  auto index = indexOfId(contexts.get(), context.id);
  if (!index) return;
  context.updatedAt = s_.clock_->now();
  contexts.modify([&](auto& l) { l[*index] = std::move(context); });
}

void ContextSettingsStore::deleteContext(const ConversationContext& context) {
  // Copied before the erase, because `context` may refer to an element of this very list and would
  // then be gone or overwritten when the id is compared again.
  const UUID id = context.id;
  contexts.modify([&](auto& list) { std::erase_if(list, [&](const auto& c) { return c.id == id; }); });
  // Needed even though the entry is gone: the id could still match a preset, which would then
  // remain active. Clearing it also sends the keyboard back to its default settings through
  // onActiveContextIdChanged().
  if (activeContextId.get() == id) activeContextId.set(std::nullopt);
}

// The user's list is searched first, so an edited copy that shares a preset's id wins over the
// preset. An id found nowhere is logged and gives nothing, but is not cleared.
std::optional<ConversationContext> ContextSettingsStore::activeContext() const {
  const auto& id = activeContextId.get();
  if (!id) return std::nullopt;
  for (const auto& c : contexts.get())
    if (c.id == *id) return c;
  for (const auto& c : ConversationContext::presets())
    if (c.id == *id) return c;
  s_.log("activeContext: id " + shortId(*id) + "... not found anywhere, returning nil", kContext, Level::error);
  return std::nullopt;
}

void ContextSettingsStore::setActiveContext(const std::optional<ConversationContext>& context) {
  if (!context) {
    s_.log("setActiveContext: setting to nil", kContext, Level::debug);
    activeContextId.set(std::nullopt);
    contexts.modify([](auto& list) {
      for (auto& c : list) c.isActive = false;
    });
    return;
  }
  s_.log("setActiveContext: setting to '" + context->name + "' (id: " + shortId(context->id) + "...)", kContext, Level::debug);
  // Only the id of the given context is used. The settings written for the keyboard come from the
  // entry that onActiveContextIdChanged() finds under that id, not from this object.
  activeContextId.set(context->id);
  contexts.modify([&](auto& list) {
    // Rewrites the flag on each entry, so the previous choice loses it in the same pass. If the
    // context is a preset outside the list, no entry ends up flagged.
    for (auto& c : list) c.isActive = c.id == context->id;
  });
}

// Compares the stored id with the one in memory. A different id is taken over, and a missing or
// unparseable one clears the choice. When both agree, or both are empty, nothing is assigned or
// announced.
void ContextSettingsStore::refreshActiveContextFromDefaults() {
  auto read = s_.storedValue(keyString(K::activeContextId));
  std::optional<UUID> stored = read && read->isString() ? UUID::parse(*read->asString()) : std::nullopt;
  // A copy, since the assignment below changes the value that the log line still reports.
  const auto previous = activeContextId.get();
  if (stored && stored != previous) {
    s_.assignLoaded(activeContextId, stored, keyString(K::activeContextId), read);
    s_.log("refreshActiveContextFromDefaults: context changed from " + (previous ? shortId(*previous) : std::string("nil")) +
               " to " + shortId(*stored),
           kContext, Level::debug);
  } else if (!stored && previous) {
    s_.assignLoaded(activeContextId, std::optional<UUID>(), keyString(K::activeContextId), read);
    s_.log("refreshActiveContextFromDefaults: context cleared (was " + shortId(*previous) + ")", kContext, Level::debug);
  }
}

void ContextSettingsStore::syncPredictionSettingsToAppGroups(const std::optional<ConversationContext>& context) {
  if (!s_.defaults_) return;
  if (!context) {
    // With no context the two settings get explicit defaults, while the quick actions key is
    // removed.
    s_.store(keyString(K::activeContextWordAutocompleteSource), PropertyListValue("system"));
    s_.store(keyString(K::activeContextSentencePredictionsEnabled), PropertyListValue(true));
    s_.store(keyString(K::activeContextQuickActions), std::nullopt);
    s_.log("syncPredictionSettingsToAppGroups: cleared (using defaults)", kContext, Level::debug);
    return;
  }
  const std::string source(platform::rawValue(context->wordAutocompleteSettings.source));
  const bool enabled = context->sentencePredictionSettings.enabled;
  s_.store(keyString(K::activeContextWordAutocompleteSource), PropertyListValue(source));
  s_.store(keyString(K::activeContextSentencePredictionsEnabled), PropertyListValue(enabled));
  // A context without quick actions removes the key; otherwise the actions of the previously
  // active context would stay in force.
  if (const auto& actions = context->sentencePredictionSettings.quickActions)
    s_.store(keyString(K::activeContextQuickActions), jsonData(*actions));
  else
    s_.store(keyString(K::activeContextQuickActions), std::nullopt);
  s_.log("syncPredictionSettingsToAppGroups: source=" + source + ", sentencePredictions=" + (enabled ? "true" : "false"),
         kContext, Level::debug);
}

}  // namespace orvale
