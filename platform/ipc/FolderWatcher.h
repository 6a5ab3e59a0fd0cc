#pragma once
// Watches folders for files written or moved into them (and entries created in them) with
// inotify, on a thread of its own; the handler runs on that thread with each batch of events.
// Destruction stops the thread; no handler runs after it.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvale::platform {

class FolderWatcher {
public:
  struct Event {
    std::filesystem::path folder;  // the watched folder the entry is in
    std::string name;              // the entry's name; empty for an overflow
    bool created = false;          // created, not yet written (a file may still be filling)
    bool isDirectory = false;
    bool overflow = false;         // events were lost: look at everything again
  };
  using Handler = std::function<void(const std::vector<Event>& events)>;

  // Throws std::system_error when inotify is not available.
  explicit FolderWatcher(Handler handler);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Starts watching the folder (again is harmless). Any thread, also the handler's.
  // Throws std::system_error when the folder cannot be watched.
  void watch(const std::filesystem::path& folder);

private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvale::platform
