/*
 * Runs a helper program with its three standard streams on pipes, and looks up executables in
 * PATH. After the spawn, one poll loop feeds the input, collects both outputs and checks for the
 * helper's end, so neither side can block the other for good on a full pipe. The loop ends on
 * exit, time-out, an output past the bound or a poll failure; a helper not yet reaped by then is
 * killed and waited for.
 */
#include "platform/ipc/Subprocess.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvale::platform {

namespace {

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct Pipe {
  int read = -1, write = -1;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  ~Pipe() {
    closeFd(read);
    closeFd(write);
  }
};

}  // namespace

SubprocessResult runSubprocess(const std::vector<std::string>& args, std::string_view input,
                               std::chrono::milliseconds timeout, std::size_t cap) {
  SubprocessResult result;
  if (args.empty() || args[0].empty()) return result;
  Pipe in, out, err;
  if (!in.open() || !out.open() || !err.open()) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipes are close-on-exec, but the copies dup2 makes are not, so the helper keeps just
  // descriptors 0, 1 and 2 of them.
  posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The caller's blocked or ignored signals (SIGPIPE) are not the helper's.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The helper has its own copies of these ends. While this process held the write ends, the
  // outputs would never report end of file; while it held the read end, writing to a helper that
  // is gone would not fail.
  closeFd(in.read);
  closeFd(out.write);
  closeFd(err.write);
  if (spawned != 0) return result;
  result.started = true;
  // A helper that stops reading its input early must not end this process.
  std::signal(SIGPIPE, SIG_IGN);

  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  ::fcntl(in.write, F_SETFL, O_NONBLOCK);
  ::fcntl(out.read, F_SETFL, O_NONBLOCK);
  ::fcntl(err.read, F_SETFL, O_NONBLOCK);
  if (input.empty()) closeFd(in.write);

  // Reads what is there now; false once the output is closed or past the bound.
  auto drain = [&](int& fd, std::string& sink) {
    char buf[16384];
    for (;;) {
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return;  // nothing more for now
      if (r == 0) {
        closeFd(fd);
        return;
      }
      // With a cap of 1000, 900 bytes held and 300 read, room is 100: 100 bytes are kept and
      // truncated is set. An output of exactly the cap leaves the flag unset, as it takes one more
      // byte to exceed the room.
      const std::size_t room = cap > sink.size() ? cap - sink.size() : 0;
      sink.append(buf, std::min(room, static_cast<std::size_t>(r)));
      if (static_cast<std::size_t>(r) > room) {
        result.truncated = true;
        return;
      }
    }
  };

  std::size_t written = 0;
  bool exited = false;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exited && !result.truncated) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A time-out of zero or less ends here in the first pass, before any output is read.
    if (left.count() <= 0) {
      result.timedOut = true;
      break;
    }
    std::array<pollfd, 4> fds{};
    nfds_t n = 0;
    auto add = [&](int fd, short events) {
      if (fd >= 0) fds[n++] = pollfd{fd, events, 0};
    };
    add(out.read, POLLIN);
    add(err.read, POLLIN);
    add(in.write, POLLOUT);
    // A pidfd becomes readable when the process ends, which wakes the poll even if a grandchild
    // still holds the outputs open.
    add(pidfd, POLLIN);
    // Without a pidfd (kernels before 5.3) the end is looked for every 20 ms.
    const int slice = pidfd >= 0 ? static_cast<int>(left.count()) : std::min<int>(20, static_cast<int>(left.count()));
    const int ready = ::poll(fds.data(), n, slice);
    if (ready < 0 && errno != EINTR) break;
    // Tried on every pass whatever poll reported: the descriptor is non-blocking, so a full pipe
    // gives EAGAIN and the rest, from `written` on, waits for the next pass.
    if (in.write >= 0) {
      while (written < input.size()) {
        const ssize_t w = ::write(in.write, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        else if (w < 0 && errno == EINTR) continue;
        else {
          if (errno != EAGAIN) closeFd(in.write);  // it stopped reading
          break;
        }
      }
      // Closing the pipe is the helper's end of input; a program like cat would otherwise wait for
      // more until the time-out.
      if (written == input.size()) closeFd(in.write);
    }
    if (out.read >= 0) drain(out.read, result.out);
    if (err.read >= 0) drain(err.read, result.err);
    pid_t r;
    do r = ::waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == pid) exited = true;
  }
  if (exited) {
    // What it wrote before it ended is all in the pipes; a child it left behind may keep them
    // open, so only what is there now is read.
    if (out.read >= 0) drain(out.read, result.out);
    if (err.read >= 0) drain(err.read, result.err);
    // Stays -1 after a cut output, even if the helper managed to exit in the same pass; death by a
    // signal also gives -1.
    if (!result.truncated) result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    ::kill(pid, SIGKILL);
    // Waits for the killed helper so that no zombie is left. Its pid cannot have been reused
    // before this, as it was not yet reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  closeFd(pidfd);
  return result;
}

std::optional<std::filesystem::path> findProgramOnPath(std::string_view name) {
  namespace fs = std::filesystem;
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  // The default serves an unset PATH only; a PATH that is set but empty finds nothing.
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // Empty and relative entries are skipped, so a result is always absolute: "/a:bin:/b" tries /a
    // and /b.
    if (!dir.empty() && dir[0] == '/') {
      fs::path candidate = fs::path(dir) / name;
      std::error_code ec;
      // X_OK also holds for a directory that can be searched, so directories are ruled out
      // separately.
      if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate, ec)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace orvale::platform
