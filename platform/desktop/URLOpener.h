#pragma once
// Opening URLs, as an app asks the system to. An "orvale:" URL goes to the running app over
// its socket in the app-group container (one line, answered "OK" or an error); when no app
// listens, the app is started with `--open-url URL`. Any other URL goes to `xdg-open` through
// argv (never a shell), and only when its scheme is on the allow-list: the bare schemes of the
// apps the user returns to. http, https, file and orvale itself are never handed on there.
// Web pages have openers of their own: `openExternal` for any http or https URL with a host,
// and `openWebPage` for the few https pages the app links to (the table it is given). Success
// means `xdg-open` exited with status 0 within the time-out; without `xdg-open` the answer
// is false.

#include "platform/Clock.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {

// How the opener starts programs; tests record the argv instead.
class ProgramLauncher {
public:
  virtual ~ProgramLauncher() = default;
  // Runs argv[0] (a full path) and waits for it: its exit status, or nothing when it could not
  // be started or had not ended within `timeout`.
  virtual asio::awaitable<std::optional<int>> run(std::vector<std::string> argv, Clock::Duration timeout) = 0;
  // Starts argv[0] in its own session and does not wait for it. False when it could not start.
  virtual bool start(std::vector<std::string> argv) = 0;
  // Runs argv[0] and reads its standard output (at most kMaxOutputBytes): its exit status and
  // output, or nothing when it could not be started or had not ended within `timeout`. A
  // launcher that cannot read output answers nothing.
  struct Output {
    int status = 0;
    std::string text;
  };
  static constexpr std::size_t kMaxOutputBytes = 4096;
  virtual asio::awaitable<std::optional<Output>> runForOutput(std::vector<std::string> argv, Clock::Duration timeout);
  // Starts argv[0] in its own session like `start`, with its standard output and error taken
  // in (at most kMaxOutputBytes) instead of reaching the terminal: `finished` gets its exit
  // status and what it wrote once it ends, or nothing and what it wrote so far when it is
  // still running after `timeout` (what it writes later is read and dropped). A launcher that
  // cannot take the output in starts it plainly and never calls back.
  using OutputHandler = std::function<void(std::optional<int> status, std::string output)>;
  virtual bool startCapturing(std::vector<std::string> argv, Clock::Duration timeout, OutputHandler finished);
};

// posix_spawn with stdin and stdout on /dev/null; children are reaped when they end.
class SpawnLauncher final : public ProgramLauncher {
public:
  SpawnLauncher(asio::any_io_executor executor, Clock& clock = Clock::system());
  asio::awaitable<std::optional<int>> run(std::vector<std::string> argv, Clock::Duration timeout) override;
  bool start(std::vector<std::string> argv) override;
  asio::awaitable<std::optional<Output>> runForOutput(std::vector<std::string> argv, Clock::Duration timeout) override;
  bool startCapturing(std::vector<std::string> argv, Clock::Duration timeout, OutputHandler finished) override;

private:
  asio::any_io_executor executor_;
  Clock& clock_;
};

// The app's URL-scheme socket protocol.
namespace URLScheme {
inline constexpr std::string_view socketName = "orvale.sock";
inline constexpr std::string_view scheme = "orvale";
inline constexpr std::size_t maxLineBytes = 8 * 1024;  // the URL and its newline
inline constexpr std::string_view okAnswer = "OK";
// Why the app refuses `url` ("error: …", its answer on the socket), or nothing when it takes
// it: one orvale:// URL without control characters that fits the line.
std::optional<std::string> refusal(std::string_view url);
}  // namespace URLScheme

// The scheme of `url` (or of a bare scheme written "name", "name:" or "name://"), lower-cased,
// when it is a well-formed scheme name.
std::optional<std::string> bareScheme(std::string_view urlOrScheme);

// Sends `url` to the app listening on `socket`: the app's answer line ("OK" or an error text),
// or nothing when no app answers there (no socket, refused, or silent for `timeout`).
std::optional<std::string> sendURLToApp(const std::filesystem::path& socket, std::string_view url,
                                        std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

// Whether nothing listens on the app's socket: the connection is refused, or no socket is
// there. Answers at once (the connection is not waited for and nothing is sent); false when
// an app takes the connection or it cannot be told (its backlog is full, the path does not
// fit a socket address).
bool appSocketRefuses(const std::filesystem::path& socket);

class URLOpener {
public:
  // How long `xdg-open` may take to hand the URL over.
  static constexpr Clock::Duration xdgOpenTimeout = std::chrono::seconds(5);
  // Schemes that are never handed to `xdg-open`, whatever the allow-list says.
  static const std::set<std::string, std::less<>>& neverOpenedSchemes();

  struct Options {
    std::filesystem::path container;                      // where the app's socket lives
    std::function<std::set<std::string>()> allowedSchemes;  // bare schemes, asked at every open
    std::shared_ptr<ProgramLauncher> launcher;            // a SpawnLauncher when none
    // Finds a program by name ("xdg-open", "orvale"): PATH, and for "orvale" first the folder
    // of the running program, when none.
    std::function<std::optional<std::filesystem::path>(std::string_view name)> findProgram;
    Clock* clock = nullptr;                                // the system clock when none
    Clock::Duration timeout = xdgOpenTimeout;
    // Whether the session can show a page at all: a display (DISPLAY, WAYLAND_DISPLAY) or a
    // browser named in BROWSER; the process environment's answer when none.
    std::function<bool()> hasDesktop;
    // The pages `openWebPage` shows, each an exact https URL; none when empty.
    std::set<std::string, std::less<>> webPages;
  };

  URLOpener(asio::any_io_executor executor, Options options);

  // Opens `url`; true when it was handed over.
  asio::awaitable<bool> open(std::string url);
  // Whether `url` would be handed to `xdg-open` (its scheme allow-listed and not refused).
  bool allowsExternal(std::string_view url) const;
  // Whether `url` can be opened: the allow-list admits its scheme and the desktop names a
  // handler for it (`xdg-mime query default x-scheme-handler/<scheme>`, through argv).
  asio::awaitable<bool> canOpenURL(std::string url);
  // Shows one of the app's own pages in the desktop's browser: `address` must be an
  // "http://127.0.0.1:" address (the app's page), and `xdg-open` is started for it without
  // waiting (the browser may run for as long as the user keeps it). What it writes never
  // reaches the terminal (the address carries the page's token): `onOutput` gets it, with its
  // exit status when it ended in time. False when the address is not such a page, the session
  // has no desktop to show it on, or nothing could be started.
  bool openAppPage(const std::string& address, ProgramLauncher::OutputHandler onOutput = {});
  // Shows an absolute http or https URL that names a host in the desktop's browser, through
  // `xdg-open` (argv); true when it exited with status 0 in time. Any other URL (relative,
  // without a host, another scheme, control characters or spaces) starts nothing: false.
  asio::awaitable<bool> openExternal(std::string url);
  // Whether `url` is one of the web pages (https, exactly as the table has it).
  bool isWebPage(std::string_view url) const;
  // Shows one of the web pages through `openExternal`; any other URL starts nothing: false.
  asio::awaitable<bool> openWebPage(std::string url);
  // Whether `url` is an absolute http or https URL with a host that `openExternal` hands on.
  static bool isExternalWebURL(std::string_view url);

  static std::optional<std::filesystem::path> findOnPath(std::string_view name);

private:
  asio::awaitable<bool> openInApp(std::string url);
  // `xdg-open url` through argv: true on exit status 0 within the time-out.
  asio::awaitable<bool> runXdgOpen(std::string url);
  asio::any_io_executor executor_;
  Options options_;
};

}  // namespace orvale::platform
