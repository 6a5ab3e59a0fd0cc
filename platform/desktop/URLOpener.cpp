/*
 * Decides which URLs may leave the program and hands them to the running app, to a newly started
 * one or to xdg-open. open() sends the app's own scheme to openInApp, which tries the app's socket
 * before starting the program, and puts other schemes through allowsExternal; web addresses have
 * their own entrances, each with its own check. Programs run through a ProgramLauncher, whose
 * SpawnLauncher form spawns the child and then waits for it on the executor, on the pool or on a
 * detached thread. Each child must be reaped exactly once, so every path ends in one waitpid or in
 * reapLater.
 */
#include "platform/desktop/URLOpener.h"

#include "platform/Bundle.h"
#include "platform/MainLoop.h"
#include "platform/ipc/Subprocess.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace orvale::platform {

namespace fs = std::filesystem;

namespace {

bool hasControlCharacters(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A spawned child: its pid and a pidfd that becomes readable when it ends.
struct Spawned {
  // Stays valid until the child is reaped; after that the system may give the number to another
  // process.
  pid_t pid = -1;
  // Negative when the kernel gave none; whoever receives the struct must close it.
  int pidfd = -1;
};

// `output`, when given, becomes the child's standard output and error.
std::optional<Spawned> spawn(const std::vector<std::string>& args, bool ownSession, int output = -1) {
  // posix_spawn does not search PATH, so the program must be given by its absolute path.
  if (args.empty() || args[0].empty() || args[0][0] != '/') return std::nullopt;
  std::vector<char*> argv;
  // The pointers borrow from args, which outlives the spawn call; posix_spawn does not change the
  // strings.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  } else {
    // Without an output, standard output is discarded but standard error remains the parent's.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Blocked and ignored signals are inherited across exec. The child starts with nothing blocked
  // and with the default action for these three, whatever this process has set for itself.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A session of its own detaches the child from the caller's terminal, so a Ctrl-C or a hang-up
  // there does not reach it.
  if (ownSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::nullopt;
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  return Spawned{pid, fd};
}

// Keeps an ended child from staying a zombie when nobody waits for its status. The detached thread
// sleeps in waitpid for as long as the child runs, and the status is dropped.
void reapLater(pid_t pid) {
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Waits for the child on the executor and reaps it; the status when it ended in `timeout`.
asio::awaitable<std::optional<int>> awaitExit(asio::any_io_executor ex, Clock& clock, Spawned child,
                                              Clock::Duration timeout) {
  auto reap = [pid = child.pid]() -> std::optional<int> {
    int status = 0;
    pid_t r;
    do r = ::waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    if (r != pid) return std::nullopt;
    // Follows the shell's convention: exit code 3 gives 3, and a child killed by SIGTERM (15)
    // gives 128 + 15 = 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  };
  if (child.pidfd < 0) co_return reap();  // no pidfd: block (kernels before 5.3)
  // Takes ownership of the pidfd and closes it. It is shared with the waiting coroutine, so the
  // descriptor lives as long as either needs it.
  auto fd = std::make_shared<asio::posix::stream_descriptor>(ex, child.pidfd);
  auto ended = [fd]() -> asio::awaitable<void> {
    // Errors land in ec instead of being thrown, so a cancelled wait ends quietly.
    boost::system::error_code ec;
    co_await fd->async_wait(asio::posix::descriptor_base::wait_read, asio::redirect_error(asio::use_awaitable, ec));
  };
  auto waiting = ended();
  bool inTime = co_await withTimeout(clock, timeout, std::move(waiting));
  // The pidfd is readable once the child has ended, so this waitpid returns at once.
  if (inTime) co_return reap();
  // Still running (a handler that stays in the foreground): reaped whenever it ends, without
  // holding the caller's loop open.
  fd->close();
  reapLater(child.pid);
  co_return std::nullopt;
}

bool isSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  // Digits, plus, minus and dot may appear in a scheme but not begin it: "h2" passes, "2h" does
  // not.
  return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

}  // namespace

SpawnLauncher::SpawnLauncher(asio::any_io_executor executor, Clock& clock) : executor_(std::move(executor)), clock_(clock) {}

asio::awaitable<std::optional<int>> SpawnLauncher::run(std::vector<std::string> argv, Clock::Duration timeout) {
  // No session of its own: the program is a short step of the caller's work and stays with its
  // terminal.
  auto child = spawn(argv, false);
  if (!child) co_return std::nullopt;
  co_return co_await awaitExit(executor_, clock_, *child, timeout);
}

bool SpawnLauncher::start(std::vector<std::string> argv) {
  auto child = spawn(argv, true);
  if (!child) return false;
  // Nothing here watches for the end, and reapLater needs the pid alone.
  if (child->pidfd >= 0) ::close(child->pidfd);
  reapLater(child->pid);
  return true;
}

asio::awaitable<std::optional<ProgramLauncher::Output>> ProgramLauncher::runForOutput(std::vector<std::string>,
                                                                                     Clock::Duration) {
  co_return std::nullopt;
}

bool ProgramLauncher::startCapturing(std::vector<std::string> argv, Clock::Duration, OutputHandler) {
  // The fallback for launchers that cannot capture: the program is started, and the handler is
  // dropped without being called.
  return start(std::move(argv));
}

namespace {

// Takes in what a started child writes, reports it once the child ends (or at the time-out),
// then reads and drops the rest until every writer is gone: a browser the child started may
// keep writing there for as long as it runs.
asio::awaitable<void> collectOutput(asio::any_io_executor ex, Clock& clock, Spawned child, int readEnd,
                                    Clock::Duration timeout, ProgramLauncher::OutputHandler finished) {
  auto pipe = std::make_shared<asio::posix::stream_descriptor>(ex, readEnd);
  auto text = std::make_shared<std::string>();
  // Tells the two ways of stopping apart: true when the pipe ended or failed, false when the
  // time-out cancelled the read.
  auto closed = std::make_shared<bool>(false);
  auto readAll = [pipe, text, closed]() -> asio::awaitable<void> {
    char buf[512];
    for (;;) {
      boost::system::error_code ec;
      const std::size_t n = co_await pipe->async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        *closed = ec != asio::error::operation_aborted;
        co_return;
      }
      // The inner min keeps the subtraction from going below zero. Bytes past the limit are thrown
      // away, but reading goes on so that the writer is not held up by a full pipe.
      const std::size_t room = ProgramLauncher::kMaxOutputBytes - std::min(text->size(), ProgramLauncher::kMaxOutputBytes);
      text->append(buf, std::min(n, room));
    }
  };
  co_await withTimeout(clock, timeout, readAll());
  std::optional<int> status;
  if (*closed) {
    // Every writer has closed the pipe, so the child has most likely ended as well; a second is
    // allowed for its exit to show. If it is still running then, the status stays empty.
    status = co_await awaitExit(ex, clock, child, std::chrono::seconds(1));
  } else {
    // The time-out came first: the handler gets an empty status with the text so far, and the
    // child is reaped whenever it ends.
    if (child.pidfd >= 0) ::close(child.pidfd);
    reapLater(child.pid);
  }
  if (finished) finished(status, *text);
  if (*closed) co_return;
  // Closing the read end now would hit later writers with SIGPIPE, so the pipe is kept open and
  // emptied until its end.
  char drop[512];
  for (;;) {
    boost::system::error_code ec;
    co_await pipe->async_read_some(asio::buffer(drop), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
  }
}

}  // namespace

bool SpawnLauncher::startCapturing(std::vector<std::string> argv, Clock::Duration timeout, OutputHandler finished) {
  int fds[2];
  // Close-on-exec keeps both ends out of other programs started meanwhile; the dup2 in the child
  // makes copies without that flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  // The parent's write end is closed right after the spawn, whether it worked or not. While it
  // stayed open, the reader would never see the end of the pipe.
  auto child = spawn(argv, true, fds[1]);
  ::close(fds[1]);
  if (!child) {
    ::close(fds[0]);
    return false;
  }
  // The coroutine takes over the read end and the child; the handler is called later from the
  // executor, after this function has returned.
  asio::co_spawn(executor_, collectOutput(executor_, clock_, *child, fds[0], timeout, std::move(finished)), asio::detached);
  return true;
}

asio::awaitable<std::optional<ProgramLauncher::Output>> SpawnLauncher::runForOutput(std::vector<std::string> argv,
                                                                                   Clock::Duration timeout) {
  // A short exchange with a helper program, run on the pool so the caller's loop goes on.
  auto exchange = [argv = std::move(argv), timeout]() -> std::optional<Output> {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return std::nullopt;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Standard output alone is captured, so a helper's warnings do not mix with its answer.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
      ::close(pipeFds[0]);
      return std::nullopt;
    }
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool ended = false;
    while (true) {
      // Worked out anew each round, so interruptions and small pieces of output cannot stretch the
      // total time. Less than a whole millisecond left rounds down to 0 and ends the wait.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{pipeFds[0], POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char buf[512];
      const auto n = ::read(pipeFds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // Zero is the end of the pipe: all writers have closed it, and the child's status can be
      // collected.
      if (n <= 0) {
        ended = true;
        break;
      }
      // Once the limit is reached the output is still read, just not kept, so the helper can
      // finish writing.
      if (text.size() < kMaxOutputBytes) text.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), kMaxOutputBytes - text.size()));
    }
    ::close(pipeFds[0]);
    // Out of time, or poll failed: the helper is asked to stop and the partial text is discarded.
    // It is reaped on another thread because it may take a while to obey.
    if (!ended) {
      ::kill(pid, SIGTERM);
      reapLater(pid);
      return std::nullopt;
    }
    int status = 0;
    pid_t r;
    do r = ::waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    if (r != pid) return std::nullopt;
    return Output{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), std::move(text)};
  };
  co_return co_await runBlocking(std::move(exchange));
}

// Gives the scheme in lower case, from a whole URL or from a bare name: "HTTPS:" and "https" both
// give "https". Comparisons elsewhere rely on this one form.
std::optional<std::string> bareScheme(std::string_view s) {
  auto colon = s.find(':');
  std::string_view name = s.substr(0, colon);
  // With no colon, a slash means a path and not a scheme name; "mailto" alone is still accepted.
  if (colon == std::string_view::npos && s.find('/') != std::string_view::npos) return std::nullopt;
  if (name.empty()) return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (!isSchemeChar(name[i], i == 0)) return std::nullopt;
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Sends one line and returns the first line of the answer without its newline. Nothing is returned
// when the app could not be reached or closed or timed out without a byte, which openInApp takes
// as "not running".
std::optional<std::string> sendURLToApp(const fs::path& socketPath, std::string_view url,
                                        std::chrono::milliseconds timeout) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const auto& p = socketPath.native();
  // The path and its closing NUL must both fit in sun_path; a longer path is refused rather than
  // cut short.
  if (p.size() >= sizeof(addr.sun_path)) return std::nullopt;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  timeval tv{};
  // Split into whole seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. The limit
  // applies to each send or receive, not to the exchange as a whole.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return std::nullopt;
  std::string line(url);
  line += '\n';
  for (std::size_t sent = 0; sent < line.size();) {
    // A send may take just part of the line, hence the loop. MSG_NOSIGNAL turns a peer that hung
    // up into an error return instead of a SIGPIPE that would end the process.
    auto n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buf[512];
  // The size test stops a peer that never sends a newline.
  while (answer.find('\n') == std::string::npos && answer.size() < 4096) {
    auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  if (answer.empty()) return std::nullopt;
  answer = answer.substr(0, answer.find('\n'));
  return answer;
}

bool appSocketRefuses(const fs::path& socketPath) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const auto& p = socketPath.native();
  if (p.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  // Non-blocking, so a busy app with a full queue gives an error at once instead of holding the
  // caller; that error does not count as refusing.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int error = result == 0 ? 0 : errno;
  ::close(fd);
  // A socket file that outlived its app refuses; a clean exit removed the file.
  return error == ECONNREFUSED || error == ENOENT;
}

std::optional<std::string> URLScheme::refusal(std::string_view url) {
  // The largest URL let through is one byte below the limit, which leaves room for the newline
  // sendURLToApp adds.
  if (url.size() >= maxLineBytes) return "error: the URL is longer than 8 KiB";
  if (hasControlCharacters(url)) return "error: the URL holds control characters";
  const std::string prefix = std::string(scheme) + "://";
  // The scheme is compared without regard to case, and prefix.size() - 3 is its length, so the
  // second test looks for "://" right behind it. Checking the size first keeps substr within the
  // text.
  if (bareScheme(url) != scheme || url.size() < prefix.size() || url.substr(prefix.size() - 3, 3) != "://")
    return "error: only " + prefix + " URLs are accepted";
  return std::nullopt;
}

const std::set<std::string, std::less<>>& URLOpener::neverOpenedSchemes() {
  // allowsExternal consults this before the configured list, so naming "https" or "file" there
  // does not open them.
  static const std::set<std::string, std::less<>> schemes{"http", "https", "file", std::string(URLScheme::scheme)};
  return schemes;
}

std::optional<fs::path> URLOpener::findOnPath(std::string_view name) { return findProgramOnPath(name); }

URLOpener::URLOpener(asio::any_io_executor executor, Options options)
    : executor_(std::move(executor)), options_(std::move(options)) {
  // The clock must be settled before the launcher, which keeps a reference to it.
  if (!options_.clock) options_.clock = &Clock::system();
  if (!options_.launcher) options_.launcher = std::make_shared<SpawnLauncher>(executor_, *options_.clock);
  if (!options_.hasDesktop)
    options_.hasDesktop = [] {
      for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "BROWSER"})
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return true;
      return false;
    };
  if (!options_.findProgram)
    options_.findProgram = [](std::string_view name) -> std::optional<fs::path> {
      if (name == URLScheme::scheme) {
        // The copy in the bundle's program folder wins over one on PATH, so the app that gets
        // started belongs to this installation.
        auto beside = Bundle::programFolder() / name;
        if (::access(beside.c_str(), X_OK) == 0) return beside;
      }
      return findOnPath(name);
    };
}

bool URLOpener::allowsExternal(std::string_view url) const {
  if (hasControlCharacters(url) || url.find(':') == std::string_view::npos) return false;
  auto scheme = bareScheme(url);
  if (!scheme || neverOpenedSchemes().contains(*scheme)) return false;
  // Without a list nothing is allowed.
  if (!options_.allowedSchemes) return false;
  for (const auto& allowed : options_.allowedSchemes())
    if (bareScheme(allowed) == scheme) return true;
  return false;
}

asio::awaitable<bool> URLOpener::canOpenURL(std::string url) {
  if (!allowsExternal(url)) co_return false;
  auto scheme = bareScheme(url);
  auto program = options_.findProgram("xdg-mime");
  if (!scheme || !program) co_return false;
  // For a mailto URL this asks xdg-mime for the default of "x-scheme-handler/mailto".
  std::vector<std::string> argv{program->string(), "query", "default", "x-scheme-handler/" + *scheme};
  auto answer = co_await options_.launcher->runForOutput(std::move(argv), options_.timeout);
  if (!answer || answer->status != 0) co_return false;
  // The handler's desktop file name; blank output means none is registered.
  co_return answer->text.find_first_not_of(" \t\r\n") != std::string::npos;
}

asio::awaitable<bool> URLOpener::open(std::string url) {
  if (url.empty() || hasControlCharacters(url) || url.size() >= URLScheme::maxLineBytes) co_return false;
  auto scheme = bareScheme(url);
  if (!scheme || url.find(':') == std::string::npos) co_return false;
  if (*scheme == URLScheme::scheme) co_return co_await openInApp(std::move(url));
  if (!allowsExternal(url)) co_return false;
  co_return co_await runXdgOpen(std::move(url));
}

asio::awaitable<bool> URLOpener::runXdgOpen(std::string url) {
  auto program = options_.findProgram("xdg-open");
  if (!program) co_return false;
  // The URL is a single argument and no shell is involved, so its characters are not interpreted
  // on the way.
  std::vector<std::string> argv{program->string(), std::move(url)};
  auto status = co_await options_.launcher->run(std::move(argv), options_.timeout);
  // An empty status never equals 0, so a program that could not start, or has not ended in time,
  // gives false.
  co_return status == 0;
}

bool URLOpener::openAppPage(const std::string& address, ProgramLauncher::OutputHandler onOutput) {
  // Only the loopback page: the web never goes to the browser from here.
  constexpr std::string_view page = "http://127.0.0.1:";
  if (!address.starts_with(page) || hasControlCharacters(address) || address.size() >= URLScheme::maxLineBytes) return false;
  // The port, then the path: "127.0.0.1:1@elsewhere" would name another host.
  std::size_t end = page.size();
  while (end < address.size() && end - page.size() < 5 && address[end] >= '0' && address[end] <= '9') ++end;
  // Needs one to five digits and then a slash or the end. 8080 followed by a slash passes; 123456
  // stops at the sixth digit, which is no slash, and is refused.
  if (end == page.size() || (end < address.size() && address[end] != '/')) return false;
  if (!options_.hasDesktop()) return false;  // xdg-open would only say it has no way to show it
  auto program = options_.findProgram("xdg-open");
  if (!program) return false;
  return options_.launcher->startCapturing({program->string(), address}, options_.timeout, std::move(onOutput));
}

namespace {

bool urlOpenerIsPort(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool urlOpenerIsHostName(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
  });
}

}  // namespace

bool URLOpener::isExternalWebURL(std::string_view url) {
  if (url.empty() || url.size() >= URLScheme::maxLineBytes) return false;
  // A space or a control character makes it no URL (and never reaches a program).
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
    return false;
  auto scheme = bareScheme(url);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return false;
  std::string_view rest = url.substr(scheme->size());
  if (!rest.starts_with("://")) return false;
  rest.remove_prefix(3);
  // The authority ends at the first slash, question mark or hash. User information is then cut at
  // the last @, so "user@host:80" leaves "host:80" and the host that is judged is the one behind
  // it.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {  // an IPv6 literal, then perhaps a port
    const auto close = authority.find(']');
    // A missing bracket or an empty pair is refused. For "[::1]:443" the bracket is found at 4,
    // the address is "::1" and ":443" remains for the port test.
    if (close == std::string_view::npos || close == 1) return false;
    const std::string_view address = authority.substr(1, close - 1);
    if (!std::all_of(address.begin(), address.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; }))
      return false;
    const std::string_view after = authority.substr(close + 1);
    return after.empty() || (after.front() == ':' && urlOpenerIsPort(after.substr(1)));
  }
  const auto colon = authority.find(':');
  // Everything behind the first colon must be a port, so "host:" and "a:b:1" are both refused.
  if (colon != std::string_view::npos && !urlOpenerIsPort(authority.substr(colon + 1))) return false;
  return urlOpenerIsHostName(authority.substr(0, colon));
}

asio::awaitable<bool> URLOpener::openExternal(std::string url) {
  if (!isExternalWebURL(url)) co_return false;
  co_return co_await runXdgOpen(std::move(url));
}

bool URLOpener::isWebPage(std::string_view url) const {
  // The prefix test is case-sensitive, unlike isExternalWebURL, and the URL must also be listed
  // among the configured pages.
  return url.starts_with("https://") && isExternalWebURL(url) && options_.webPages.contains(url);
}

asio::awaitable<bool> URLOpener::openWebPage(std::string url) {
  if (!isWebPage(url)) co_return false;
  co_return co_await openExternal(std::move(url));
}

asio::awaitable<bool> URLOpener::openInApp(std::string url) {
  if (URLScheme::refusal(url)) co_return false;  // the app would refuse it too
  auto socket = options_.container / std::string(URLScheme::socketName);
  // A short blocking exchange, run on the pool: the app's own loop may be the one answering.
  auto send = [socket, url] { return sendURLToApp(socket, url); };
  auto answer = co_await runBlocking(std::move(send));
  // Any answer settles the matter: a running app that declines gives false, and no second one is
  // started.
  if (answer) co_return *answer == URLScheme::okAnswer;
  auto program = options_.findProgram(URLScheme::scheme);
  if (!program) co_return false;
  // True here means that the program was started, not that it has opened the URL.
  co_return options_.launcher->start({program->string(), "--open-url", url});
}

}  // namespace orvale::platform
