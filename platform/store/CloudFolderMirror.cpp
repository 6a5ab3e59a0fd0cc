/*
 * Shares row changes between devices through a cloud folder in which each device writes numbered
 * JSON change sets into a subfolder named after its UUID. A commit in the local store reaches
 * exportChanges, which writes the next numbered file; folder events reach importChanges, which
 * reads the other devices' newer sets, checks them against the model and hands them to the store
 * together with the progress reached. The device id and the last set taken from each device are
 * kept in the store's metadata, so both survive a restart. Commit observer and folder watcher both
 * enter through mutex_, and do nothing while store_ is null, before start or after stop.
 */
#include "platform/store/CloudFolderMirror.h"

#include "platform/store/Containers.h"
#include "platform/Mutex.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace orvale::platform {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr std::string_view kDeviceIdKey = "cloudMirror.deviceId";
constexpr std::string_view kAppliedKeyPrefix = "cloudMirror.applied.";
constexpr std::size_t kMaximumRecordNameLength = 255;

// "<digits>.json" to its number; nothing for any other name.
std::optional<std::uint64_t> sequenceOf(std::string_view name) {
  constexpr std::string_view kSuffix = ".json";
  if (!name.ends_with(kSuffix)) return std::nullopt;
  auto digits = name.substr(0, name.size() - kSuffix.size());
  // Eighteen digits stay below 10^18, so the multiplication below can't overflow 64 bits.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// UUIDs, binary data and plain strings all become JSON strings, so the kind is lost here;
// decodeValue needs the attribute type from the model to get it back.
Json encodeValue(const AttributeValue& value) {
  return std::visit(
      [](const auto& x) -> Json {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, UUID>) {
          return x.uuidString();
        } else if constexpr (std::is_same_v<T, Date>) {
          return secondsSinceReferenceDate(x);
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return base64Encode(x);
        } else {
          return x;
        }
      },
      value);
}

// The value of an attribute of `type`, or nothing when the JSON holds another kind.
std::optional<AttributeValue> decodeValue(const Json& j, AttributeType type) {
  // Null is accepted for every type and gives an empty value, which is a result; nullopt instead
  // means the JSON doesn't fit the type.
  if (j.is_null()) return AttributeValue{};
  switch (type) {
    case AttributeType::uuid:
      if (j.is_string())
        if (auto id = UUID::parse(j.get<std::string>())) return AttributeValue(*id);
      return std::nullopt;
    case AttributeType::date:
      if (j.is_number())
        if (auto d = checkedDateFromSecondsSinceReferenceDate(j.get<double>())) return AttributeValue(*d);
      return std::nullopt;
    case AttributeType::binaryData:
      if (j.is_string())
        if (auto b = base64Decode(j.get<std::string>())) return AttributeValue(std::move(*b));
      return std::nullopt;
    case AttributeType::string:
      if (j.is_string()) return AttributeValue(j.get<std::string>());
      return std::nullopt;
    case AttributeType::integer32:
      // A number written as 5.0 is a float to the parser and is refused, and 2147483648 is refused
      // by the range check rather than narrowed.
      if (j.is_number_integer()) {
        auto v = j.get<std::int64_t>();
        if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
          return AttributeValue(static_cast<std::int32_t>(v));
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// The device and sequence fields are informative: importChanges goes by the folder and file name
// and reads only "changes".
std::string encodeChangeSet(const std::string& device, std::uint64_t sequence, const std::vector<RowChange>& changes) {
  Json list = Json::array();
  for (const auto& c : changes) {
    Json values = Json::object();
    for (const auto& [name, value] : c.values) values[name] = encodeValue(value);
    list.push_back({{"entity", c.entity},
                    {"recordName", c.recordName},
                    {"changedAt", secondsSinceReferenceDate(c.changedAt)},
                    {"deleted", c.deleted},
                    {"values", std::move(values)}});
  }
  Json set = {{"device", device}, {"sequence", sequence}, {"changes", std::move(list)}};
  // With the replace handler, invalid UTF-8 in a string becomes the replacement character; the
  // default handler would throw and the whole set would go unwritten.
  return set.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

CloudFolderMirror::CloudFolderMirror(fs::path cloudFolder, std::string containerIdentifier, Warning warn)
    : folder_(std::move(cloudFolder) / std::string(kFolderName) / containerIdentifier), warn_(std::move(warn)) {}

// Both callbacks capture this, so they must be ended before the members go away.
CloudFolderMirror::~CloudFolderMirror() { stop(); }

std::string CloudFolderMirror::deviceId() const {
  platform::MutexLock lock(mutex_);
  return deviceId_;
}

void CloudFolderMirror::warnOnce(const std::string& name, const std::string& reason) {
  // The name alone is the key: a second reason for the same name stays silent. importChanges calls
  // this with mutex_ held, so the callback runs under the lock.
  if (!warned_.insert(name).second || !warn_) return;
  try {
    warn_("Skipped " + name + " in the cloud folder: " + reason);
  } catch (...) {
    // Warnings never stop the mirror.
  }
}

void CloudFolderMirror::start(ObjectStore& store) {
  {
    platform::MutexLock lock(mutex_);
    ensurePrivateDirectory(folder_);
    auto id = store.metadata(std::string(kDeviceIdKey));
    // A missing or unreadable id is replaced and stored before the folder is made, so the next
    // start finds the same folder again.
    if (!id || !UUID::parse(*id)) {
      id = UUID::random().uuidString();
      store.setMetadata(std::string(kDeviceIdKey), *id);
    }
    deviceId_ = *id;
    const auto own = folder_ / deviceId_;
    ensurePrivateDirectory(own);
    // Numbering goes on after the highest set this device ever wrote.
    std::error_code ec;
    // With 1.json and 7.json present, nextSequence_ becomes 8. Other names are ignored.
    for (const auto& e : fs::directory_iterator(own, ec))
      if (auto n = sequenceOf(e.path().filename().string())) nextSequence_ = std::max(nextSequence_, *n + 1);
    store_ = &store;
  }
  // Comes after the block above because exportChanges relies on store_, deviceId_ and
  // nextSequence_. From here on, commits are written out.
  store.setCommitObserver([this](const std::vector<RowChange>& changes) { exportChanges(changes); });
  // The events only trigger a pass; importChanges scans the folders itself, so an overflow that
  // lost events is made good by the same scan.
  auto watcher = std::make_unique<FolderWatcher>([this](const std::vector<FolderWatcher::Event>& events) {
    // A file only created may still be filling; its rename or last write follows.
    if (std::any_of(events.begin(), events.end(), [](const auto& e) { return e.overflow || e.isDirectory || !e.created; }))
      importChanges();
  });
  watcher->watch(folder_);
  {
    platform::MutexLock lock(mutex_);
    watcher_ = std::move(watcher);
  }
  // Takes in sets that arrived before the watch began, and adds watches on the device folders
  // through the watcher_ just stored.
  importChanges();
}

void CloudFolderMirror::stop() {
  // Held outside the lock because the watcher thread may be waiting for mutex_ in importChanges;
  // joining it under the lock would deadlock.
  std::unique_ptr<FolderWatcher> watcher;
  {
    platform::MutexLock lock(mutex_);
    watcher = std::move(watcher_);
    if (store_ != nullptr) store_->setCommitObserver(nullptr);
    store_ = nullptr;
  }
  watcher.reset();  // joins the watcher thread; an import it was running has found no store
}

void CloudFolderMirror::exportChanges(const std::vector<RowChange>& changes) {
  platform::MutexLock lock(mutex_);
  if (store_ == nullptr || changes.empty()) return;
  const auto file = folder_ / deviceId_ / (std::to_string(nextSequence_) + ".json");
  try {
    writeFileAtomically(file, encodeChangeSet(deviceId_, nextSequence_, changes));
    // Counted only after the write succeeded, so a failed write leaves its number for the next
    // commit.
    ++nextSequence_;
  } catch (const std::exception& e) {
    if (warn_) warn_(std::string("Could not write a cloud change set: ") + e.what());
  }
}

// Scans all device folders under one lock and gathers their rows into a single store call. Returns
// true only when that call succeeded.
bool CloudFolderMirror::importChanges() {
  platform::MutexLock lock(mutex_);
  if (store_ == nullptr) return false;
  const auto& model = store_->model();
  std::vector<RowChange> changes;
  std::map<std::string, std::string> progress;

  // One change set's rows, each checked against the model.
  auto takeIn = [&](const std::string& where, const Json& set) ORVALE_REQUIRES(mutex_) {
    auto list = set.is_object() ? set.find("changes") : set.end();
    if (!set.is_object() || list == set.end() || !list->is_array()) {
      warnOnce(where, "not a change set");
      return;
    }
    for (const auto& c : *list) {
      if (!c.is_object()) continue;
      auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = c.find(key);
        if (it == c.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
      };
      auto entityName = text("entity");
      const auto* entity = entityName ? model.entity(*entityName) : nullptr;
      if (entity == nullptr) {
        // The set's name and the entity form the key, so many rows of one unknown entity give one
        // warning. The other rows are still taken in.
        warnOnce(where + " entity " + entityName.value_or("(none)"), "not an entity of the model");
        continue;
      }
      auto recordName = text("recordName");
      auto changedAt = c.find("changedAt");
      std::optional<Date> when;
      if (changedAt != c.end() && changedAt->is_number()) when = checkedDateFromSecondsSinceReferenceDate(changedAt->get<double>());
      // The length is counted in bytes: 255 pass, 256 don't.
      if (!recordName || recordName->empty() || recordName->size() > kMaximumRecordNameLength || !when) {
        warnOnce(where + " row", "a row without a usable record name or change time");
        continue;
      }
      RowChange row{entity->name, *recordName, false, *when, {}};
      if (auto d = c.find("deleted"); d != c.end() && d->is_boolean()) row.deleted = d->get<bool>();
      bool usable = true;
      // A deleted row carries no values, even if the set lists some.
      if (auto values = c.find("values"); !row.deleted && values != c.end() && values->is_object()) {
        for (const auto& [name, value] : values->items()) {
          auto index = entity->indexOf(name);
          if (!index) {
            warnOnce(where + " attribute " + entity->name + "." + name, "not an attribute of the model");
            // An unknown attribute costs only itself, while a value of the wrong kind below drops
            // the whole row.
            continue;
          }
          auto decoded = decodeValue(value, entity->attributes[*index].type);
          if (!decoded) {
            warnOnce(where + " value " + entity->name + "." + name, "a value of another kind");
            usable = false;
            break;
          }
          row.values.emplace(name, std::move(*decoded));
        }
      }
      if (usable) changes.push_back(std::move(row));
    }
  };

  std::error_code ec;
  for (const auto& device : fs::directory_iterator(folder_, ec)) {
    const auto name = device.path().filename().string();
    if (name == deviceId_) continue;
    auto id = UUID::parse(name);
    // is_directory follows links, so a link to a directory would pass without the separate symlink
    // check.
    if (!id || !device.is_directory(ec) || device.is_symlink(ec)) {
      warnOnce(name, "not a device folder");
      continue;
    }
    try {
      // Asked for on each pass, so a device folder that appears later gets its watch too.
      if (watcher_) watcher_->watch(device.path());
    } catch (const std::exception&) {
      // Its sets are still read whenever another event arrives.
    }
    const std::string progressKey = std::string(kAppliedKeyPrefix) + id->uuidString();
    std::uint64_t applied = 0;
    // No stored progress, or text without a leading number, gives 0 and the device's sets are read
    // from the start.
    if (auto stored = store_->metadata(progressKey)) applied = std::strtoull(stored->c_str(), nullptr, 10);

    std::vector<std::pair<std::uint64_t, fs::path>> sets;
    for (const auto& file : fs::directory_iterator(device.path(), ec)) {
      const auto fileName = file.path().filename().string();
      if (fileName.find(".tmp-") != std::string::npos) continue;  // a set still being written
      auto sequence = sequenceOf(fileName);
      if (!sequence || !file.is_regular_file(ec) || file.is_symlink(ec)) {
        warnOnce(name + "/" + fileName, "not a change set");
        continue;
      }
      if (*sequence > applied) sets.emplace_back(*sequence, file.path());
    }
    // Directory order is unspecified. Sorting by number puts 10.json after 9.json, where sorting
    // by name would put it first.
    std::sort(sets.begin(), sets.end());
    const auto before = applied;
    // Example: applied is 3 and sets 4, 5 and 6 are found, with 5 and 6 not valid JSON. Set 4 is
    // taken in, 5 is warned about and passed over, 6 is left for later, and the progress becomes
    // 5.
    for (std::size_t i = 0; i < sets.size(); ++i) {
      const auto& [sequence, path] = sets[i];
      const std::string where = name + "/" + path.filename().string();
      // Checked before reading, so an oversized set is never loaded into memory.
      if (fs::file_size(path, ec) > kMaximumChangeSetBytes) {
        warnOnce(where, "larger than a change set may be");
      } else {
        // An unreadable file is treated like one that doesn't parse: both end up discarded.
        auto bytes = readFileBytes(path);
        Json set = bytes ? Json::parse(bytes->begin(), bytes->end(), nullptr, /*allow_exceptions*/ false)
                         : Json(Json::value_t::discarded);
        if (set.is_discarded()) {
          // The newest set may still be arriving (a sync client that writes in place); it is
          // read again with the next event. One followed by others is broken for good.
          if (i + 1 == sets.size()) break;
          warnOnce(where, "not JSON");
        } else {
          takeIn(where, set);
        }
      }
      // Reached for skipped sets as well, so they aren't read again; only the break above leaves a
      // set pending.
      applied = sequence;
    }
    if (applied != before) progress[progressKey] = std::to_string(applied);
  }
  // Tests progress rather than changes: sets without a usable row must still have their progress
  // recorded.
  if (progress.empty()) return false;
  try {
    store_->applyRemoteChanges(changes, progress);
  } catch (const std::exception& e) {
    // Nothing was written; the sets are tried again with the next change.
    if (warn_) warn_(std::string("Could not take in cloud changes: ") + e.what());
    return false;
  }
  return true;
}

}  // namespace orvale::platform
