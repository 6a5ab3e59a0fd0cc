#include "platform/store/UbiquitousKeyValueStore.h"

#include "platform/store/Containers.h"
#include "platform/ipc/FolderWatcher.h"
#include "platform/MainLoop.h"
#include "platform/Mutex.h"
#include "platform/UUID.h"

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

namespace orvale::platform {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// --- Typed readers ---

std::optional<Bytes> UbiquitousKeyValueStore::dataForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (v && v->isData()) return *v->asData();
  return std::nullopt;
}

std::optional<std::string> UbiquitousKeyValueStore::stringForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (v && v->isString()) return *v->asString();
  return std::nullopt;
}

std::optional<bool> UbiquitousKeyValueStore::boolForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (v && v->isBool()) return *v->asBool();
  return std::nullopt;
}

std::int64_t UbiquitousKeyValueStore::longLongForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v) return 0;
  if (const auto* i = v->asInteger()) return *i;
  if (const auto* d = v->asReal(); d != nullptr && std::isfinite(*d) && std::fabs(*d) < 9.2e18)
    return static_cast<std::int64_t>(*d);
  return 0;
}

std::optional<PropertyListValue::Array> UbiquitousKeyValueStore::arrayForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (v && v->isArray()) return *v->asArray();
  return std::nullopt;
}

std::unique_ptr<UbiquitousKeyValueStore> UbiquitousKeyValueStore::defaultStore() {
  const char* folder = std::getenv("ORVALE_CLOUD_FOLDER");
  if (folder == nullptr || *folder == '\0') return nullptr;
  try {
    return std::make_unique<FileKeyValueStore>(fs::path(folder), MainLoop::executor());
  } catch (const std::exception&) {
    return nullptr;  // a folder that cannot be watched counts as no account
  }
}

// --- The shared file ---
//
// {"writer": "<id of the process that wrote it last>", "values": {"<key>": <value>}}, each
// value in the property-list value's own encoding, which keeps every kind apart.

namespace {

struct SharedCopy {
  std::string writer;
  PropertyListValue::Dictionary values;
};

// An unreadable file counts as an empty store: the next synchronize replaces it.
SharedCopy readSharedCopy(const fs::path& file) {
  SharedCopy copy;
  auto bytes = readFileBytes(file);
  if (!bytes) return copy;
  Json j = Json::parse(bytes->begin(), bytes->end(), nullptr, /*allow_exceptions*/ false);
  if (!j.is_object()) return copy;
  if (auto w = j.find("writer"); w != j.end() && w->is_string()) copy.writer = w->get<std::string>();
  auto values = j.find("values");
  if (values == j.end() || !values->is_object()) return copy;
  for (const auto& [key, encoded] : values->items())
    if (auto v = PropertyListValue::deserialize(encoded.dump())) copy.values.emplace(key, std::move(*v));
  return copy;
}

std::string encodeSharedCopy(const std::string& writer, const PropertyListValue::Dictionary& values) {
  Json out = Json::object();
  out["writer"] = writer;
  Json& encoded = out["values"] = Json::object();
  for (const auto& [key, value] : values) encoded[key] = Json::parse(value.serialized());
  return out.dump();
}

// Held for the read-merge-write of one synchronize, against the other processes doing the
// same. A separate file, because the rename replaces the shared file's inode.
class FolderLock {
public:
  explicit FolderLock(const fs::path& lockFile) {
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

}  // namespace

struct FileKeyValueStore::State {
  fs::path folder, file, lockFile;
  std::string writerId = UUID::random().uuidString();
  boost::asio::any_io_executor executor;
  std::weak_ptr<State> weakSelf;

  // Held while the shared file is read and taken in, and for a whole synchronize, so that a
  // read made before this process's own write is never taken in after it.
  platform::Mutex fileMutex;
  mutable platform::Mutex mutex;
  PropertyListValue::Dictionary shared ORVALE_GUARDED_BY(mutex);  // the shared copy as last read or written
  PropertyListValue::Dictionary local ORVALE_GUARDED_BY(mutex);   // what this process sees: shared plus its own changes
  std::map<std::string, std::optional<PropertyListValue>> pending ORVALE_GUARDED_BY(mutex);  // not yet synchronized
  std::shared_ptr<ExternalChangeHandler> handler ORVALE_GUARDED_BY(mutex);
  std::uint64_t handlerGeneration ORVALE_GUARDED_BY(mutex) = 0;

  std::unique_ptr<FolderWatcher> watcher;

  // Takes in a freshly read shared copy (mutex held): the keys whose shared value changed
  // and that this process has not changed itself since its last synchronize.
  std::vector<std::string> absorb(PropertyListValue::Dictionary fresh) ORVALE_REQUIRES(mutex) {
    std::vector<std::string> changed;
    auto note = [&](const std::string& key) ORVALE_REQUIRES(mutex) {
      if (pending.contains(key)) return;
      changed.push_back(key);
      if (auto it = fresh.find(key); it != fresh.end())
        local[key] = it->second;
      else
        local.erase(key);
    };
    for (const auto& [key, value] : fresh)
      if (auto it = shared.find(key); it == shared.end() || !(it->second == value)) note(key);
    for (const auto& [key, value] : shared)
      if (!fresh.contains(key)) note(key);
    shared = std::move(fresh);
    return changed;
  }

  void notify(KeyValueStoreChange change) {
    std::uint64_t generation;
    {
      platform::MutexLock lock(mutex);
      if (!handler) return;
      generation = handlerGeneration;
    }
    boost::asio::post(executor, [weak = weakSelf, generation, change = std::move(change)] {
      auto self = weak.lock();
      if (!self) return;
      std::shared_ptr<ExternalChangeHandler> h;
      {
        platform::MutexLock lock(self->mutex);
        if (self->handlerGeneration != generation) return;
        h = self->handler;
      }
      if (h && *h) (*h)(change);
    });
  }

  void onFileChanged() {
    std::vector<std::string> changed;
    SharedCopy copy;
    {
      platform::MutexLock fileLock(fileMutex);
      copy = readSharedCopy(file);
      platform::MutexLock lock(mutex);
      changed = absorb(std::move(copy.values));
    }
    // Our own rename is already absorbed by synchronize and changes nothing here.
    if (!changed.empty() && copy.writer != writerId)
      notify({static_cast<std::int64_t>(KeyValueStoreChangeReason::serverChange), std::move(changed)});
  }

  void start() {
    ensurePrivateDirectory(folder);
    {
      platform::MutexLock lock(mutex);
      shared = readSharedCopy(file).values;
      local = shared;
    }
    watcher = std::make_unique<FolderWatcher>([this](const std::vector<FolderWatcher::Event>& events) {
      // A file only created may still be filling; its write or rename follows.
      for (const auto& e : events)
        if (e.overflow || (!e.created && e.name == kFileName)) {
          onFileChanged();
          return;
        }
    });
    watcher->watch(folder);
  }

  void stop() { watcher.reset(); }
};

FileKeyValueStore::FileKeyValueStore(const fs::path& cloudFolder, boost::asio::any_io_executor executor)
    : state_(std::make_shared<State>()) {
  state_->folder = cloudFolder / std::string(kFolderName);
  state_->file = state_->folder / std::string(kFileName);
  state_->lockFile = state_->folder / (std::string(kFileName) + ".lock");
  state_->executor = std::move(executor);
  state_->weakSelf = state_;
  state_->start();
}

FileKeyValueStore::~FileKeyValueStore() { state_->stop(); }

const fs::path& FileKeyValueStore::file() const { return state_->file; }

std::optional<PropertyListValue> FileKeyValueStore::objectForKey(const std::string& key) const {
  platform::MutexLock lock(state_->mutex);
  auto it = state_->local.find(key);
  if (it == state_->local.end()) return std::nullopt;
  return it->second;
}

void FileKeyValueStore::set(const PropertyListValue& value, const std::string& key) {
  platform::MutexLock lock(state_->mutex);
  state_->local[key] = value;
  state_->pending[key] = value;
}

void FileKeyValueStore::removeObject(const std::string& key) {
  platform::MutexLock lock(state_->mutex);
  state_->local.erase(key);
  state_->pending[key] = std::nullopt;
}

PropertyListValue::Dictionary FileKeyValueStore::dictionaryRepresentation() const {
  platform::MutexLock lock(state_->mutex);
  return state_->local;
}

bool FileKeyValueStore::synchronize() {
  auto& s = *state_;
  std::vector<std::string> external, refused;
  bool written = false;
  try {
    platform::MutexLock fileLock(s.fileMutex);
    ensurePrivateDirectory(s.folder);
    FolderLock lock(s.lockFile);
    if (lock.held()) {
      SharedCopy copy = readSharedCopy(s.file);
      platform::MutexLock guard(s.mutex);
      if (copy.writer != s.writerId) external = s.absorb(std::move(copy.values));
      else s.absorb(std::move(copy.values));
      PropertyListValue::Dictionary merged = s.shared;
      for (const auto& [key, value] : s.pending) {
        if (value)
          merged[key] = *value;
        else
          merged.erase(key);
      }
      std::string text = encodeSharedCopy(s.writerId, merged);
      if (text.size() > kMaximumTotalBytes) {
        for (const auto& [key, value] : s.pending) refused.push_back(key);
      } else {
        writeFileAtomically(s.file, text);
        s.shared = std::move(merged);
        s.pending.clear();
        written = true;
      }
    }
  } catch (const std::exception&) {
    written = false;  // the folder or file cannot be written; the changes stay pending
  }
  if (!external.empty())
    s.notify({static_cast<std::int64_t>(KeyValueStoreChangeReason::serverChange), std::move(external)});
  if (!refused.empty())
    s.notify({static_cast<std::int64_t>(KeyValueStoreChangeReason::quotaViolationChange), std::move(refused)});
  return written;
}

void FileKeyValueStore::setExternalChangeHandler(ExternalChangeHandler handler) {
  platform::MutexLock lock(state_->mutex);
  ++state_->handlerGeneration;
  state_->handler = handler ? std::make_shared<ExternalChangeHandler>(std::move(handler)) : nullptr;
}

}  // namespace orvale::platform
