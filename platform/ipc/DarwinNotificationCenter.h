#pragma once
// Here cross-process notifications are files in a shared folder and inotify.
// Cross-process notifications without payload. Every name is one file in a shared
// `notifications/` folder; posting rewrites the file, and each process's centre watches the
// folder with inotify on one watcher thread, then calls the name's observers on its
// executor (the main loop unless told otherwise). A process's own posts reach its own
// observers too. Like the phone platform's, posts of one name in quick succession may
// arrive as one; a reader should read the shared state when woken, not count wake-ups.

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvale::platform {

class ContainerPaths;

// The name cannot be used (empty, or too long for a file name).
class InvalidNotificationNameError : public std::invalid_argument {
public:
  explicit InvalidNotificationNameError(const std::string& reason) : std::invalid_argument(reason) {}
};

class DarwinNotificationCenter {
public:
  // The folder's name inside a container.
  static constexpr std::string_view kFolderName = "notifications";
  // Longest encoded file name we write (file systems allow 255 bytes).
  static constexpr std::size_t kMaximumFileNameLength = 240;

  struct ObserverToken {
    std::uint64_t value = 0;
    friend bool operator==(ObserverToken, ObserverToken) = default;
  };

  // Watches `folder` (created 0700 when missing) and calls observers on `executor`.
  // Throws std::system_error when the folder cannot be watched.
  DarwinNotificationCenter(std::filesystem::path folder, boost::asio::any_io_executor executor);
  // The same, with callbacks on the main loop.
  explicit DarwinNotificationCenter(std::filesystem::path folder);
  // The centre of an app group: its container's notifications folder.
  static std::unique_ptr<DarwinNotificationCenter> forAppGroup(const ContainerPaths& paths, std::string_view groupIdentifier,
                                                               boost::asio::any_io_executor executor);
  // Stops the watcher; callbacks already queued on the executor are dropped.
  ~DarwinNotificationCenter();
  DarwinNotificationCenter(const DarwinNotificationCenter&) = delete;
  DarwinNotificationCenter& operator=(const DarwinNotificationCenter&) = delete;

  const std::filesystem::path& folder() const;

  // Tells every process watching the folder, this one included. Throws
  // InvalidNotificationNameError for an unusable name, std::system_error when the file
  // cannot be written.
  void post(const std::string& name);

  // Calls `callback` on the executor each time `name` is posted, until removed. Throws
  // InvalidNotificationNameError. An exception thrown by a callback leaves the executor's
  // run(), as from any handler, and the name's later observers miss that post.
  ObserverToken addObserver(const std::string& name, std::function<void()> callback);
  // After this returns on the executor's thread, the callback is not called again; it may be
  // called from inside any callback, its own included. Unknown tokens are ignored.
  void removeObserver(ObserverToken token);
  void removeObservers(const std::string& name);

  // The file name a notification name is kept under: letters, digits, '-', '_' and '.'
  // stand as they are; every other byte, and a '.' that starts the name or follows another
  // '.', becomes %XX. So no name can reach outside the folder, be hidden, or be "." or "..".
  // Throws InvalidNotificationNameError for an empty name or one whose encoding is longer
  // than kMaximumFileNameLength.
  static std::string fileNameForName(std::string_view name);
  // The name a file stands for; nothing for a file that is not such an encoding.
  static std::optional<std::string> nameForFileName(std::string_view fileName);

private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orvale::platform
