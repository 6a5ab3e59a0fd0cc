// The share extension's entry point: hands the first supported attachment of its command line
// to the app through the app-group container, then opens the app on it.
//
//   orvale-share [FILE | file:URL | --url ADDRESS | --text TEXT | --text -]...
//
// Success is the app holding the item (exit status 0): a running app answers its URL once it
// took the item; an app this share starts has taken it when the hand-off keys no longer name
// it. A failure prints its text on standard error, withdraws the hand-off and exits with
// status 1, as a cancelled share request ends.
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"
#include "platform/ShutdownAtExit.h"
#include "platform/desktop/URLOpener.h"
#include "share/ShareArguments.h"
#include "share/ShareFileKind.h"
#include "share/ShareHandOff.h"
#include "share/ShareLiterals.h"
#include "share/ShareSlot.h"

#include <boost/asio/co_spawn.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace orvale;
using share::literals::Kind;

struct ShareFd {
  int fd = -1;
  ~ShareFd() {
    if (fd >= 0) ::close(fd);
  }
};

bool isUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    char32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      v = (v << 6) | (d & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// The text of a text file: at most the text limit, valid UTF-8, not empty.
std::string readTextFile(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > share::literals::maxTextBytes)
    throw share::ShareFailure("Failed to save text: the text is larger than 16 MiB");
  std::string text;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw share::ShareFailure(std::string("Failed to load text: ") + std::strerror(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
    if (text.size() > share::literals::maxTextBytes)
      throw share::ShareFailure("Failed to save text: the text is larger than 16 MiB");
  }
  if (text.empty() || !isUTF8(text)) throw share::ShareFailure("No text content found");
  return text;
}

// The hand-off URL of the first supported attachment, or nothing when none is supported.
// Throws ShareFailure.
std::optional<std::string> handOver(const std::vector<share::ShareAttachment>& attachments, share::ShareHandOff& handOff) {
  for (const auto& attachment : attachments) {
    switch (attachment.source) {
      case share::ShareAttachment::Source::address:
        return handOff.saveURL(attachment.value);
      case share::ShareAttachment::Source::text:
        if (attachment.textTooLong) throw share::ShareFailure("Failed to save text: the text is larger than 16 MiB");
        if (attachment.value.empty()) throw share::ShareFailure("No text content found");
        return handOff.saveText(attachment.value);
      case share::ShareAttachment::Source::file: {
        if (!attachment.refusal.empty()) throw share::ShareFailure("Failed to load file: " + attachment.refusal);
        ShareFd file{::open(attachment.value.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
        if (file.fd < 0) throw share::ShareFailure(std::string("Failed to load file: ") + std::strerror(errno));
        struct stat st {};
        if (::fstat(file.fd, &st) != 0) throw share::ShareFailure(std::string("Failed to load file: ") + std::strerror(errno));
        // Only a regular file is read (a pipe or a device could block or never end).
        if (!S_ISREG(st.st_mode))
          throw share::ShareFailure(std::string("Failed to load file: ") +
                                    (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file"));
        const std::string mime = share::mimeTypeOfFile(file.fd);
        const auto kind = share::shareKindOfFile(mime, "/proc/self/fd/" + std::to_string(file.fd));
        if (!kind) continue;  // not a kind the app imports: the next attachment
        if (*kind == Kind::text) return handOff.saveText(readTextFile(file.fd));
        return handOff.saveFile(file.fd, fs::path(attachment.value), *kind);
      }
    }
  }
  return std::nullopt;
}

bool openInApp(const platform::ContainerPaths& paths, const std::string& url) {
  auto executor = platform::MainLoop::executor();
  auto findProgram = [](std::string_view name) { return platform::URLOpener::findOnPath(name); };
  platform::URLOpener opener(executor, {paths.appGroupContainer(share::literals::appGroupIdentifier),
                                        [] { return std::set<std::string>{}; }, nullptr, findProgram, nullptr,
                                        platform::URLOpener::xdgOpenTimeout, nullptr, {}});
  std::promise<bool> answer;
  auto result = answer.get_future();
  asio::co_spawn(executor, opener.open(url), [&answer](std::exception_ptr error, bool opened) {
    answer.set_value(!error && opened);
    platform::MainLoop::stop();
  });
  platform::MainLoop::run(/*keepAlive=*/false);
  return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready && result.get();
}

int fail(const std::string& message) {
  std::cerr << "orvale-share: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ShutdownAtExit shutdownAtExit;
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << share::shareUsage;
    return 0;
  }
  std::vector<share::ShareAttachment> attachments;
  try {
    attachments = share::parseShareArguments(args, std::cin, share::literals::maxTextBytes);
  } catch (const share::ShareUsageError& e) {
    std::cerr << "orvale-share: " << e.what() << "\n" << share::shareUsage;
    return 2;
  }
  if (attachments.empty()) return fail("No items shared");

  const auto paths = platform::ContainerPaths::fromEnvironment();
  share::ShareHandOff handOff(paths);
  std::optional<std::string> url;
  try {
    url = handOver(attachments, handOff);
  } catch (const share::ShareFailure& e) {
    return fail(e.what());
  }
  if (!url) return fail("No supported content found in shared items");
  const std::string id = url->substr(url->rfind(share::literals::shareURLFileQuery) + share::literals::shareURLFileQuery.size());
  const auto socket = paths.appGroupContainer(share::literals::appGroupIdentifier) / std::string(platform::URLScheme::socketName);
  // A running app answers once it holds the item; an app started here holds it once it took
  // the hand-off keys.
  bool held = false;
  if (auto answer = platform::sendURLToApp(socket, *url))
    held = *answer == platform::URLScheme::okAnswer;
  else
    held = openInApp(paths, *url) && share::ShareSlot::waitUntilTaken(paths, id);
  if (!held) {
    share::ShareSlot::withdraw(paths, id);
    return fail("Failed to open Orvale");
  }
  return 0;
}
