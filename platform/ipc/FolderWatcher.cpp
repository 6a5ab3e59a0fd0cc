/*
 * Turns inotify events into batches for a handler, on one background thread. watch() registers a
 * folder and stores its path under the mutex; the loop finds that path again by watch descriptor.
 * The destructor wakes the loop through an eventfd and joins it before the state goes away,
 * because the thread holds only a raw pointer to that state.
 */
#include "platform/ipc/FolderWatcher.h"
#include "platform/Mutex.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvale::platform {

struct FolderWatcher::State {
  Handler handler;
  int inotifyFd = -1, wakeFd = -1;
  platform::Mutex mutex;
  std::map<int, std::filesystem::path> folders ORVALE_GUARDED_BY(mutex);  // watch descriptor -> folder
  std::thread thread;

  // Also closes what was already opened when the FolderWatcher constructor throws midway, since
  // ~FolderWatcher does not run then.
  ~State() {
    if (inotifyFd >= 0) ::close(inotifyFd);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  void loop() {
    alignas(inotify_event) char buffer[8 * 1024];
    for (;;) {
      pollfd fds[2] = {{wakeFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents != 0) return;
      std::vector<Event> events;
      for (;;) {
        ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
        if (n <= 0) break;
        // Held while one buffer is parsed and released before the handler runs, so the handler can
        // call watch() without a deadlock.
        platform::MutexLock lock(mutex);
        for (char* p = buffer; p < buffer + n;) {
          auto* ev = reinterpret_cast<inotify_event*>(p);
          p += sizeof(inotify_event) + ev->len;
          // An overflow event carries watch descriptor -1, so it must be caught before the folder
          // lookup, which would drop it.
          if ((ev->mask & IN_Q_OVERFLOW) != 0) {
            events.push_back({{}, {}, false, false, true});
            continue;
          }
          auto it = folders.find(ev->wd);
          if (it == folders.end() || ev->len == 0) continue;
          // A file newly written here gives two events: created is true at IN_CREATE, then false
          // at IN_CLOSE_WRITE once its writer closes it.
          events.push_back({it->second, std::string(ev->name), (ev->mask & IN_CREATE) != 0, (ev->mask & IN_ISDIR) != 0, false});
        }
      }
      if (!events.empty()) handler(events);
    }
  }
};

FolderWatcher::FolderWatcher(Handler handler) : state_(std::make_unique<State>()) {
  state_->handler = std::move(handler);
  state_->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state_->inotifyFd < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
  state_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (state_->wakeFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  state_->thread = std::thread([s = state_.get()] { s->loop(); });
}

FolderWatcher::~FolderWatcher() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(state_->wakeFd, &one, sizeof one);
  if (state_->thread.joinable()) state_->thread.join();
}

void FolderWatcher::watch(const std::filesystem::path& folder) {
  int wd = ::inotify_add_watch(state_->inotifyFd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR);
  if (wd < 0) throw std::system_error(errno, std::generic_category(), "inotify_add_watch " + folder.string());
  platform::MutexLock lock(state_->mutex);
  state_->folders[wd] = folder;
}

}  // namespace orvale::platform
