/*
 * Carries notifications between processes as file writes in a shared folder. A post opens, stamps
 * and closes the name's file; inotify reports the close to the watcher thread of each centre on
 * that folder, which decodes file names back to names and queues a delivery on the executor, where
 * the observers run. The observer table is shared by the watcher, the executor and callers, and is
 * guarded by one mutex that is never held while a callback runs. Queued deliveries hold only a
 * weak reference to the state, so destroying the centre makes them do nothing.
 */
#include "platform/ipc/DarwinNotificationCenter.h"

#include "platform/MainLoop.h"
#include "platform/Mutex.h"
#include "platform/store/Containers.h"

#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace orvale::platform {

namespace fs = std::filesystem;

namespace {

// Reads errno, so the failed call's value must still be in place; callers that close a descriptor
// first save and restore it.
[[noreturn]] void throwNotificationErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Compares ASCII ranges directly, so the locale has no influence. The dot is left out because
// whether it may stand depends on its position.
bool isPlainByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Lower-case digits are refused because the encoder writes only upper case; "%2f" is therefore not
// a spelling of any name.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A post shows up as the close of a file opened for writing; a file renamed into the folder counts
// as well. IN_ONLYDIR makes the watch fail if the path is not a directory.
constexpr std::uint32_t kWatchMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR;

}  // namespace

struct DarwinNotificationCenter::State {
  struct Observer {
    ObserverToken token;
    std::function<void()> callback;
    // Atomic because deliver reads it without the mutex, while a removal on another thread may be
    // clearing it.
    std::atomic<bool> active{true};
  };

  fs::path folder;
  boost::asio::any_io_executor executor;
  // Copied into each queued delivery, so that work waiting on the executor does not keep the state
  // alive.
  std::weak_ptr<State> weakSelf;

  platform::Mutex mutex;
  bool stopped ORVALE_GUARDED_BY(mutex) = false;
  // Starts at 1, so a default-constructed token, whose value is 0, matches no observer.
  std::uint64_t nextToken ORVALE_GUARDED_BY(mutex) = 1;
  std::map<std::string, std::vector<std::shared_ptr<Observer>>> observers ORVALE_GUARDED_BY(mutex);

  int inotifyFd = -1;
  int wakeFd = -1;
  // Set by start before the thread exists and afterwards changed only by the watcher thread, so it
  // needs no lock.
  int watch = -1;
  std::thread watcher;

  // The watcher uses both descriptors, so stop must have joined it before this runs. When start
  // throws, no thread was created and only the descriptors opened so far are closed.
  ~State() {
    if (inotifyFd >= 0) ::close(inotifyFd);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  void start() {
    ensurePrivateDirectory(folder);
    inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0) throwNotificationErrno("inotify_init1");
    watch = ::inotify_add_watch(inotifyFd, folder.c_str(), kWatchMask);
    if (watch < 0) throwNotificationErrno("inotify_add_watch " + folder.string());
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) throwNotificationErrno("eventfd");
    // Started last: the thread uses the descriptors and the watch, and a failure before this point
    // leaves no thread to join.
    watcher = std::thread([this] { watchLoop(); });
  }

  // Marks the state stopped before waking the thread, so a delivery that already holds a strong
  // reference but has not yet taken the lock finds it stopped and returns.
  void stop() {
    {
      platform::MutexLock lock(mutex);
      stopped = true;
      observers.clear();
    }
    if (watcher.joinable()) {
      std::uint64_t one = 1;
      // Makes the eventfd readable, which ends the watcher's endless poll. The join then
      // guarantees that nothing more is queued.
      [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
      watcher.join();
    }
  }

  // The watcher thread: turns file events into deliveries queued on the executor.
  void watchLoop() {
    // The buffer is read as inotify_event records, so it needs their alignment.
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      pollfd fds[2] = {{wakeFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Stopping takes precedence: file events still waiting are left unread.
      if (fds[0].revents != 0) return;
      if ((fds[1].revents & POLLIN) == 0) continue;

      std::vector<std::string> names;  // in the order posted, each once
      auto note = [&names](std::string name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
      };
      bool overflow = false, watchLost = false;
      // Reads until the non-blocking descriptor is empty, so a burst of posts of one name becomes
      // a single entry in names.
      for (;;) {
        ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
        if (n <= 0) break;  // EAGAIN: drained
        for (char* p = buffer; p < buffer + n;) {
          auto* ev = reinterpret_cast<inotify_event*>(p);
          // Records vary in length: the fixed header is followed by len bytes holding the padded
          // file name.
          p += sizeof(inotify_event) + ev->len;
          if ((ev->mask & IN_Q_OVERFLOW) != 0) overflow = true;
          // The kernel sends IN_IGNORED when a watch ends. Comparing descriptors keeps a late
          // record of an earlier watch from triggering another rewatch.
          if ((ev->mask & IN_IGNORED) != 0 && ev->wd == watch) watchLost = true;
          if (ev->len == 0 || (ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) == 0) continue;
          if (auto name = nameForFileName(ev->name)) note(std::move(*name));
        }
      }
      {
        platform::MutexLock lock(mutex);
        // Events were dropped: wake every observed name rather than miss one.
        if (overflow)
          for (const auto& [name, list] : observers) note(name);
        // Names nobody here observes need not wake the executor.
        std::erase_if(names, [this](const std::string& name) ORVALE_REQUIRES(mutex) { return !observers.contains(name); });
      }
      // Queued after the lock is released. Each handler owns a copy of its name, since names is
      // gone by the time it runs.
      for (auto& name : names)
        boost::asio::post(executor, [weak = weakSelf, name] {
          if (auto self = weak.lock()) self->deliver(name);
        });
      if (watchLost && !rewatch()) return;
    }
  }

  // The folder was removed or moved away: watch a new one at the same place.
  bool rewatch() {
    // An exception leaving the thread's function would end the process, so failure is returned and
    // the loop ends instead.
    try {
      ensurePrivateDirectory(folder);
    } catch (const std::system_error&) {
      return false;
    }
    watch = ::inotify_add_watch(inotifyFd, folder.c_str(), kWatchMask);
    return watch >= 0;
  }

  void deliver(const std::string& name) {
    std::vector<std::shared_ptr<Observer>> snapshot;
    {
      platform::MutexLock lock(mutex);
      if (stopped) return;
      auto it = observers.find(name);
      if (it == observers.end()) return;
      // Also lets callbacks run without the mutex, which addObserver and removeObserver take
      // themselves. An observer added during this delivery is not in the copy and waits for the
      // next post.
      snapshot = it->second;  // callbacks may add or remove observers
    }
    // The flag is checked just before each call, so an observer removed by an earlier callback of
    // the same delivery is skipped.
    for (auto& o : snapshot)
      if (o->active.load()) o->callback();
  }
};

DarwinNotificationCenter::DarwinNotificationCenter(fs::path folder, boost::asio::any_io_executor executor)
    : state_(std::make_shared<State>()) {
  state_->folder = std::move(folder);
  state_->executor = std::move(executor);
  // Must be set before start, because the watcher copies it into the handlers it queues.
  state_->weakSelf = state_;
  state_->start();
}

DarwinNotificationCenter::DarwinNotificationCenter(fs::path folder)
    : DarwinNotificationCenter(std::move(folder), MainLoop::executor()) {}

std::unique_ptr<DarwinNotificationCenter> DarwinNotificationCenter::forAppGroup(const ContainerPaths& paths,
                                                                                std::string_view groupIdentifier,
                                                                                boost::asio::any_io_executor executor) {
  return std::make_unique<DarwinNotificationCenter>(paths.appGroupContainer(groupIdentifier) / std::string(kFolderName),
                                                    std::move(executor));
}

DarwinNotificationCenter::~DarwinNotificationCenter() { state_->stop(); }

const fs::path& DarwinNotificationCenter::folder() const { return state_->folder; }

void DarwinNotificationCenter::post(const std::string& name) {
  // Encoding comes first, so an unusable name throws before the folder is touched.
  auto file = state_->folder / fileNameForName(name);
  ensurePrivateDirectory(state_->folder);
  // Never through a link someone placed in the folder, and never waiting on a FIFO put there
  // (without O_NONBLOCK opening one blocks until a reader comes): only a regular file is
  // written, and only once it is known to be one is it emptied.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) throwNotificationErrno("post " + file.string());
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(fd, 0) != 0) {
    int saved = S_ISREG(info.st_mode) ? errno : EINVAL;
    ::close(fd);
    errno = saved;
    throwNotificationErrno("post " + file.string() + " (not a regular file)");
  }
  // The contents only help a person looking at the folder; closing the written file is
  // what wakes the watchers.
  auto stamp = std::to_string(::getpid()) + " " +
               std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "\n";
  // Only an outright failure matters: after a short write the close still wakes the watchers.
  ssize_t n = ::write(fd, stamp.data(), stamp.size());
  int saved = errno;
  ::close(fd);
  if (n < 0) {
    errno = saved;
    throwNotificationErrno("post " + file.string());
  }
}

DarwinNotificationCenter::ObserverToken DarwinNotificationCenter::addObserver(const std::string& name,
                                                                              std::function<void()> callback) {
  fileNameForName(name);  // refuses an unusable name now rather than never calling back
  auto observer = std::make_shared<State::Observer>();
  observer->callback = std::move(callback);
  platform::MutexLock lock(state_->mutex);
  observer->token = ObserverToken{state_->nextToken++};
  state_->observers[name].push_back(observer);
  return observer->token;
}

void DarwinNotificationCenter::removeObserver(ObserverToken token) {
  platform::MutexLock lock(state_->mutex);
  for (auto it = state_->observers.begin(); it != state_->observers.end(); ++it) {
    auto& list = it->second;
    for (auto o = list.begin(); o != list.end(); ++o) {
      if ((*o)->token == token) {
        (*o)->active = false;
        list.erase(o);
        // An empty list must not stay behind, because the watcher takes a name's presence in the
        // map to mean that somebody observes it.
        if (list.empty()) state_->observers.erase(it);
        return;
      }
    }
  }
}

void DarwinNotificationCenter::removeObservers(const std::string& name) {
  platform::MutexLock lock(state_->mutex);
  auto it = state_->observers.find(name);
  if (it == state_->observers.end()) return;
  // A delivery in progress may hold its own copy of the list; clearing the flags stops the calls
  // it has not made yet.
  for (auto& o : it->second) o->active = false;
  state_->observers.erase(it);
}

std::string DarwinNotificationCenter::fileNameForName(std::string_view name) {
  if (name.empty()) throw InvalidNotificationNameError("a notification name cannot be empty");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    // Looks at the original name, not the output. In "../../etc" the first two dots become %2E,
    // the slash %2F, the third dot stands because it follows a slash, and the fourth becomes %2E.
    bool plain = isPlainByte(c) || (c == '.' && i > 0 && name[i - 1] != '.');
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // High half first: '/' is 0x2F and gives "%2F".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  // The limit applies to the encoded length: 100 slashes become 300 characters and are refused.
  if (out.size() > kMaximumFileNameLength)
    throw InvalidNotificationNameError("the notification name is too long: " + std::string(name.substr(0, 64)) + "…");
  return out;
}

std::optional<std::string> DarwinNotificationCenter::nameForFileName(std::string_view fileName) {
  std::string name;
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    char c = fileName[i];
    if (c == '%') {
      // Two digits must follow the percent sign. In "a%2" it is at index 1 and 1 + 2 reaches the
      // size of 3, so the name is refused.
      if (i + 2 >= fileName.size()) return std::nullopt;
      int hi = hexValue(fileName[i + 1]), lo = hexValue(fileName[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      name.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (isPlainByte(static_cast<unsigned char>(c)) || c == '.') {
      name.push_back(c);
    } else {
      return std::nullopt;
    }
  }
  // Only the one spelling fileNameForName writes stands for a name (stray files, such as
  // an editor's or a half-written temporary, do not).
  try {
    // Encoding the result again rejects other spellings: "%41" decodes to "A", which is written as
    // "A". A decoded name that is too long throws here and is refused as well.
    if (name.empty() || fileNameForName(name) != fileName) return std::nullopt;
  } catch (const InvalidNotificationNameError&) {
    return std::nullopt;
  }
  return name;
}

}  // namespace orvale::platform
