/*
 * Moves a shared item from a fixed set of hand-off keys into a held list in the same store, where
 * later code can read and drop it. takeFromURL checks the URL and calls take, which copies the
 * keys into a record, appends it and then clears the keys. After that, held and value read the
 * list and release shortens it. Stored data may have any shape, so entries that do not fit are
 * passed over, and exceptions from the store end here as false, nothing or a shorter result.
 */
#include "app/navigation/ShareHandOffInbox.h"

#include "core/Constants.h"
#include "core/models/ShareContentConstants.h"
#include "core/networking/URLComponents.h"

#include <algorithm>

namespace orvale {

namespace {

using Dictionary = platform::PropertyListValue::Dictionary;
using Array = platform::PropertyListValue::Array;

// The list drives both the copying and the removal in take. The pending key is among them, so each
// held record carries its own id, which the lookups below compare.
constexpr std::string_view kHandOffKeys[] = {ShareContentConstants::pendingShareKey,     ShareContentConstants::contentTypeKey,
                                             ShareContentConstants::originalFilenameKey, ShareContentConstants::timestampKey,
                                             ShareContentConstants::sourceURLKey,        ShareContentConstants::textContentKey};

const Dictionary* heldRecord(const platform::PropertyListValue& entry) { return entry.asDictionary(); }

std::optional<std::string> heldString(const Dictionary& record, std::string_view key) {
  auto it = record.find(std::string(key));
  if (it == record.end()) return std::nullopt;
  if (const auto* s = it->second.asString()) return *s;
  return std::nullopt;
}

// A record without a string id gives nullopt, which equals no id.
bool holds(const Array& list, const std::string& id) {
  return std::any_of(list.begin(), list.end(), [&](const platform::PropertyListValue& entry) {
    const auto* record = heldRecord(entry);
    return record && heldString(*record, ShareContentConstants::pendingShareKey) == id;
  });
}

// An absent value or one that is not an array counts as an empty list. The result is a copy, so
// callers can loop over it after the value they read is gone.
Array heldList(const std::optional<platform::PropertyListValue>& value) {
  if (value)
    if (const auto* list = value->asArray()) return *list;
  return {};
}

}  // namespace

std::optional<std::string> ShareHandOffInbox::shareIdOf(std::string_view url) {
  const auto parts = URLComponents::parse(url);
  if (parts.scheme != std::optional<std::string>(Constants::urlScheme) ||
      parts.host != std::optional<std::string>(Constants::URLHosts::share))
    return std::nullopt;
  auto id = parts.value("file");
  if (!id || !ShareContentConstants::isValidItemIdentifier(*id)) return std::nullopt;
  return id;
}

bool ShareHandOffInbox::take(platform::UserDefaults& group, const std::string& id) {
  if (!ShareContentConstants::isValidItemIdentifier(id)) return false;
  try {
    // The share extension writes no new keys while these name an item, so what is read here
    // stays this item's until the keys go below.
    if (group.stringForKey(std::string(ShareContentConstants::pendingShareKey)) != id) return false;
    Dictionary record;
    for (auto key : kHandOffKeys)
      if (auto value = group.objectForKey(std::string(key))) record[std::string(key)] = *value;
    // The record is stored before any key is removed, so a throw here leaves the hand-off in its
    // keys. If a later step throws, a second take finds the id already held, adds nothing and goes
    // on to remove the keys.
    group.update(std::string(heldItemsKey), [&](std::optional<platform::PropertyListValue> value) {
      Array list = heldList(value);
      if (!holds(list, id)) list.emplace_back(record);
      return std::optional<platform::PropertyListValue>(std::move(list));
    });
    // The pending key goes last: once it is gone a waiting share writes the next item's keys,
    // which must not meet a removal of this one's.
    for (auto key : kHandOffKeys)
      if (key != ShareContentConstants::pendingShareKey) group.removeObject(std::string(key));
    // The key is compared again at the moment of removal: if it names another item by now, its
    // value goes back as it was.
    group.update(std::string(ShareContentConstants::pendingShareKey), [&](std::optional<platform::PropertyListValue> value) {
      const bool mine = value && value->asString() && *value->asString() == id;
      return mine ? std::optional<platform::PropertyListValue>() : value;
    });
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void ShareHandOffInbox::takeFromURL(const platform::ContainerPaths& paths, std::string_view url) {
  const auto id = shareIdOf(url);
  if (!id) return;
  try {
    auto group = platform::UserDefaults::suite(paths, Constants::appGroupIdentifier);
    take(group, *id);
  } catch (const std::exception&) {
    // No suite: the import screen says that the item cannot be found.
  }
}

std::vector<HeldShare> ShareHandOffInbox::held(const platform::UserDefaults& group) {
  std::vector<HeldShare> out;
  try {
    for (const auto& entry : heldList(group.objectForKey(std::string(heldItemsKey)))) {
      const auto* record = heldRecord(entry);
      if (!record) continue;
      auto id = heldString(*record, ShareContentConstants::pendingShareKey);
      if (!id || !ShareContentConstants::isValidItemIdentifier(*id)) continue;
      HeldShare share{*id};
      // A kind that is missing, or unknown to SharedContentType, leaves the item as audio.
      if (auto kind = heldString(*record, ShareContentConstants::contentTypeKey))
        share.type = platform::fromRawValue<SharedContentType>(*kind).value_or(SharedContentType::audio);
      if (auto it = record->find(std::string(ShareContentConstants::timestampKey)); it != record->end()) {
        // The number may be stored as a double or as an integer, so both are read; other types
        // leave 0.
        if (const auto* d = std::get_if<double>(&it->second.storage())) share.timestamp = *d;
        else if (const auto* i = std::get_if<std::int64_t>(&it->second.storage())) share.timestamp = static_cast<double>(*i);
      }
      out.push_back(std::move(share));
    }
  } catch (const std::exception&) {
  }
  return out;
}

std::optional<std::string> ShareHandOffInbox::value(const platform::UserDefaults& group, const std::string& id,
                                                    std::string_view key) {
  try {
    for (const auto& entry : heldList(group.objectForKey(std::string(heldItemsKey)))) {
      const auto* record = heldRecord(entry);
      if (record && heldString(*record, ShareContentConstants::pendingShareKey) == id) return heldString(*record, key);
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

void ShareHandOffInbox::release(platform::UserDefaults& group, const std::string& id) {
  try {
    group.update(std::string(heldItemsKey), [&](std::optional<platform::PropertyListValue> value) {
      Array list = heldList(value);
      // Entries that are not dictionaries go too, since no lookup can match them by id.
      std::erase_if(list, [&](const platform::PropertyListValue& entry) {
        const auto* record = heldRecord(entry);
        return !record || heldString(*record, ShareContentConstants::pendingShareKey) == id;
      });
      // Returning no value instead of an empty array takes the key out of the store.
      if (list.empty()) return std::optional<platform::PropertyListValue>();
      return std::optional<platform::PropertyListValue>(std::move(list));
    });
  } catch (const std::exception&) {
  }
}

}  // namespace orvale
