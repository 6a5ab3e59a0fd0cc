/*
 * Runs the translator program as a child process and turns its output into language pairs and
 * tidied text. Both engine calls go through runProcess, which throws when the program did not
 * start: installedPairs answers that with an empty list, translate lets it reach the caller. A
 * pair name is read by fromMode alone, which filters the program's listing and checks a pair again
 * before its mode becomes an argument.
 */
#include "platform/text/TranslationEngine.h"

#include "platform/ipc/Subprocess.h"

#include <array>
#include <cctype>

namespace orvale::platform {

namespace {

// Works on single bytes. The cast to unsigned char is needed because std::tolower is undefined for
// a negative char, which a byte above 0x7F can be.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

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

// Runs argv[0] (looked up in PATH) with `input` on its standard input, collecting both outputs
// up to `cap` bytes, killing it when `timeout` passes.
SubprocessResult runProcess(const std::vector<std::string>& args, const std::string& input, std::chrono::milliseconds timeout,
                            std::size_t cap) {
  auto result = runSubprocess(args, input, timeout, cap);
  // Only a failed start is an error here. A timeout, cut output or a non-zero exit status stays in
  // the result for the caller to judge.
  if (!result.started) throw TranslationEngineError("The on-device translator is not installed");
  return result;
}

}  // namespace

std::string tidiedTranslation(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool blank = false;  // blanks seen since the last word on this line
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    if (c == '\n' || c == '\r') {
      blank = false;  // a line's trailing blanks go
      out += c;
      continue;
    }
    // Empty output counts as a line start, so blanks at the very beginning of the text go too.
    const bool lineStart = out.empty() || out.back() == '\n' || out.back() == '\r';
    if (blank && !lineStart && c != ',' && c != '.') out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::optional<TranslationPair> TranslationPair::fromMode(std::string_view mode) {
  // The split is at the first dash, so a second one stays in the target and makes isCode refuse
  // the name.
  const auto dash = mode.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view source = mode.substr(0, dash);
  std::string_view target = mode.substr(dash + 1);
  if (auto variant = target.find('_'); variant != std::string_view::npos) target = target.substr(0, variant);
  if (!isCode(source) || !isCode(target)) return std::nullopt;
  // The mode keeps its spelling, since it goes back to the program as an argument; only the codes
  // are lowercased for comparing.
  return TranslationPair{std::string(mode), lower(source), lower(target)};
}

bool codeMatchesLocale(std::string_view code, std::string_view localeIdentifier) {
  // Without a separator find_first_of gives npos and substr keeps the whole identifier. "zh-Hans"
  // becomes "zh", which matches the code "zh" directly and "zho" through the table.
  const std::string language = lower(localeIdentifier.substr(0, localeIdentifier.find_first_of("-_")));
  const std::string c = lower(code);
  if (c == language) return true;
  for (const auto& [two, three] : kThreeLetter)
    if (two == language && three == c) return true;
  return false;
}

TranslationEngine& TranslationEngine::system() {
  static ApertiumTranslationEngine engine;
  return engine;
}

ApertiumTranslationEngine::ApertiumTranslationEngine(std::string program, std::chrono::milliseconds timeout,
                                                     std::size_t maxOutputBytes)
    : program_(std::move(program)), timeout_(timeout), maxOutput_(maxOutputBytes) {}

std::vector<TranslationPair> ApertiumTranslationEngine::installedPairs() {
  SubprocessResult listed;
  try {
    listed = runProcess({program_, "-l"}, {}, timeout_, 64 * 1024);
  } catch (const TranslationEngineError&) {
    return {};
  }
  std::vector<TranslationPair> pairs;
  if (listed.exitStatus != 0) return pairs;
  std::size_t start = 0;
  while (start < listed.out.size()) {
    auto end = listed.out.find('\n', start);
    // A last line without a line break ends at the end of the output; start then moves past the
    // size and the loop stops.
    if (end == std::string::npos) end = listed.out.size();
    std::string_view line(listed.out.data() + start, end - start);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    // Blank lines and lines that do not read as a pair are skipped.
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
  // The timeout and the cut output are checked before the exit status, so that each is reported
  // with its own reason and not as a general failure.
  if (result.timedOut) throw TranslationEngineError("Translation timed out");
  if (result.truncated) throw TranslationEngineError("The translation is too long");
  if (result.exitStatus != 0) throw TranslationEngineError("The on-device translator failed");
  // Tidying comes first because it empties lines that held only blanks. "\n  \nHola \n" becomes
  // "\n\nHola\n", and the loops below can then strip the outer breaks down to "Hola".
  std::string out = tidiedTranslation(result.out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  while (!out.empty() && (out.front() == '\n' || out.front() == '\r')) out.erase(out.begin());
  return out;
}

}  // namespace orvale::platform
