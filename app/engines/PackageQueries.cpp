/*
 * Answers package questions by running the query program as a child process and parsing its text
 * output. Names are checked before they reach the command line, and a run that does not succeed
 * gives an empty result, so callers cannot tell a failed query from a missing package. The
 * database stamp bypasses the program and reads the status file's metadata directly.
 */
#include "app/engines/PackageQueries.h"

#include "platform/ipc/Subprocess.h"

#include <sys/stat.h>

#include <cctype>
#include <string_view>

namespace orvale {

namespace {

// Bounds the file listing at 64 times the 64 KiB passed for status and owners, since one package
// can list thousands of paths.
constexpr std::size_t kPackageQueryOutputBytes = 4 * 1024 * 1024;

// The result is a view into the argument, so the text behind it must outlive it.
std::string_view trimmedPackageText(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

template <class F>
void forEachPackageLine(std::string_view text, F each) {
  std::size_t start = 0;
  // A final newline yields no extra empty line: "a\n" gives "a", then start is 2, past the last
  // index.
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    each(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

bool PackageQueries::isPackageName(std::string_view name) {
  // A capital passes this first test but fails the loop below.
  if (name.size() < 2 || !std::isalnum(static_cast<unsigned char>(name.front()))) return false;
  for (char c : name)
    if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
      return false;
  return true;
}

DpkgPackageQueries::DpkgPackageQueries(std::filesystem::path statusFile, std::string program, std::chrono::milliseconds timeout)
    : statusFile_(std::move(statusFile)), program_(std::move(program)), timeout_(timeout) {}

std::optional<std::string> DpkgPackageQueries::status(const std::string& package) {
  if (!isPackageName(package)) return std::nullopt;
  auto r = platform::runSubprocess({program_, "-W", "-f=${Status}", "--", package}, {}, timeout_, 64 * 1024);
  if (!r.succeeded()) return std::nullopt;
  return std::string(trimmedPackageText(r.out));
}

std::vector<std::string> DpkgPackageQueries::owners(const std::filesystem::path& file) {
  std::vector<std::string> out;
  if (!file.is_absolute()) return out;  // a relative path would be read as a pattern
  auto r = platform::runSubprocess({program_, "-S", "--", file.string()}, {}, timeout_, 64 * 1024);
  // The search takes patterns, so a path containing "*" can match other files; comparing the whole
  // ending keeps only lines for this exact path.
  if (!r.succeeded()) return out;
  // "pkg-a, pkg-b: /path"; diversion lines ("diversion by …") are not owners.
  const std::string suffix = ": " + file.string();
  forEachPackageLine(r.out, [&](std::string_view line) {
    line = trimmedPackageText(line);
    if (line.size() <= suffix.size() || line.substr(line.size() - suffix.size()) != suffix) return;
    std::string_view names = line.substr(0, line.size() - suffix.size());
    if (names.starts_with("diversion by")) return;
    std::size_t start = 0;
    // Start may equal the size after a trailing comma; that empty name is then rejected by
    // isPackageName.
    while (start <= names.size()) {
      auto comma = names.find(',', start);
      if (comma == std::string_view::npos) comma = names.size();
      std::string_view name = trimmedPackageText(names.substr(start, comma - start));
      // "pkg:amd64" names a package of one architecture.
      if (auto colon = name.find(':'); colon != std::string_view::npos) name = name.substr(0, colon);
      if (isPackageName(name)) out.emplace_back(name);
      start = comma + 1;
    }
  });
  return out;
}

std::vector<std::filesystem::path> DpkgPackageQueries::files(const std::string& package) {
  std::vector<std::filesystem::path> out;
  if (!isPackageName(package)) return out;
  auto r = platform::runSubprocess({program_, "-L", "--", package}, {}, timeout_, kPackageQueryOutputBytes);
  if (!r.succeeded()) return out;
  forEachPackageLine(r.out, [&](std::string_view line) {
    line = trimmedPackageText(line);
    // Keeps absolute paths, directories included, and drops diversion notes.
    if (line.starts_with("/")) out.emplace_back(std::string(line));
  });
  return out;
}

std::optional<std::int64_t> DpkgPackageQueries::databaseStamp() {
  struct stat st {};
  if (::stat(statusFile_.c_str(), &st) != 0) return std::nullopt;
  // Widening before multiplying keeps the product in 64 bits.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace orvale
