/*
 * Translates text by running an external command-line program, and lists the language pairs it has
 * installed. Both operations go through runProcess, which feeds the child's input, collects its
 * output and enforces a time and size limit. Mode names printed by the program are parsed into
 * pairs, and a pair's mode is parsed again before it is passed back as an argument. Listing turns
 * failures into an empty result, while translating throws TranslationEngineError.
 */
#include "platform/TranslationEngine.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvale::platform {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Two or three letters: "es" and "spa" pass, while "e", "es2" and "pt_BR" do not.
bool isCode(std::string_view s) {
  if (s.size() < 2 || s.size() > 3) return false;
  for (char c : s)
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  return true;
}

// Two-letter locale language → its three-letter code, for the languages this system offers.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kThreeLetter = {{
    {"en", "eng"}, {"es", "spa"}, {"fr", "fra"}, {"de", "deu"}, {"it", "ita"}, {"pt", "por"},
    {"zh", "zho"}, {"ja", "jpn"}, {"ko", "kor"}, {"ar", "ara"}, {"ru", "rus"}, {"pl", "pol"},
}};

// The exit status stays -1 unless the child exited by itself. When timedOut or truncated is set,
// the collected output is only a part.
struct ProcessResult {
  int exitStatus = -1;
  std::string out;
  std::string err;
  bool timedOut = false;
  bool truncated = false;
};

// Resets the descriptor to -1, so closing twice does nothing and the poll loop leaves a closed
// pipe out.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Runs argv[0] (looked up in PATH) with `input` on its standard input, collecting both outputs
// up to `cap` bytes, killing it when `timeout` passes.
ProcessResult runProcess(const std::vector<std::string>& args, const std::string& input, std::chrono::milliseconds timeout,
                         std::size_t cap) {
  // Close-on-exec keeps the child from inheriting these descriptors. If it held the write end of
  // its own input, it would never see end of file there. The copies made by dup2 below do not
  // carry the flag, so the child keeps its three standard streams.
  int inPipe[2], outPipe[2], errPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) != 0) throw TranslationEngineError("The translator could not be started");
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    ::close(inPipe[0]), ::close(inPipe[1]);
    throw TranslationEngineError("The translator could not be started");
  }
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(inPipe[0]), ::close(inPipe[1]), ::close(outPipe[0]), ::close(outPipe[1]);
    throw TranslationEngineError("The translator could not be started");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  // argv needs writable, null-terminated strings, so it points into this copy, which must not
  // change before the spawn.
  std::vector<std::string> owned = args;
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The parent has closed the child's ends by now. Had it kept the write ends of the outputs, its
  // own reads would never reach end of file.
  int toChild = inPipe[1], fromChild = outPipe[0], errChild = errPipe[0];
  // posix_spawnp returns its error number and does not set errno.
  if (spawned != 0) {
    closeFd(toChild), closeFd(fromChild), closeFd(errChild);
    throw TranslationEngineError("The on-device translator is not installed");
  }
  ::fcntl(toChild, F_SETFL, O_NONBLOCK);
  // Writing to a child that has stopped reading would otherwise raise SIGPIPE and end this
  // process. Ignored, the write fails and the loop closes the pipe. The setting applies to the
  // whole process and stays.
  std::signal(SIGPIPE, SIG_IGN);

  ProcessResult result;
  std::size_t written = 0;
  // With no input the child gets end of file at once.
  if (input.empty()) closeFd(toChild);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Input and outputs are served together, because a child blocked on a full output pipe stops
  // reading its input. The loop ends when both outputs are closed, even if input is left over.
  while (fromChild >= 0 || errChild >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remainder is cut to whole milliseconds, so less than one millisecond left already counts
    // as a timeout.
    if (left.count() <= 0) {
      result.timedOut = true;
      break;
    }
    std::array<pollfd, 3> fds{};
    nfds_t n = 0;
    auto add = [&](int fd, short events) {
      if (fd >= 0) fds[n++] = pollfd{fd, events, 0};
    };
    add(fromChild, POLLIN);
    add(errChild, POLLIN);
    add(toChild, POLLOUT);
    const int ready = ::poll(fds.data(), n, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    // A hang-up or error also sets revents; the read or write that follows then reports it and
    // closes the pipe.
    for (nfds_t i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      const int fd = fds[i].fd;
      if (fd == toChild) {
        const ssize_t w = ::write(toChild, input.data() + written, input.size() - written);
        // A pipe may take only part of the input; the next round goes on from this offset.
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 && errno != EAGAIN) closeFd(toChild);
        // Closing after the last byte tells the child that its input is complete.
        if (written == input.size()) closeFd(toChild);
        continue;
      }
      char buf[8192];
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r <= 0) {
        if (fd == fromChild) closeFd(fromChild);
        else closeFd(errChild);
        continue;
      }
      std::string& sink = fd == fromChild ? result.out : result.err;
      // The cap holds for each output separately. With a cap of 10 and 8 bytes stored, a read of 5
      // keeps 2 and marks the result truncated; filling the cap exactly does not.
      const std::size_t room = cap > sink.size() ? cap - sink.size() : 0;
      sink.append(buf, std::min(room, static_cast<std::size_t>(r)));
      if (static_cast<std::size_t>(r) > room) result.truncated = true;
    }
    if (result.truncated) break;
  }
  closeFd(toChild), closeFd(fromChild), closeFd(errChild);
  if (result.timedOut || result.truncated) ::kill(pid, SIGKILL);
  int status = 0;
  // Waits for the child even after killing it, so that no zombie is left; a signal can interrupt
  // the wait, which is then repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

// Splits at the first hyphen and drops a variant from the target: "en-pt_BR" gives source "en" and
// target "pt", with the mode kept whole for the program. "en-es-x" is refused, because "es-x" is
// no code.
std::optional<TranslationPair> TranslationPair::fromMode(std::string_view mode) {
  const auto dash = mode.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view source = mode.substr(0, dash);
  std::string_view target = mode.substr(dash + 1);
  if (auto variant = target.find('_'); variant != std::string_view::npos) target = target.substr(0, variant);
  if (!isCode(source) || !isCode(target)) return std::nullopt;
  return TranslationPair{std::string(mode), lower(source), lower(target)};
}

// Compares only the language part of the locale: "en_US" becomes "en", which matches both "en"
// and, through the table, "eng". The table is read in that direction only, so a locale "eng" does
// not match the code "en".
bool codeMatchesLocale(std::string_view code, std::string_view localeIdentifier) {
  const std::string language = lower(localeIdentifier.substr(0, localeIdentifier.find_first_of("-_")));
  const std::string c = lower(code);
  if (c == language) return true;
  for (const auto& [two, three] : kThreeLetter)
    if (two == language && three == c) return true;
  return false;
}

// Built on the first call and shared by all callers; the language makes that first construction
// thread-safe.
TranslationEngine& TranslationEngine::system() {
  static ApertiumTranslationEngine engine;
  return engine;
}

ApertiumTranslationEngine::ApertiumTranslationEngine(std::string program, std::chrono::milliseconds timeout,
                                                     std::size_t maxOutputBytes)
    : program_(std::move(program)), timeout_(timeout), maxOutput_(maxOutputBytes) {}

std::vector<TranslationPair> ApertiumTranslationEngine::installedPairs() {
  ProcessResult listed;
  try {
    listed = runProcess({program_, "-l"}, {}, timeout_, 64 * 1024);
  } catch (const TranslationEngineError&) {
    // A program that cannot be started means no pairs, not an error for the caller.
    return {};
  }
  std::vector<TranslationPair> pairs;
  if (listed.exitStatus != 0) return pairs;
  std::size_t start = 0;
  while (start < listed.out.size()) {
    auto end = listed.out.find('\n', start);
    // The last line may lack its newline; it then runs to the end of the output.
    if (end == std::string::npos) end = listed.out.size();
    std::string_view line(listed.out.data() + start, end - start);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    // Blank lines and names that are not language pairs are skipped here.
    if (auto pair = TranslationPair::fromMode(line)) pairs.push_back(*pair);
    start = end + 1;
  }
  return pairs;
}

std::string ApertiumTranslationEngine::translate(const TranslationPair& pair, const std::string& text) {
  // The mode comes from the engine's own list, but it still goes in as one argument only
  // after it reads as a pair name, so no text can become an option.
  if (!TranslationPair::fromMode(pair.mode)) throw TranslationEngineError("Unknown translation pair");
  auto result = runProcess({program_, "-u", pair.mode}, text, timeout_, maxOutput_);
  // Timeout and truncation are tested before the exit status, because a killed child has status -1
  // and would be reported as a plain failure.
  if (result.timedOut) throw TranslationEngineError("Translation timed out");
  if (result.truncated) throw TranslationEngineError("The translation is too long");
  if (result.exitStatus != 0) throw TranslationEngineError("The on-device translator failed");
  // All line ends at the tail are removed, including any that belonged to the text: "Hola\r\n"
  // becomes "Hola".
  std::string out = std::move(result.out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace orvale::platform
