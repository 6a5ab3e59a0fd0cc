/*
 * Turns the command line into attachments in one pass, testing each argument as an option, then as
 * a file: URL, then as a path or an address. Only a malformed command line throws; a refused URL
 * or an overlong text still becomes an attachment, marked as such, so the arguments after it are
 * parsed too.
 */
#include "share/ShareArguments.h"

#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace orvale::share {

namespace {

// "scheme:" at the start, as URLs write it; one letter is no scheme (it would be a drive).
bool shareArgumentHasScheme(std::string_view text) {
  const auto colon = text.find(':');
  // "C:/memo" has its colon at index 1 and is no scheme; "ab:x" has it at 2 and may be one.
  if (colon == std::string_view::npos || colon < 2) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

int shareHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool shareIsLocalHost(std::string_view host) {
  if (host.empty()) return true;
  constexpr std::string_view localhost = "localhost";
  if (host.size() != localhost.size()) return false;
  for (std::size_t i = 0; i < host.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(host[i])) != localhost[i]) return false;
  return true;
}

// The file of a `file:` URL: "file:///p", "file://localhost/p" or "file:/p", percent-decoded;
// refused when it names another machine or its path holds a NUL.
ShareAttachment shareFileURLAttachment(std::string_view url) {
  // Drops "file:", five characters; the caller has already matched that prefix.
  std::string_view rest = url.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!shareIsLocalHost(host))
      return {ShareAttachment::Source::file, {}, false, "the file: URL names another machine (" + std::string(host) + ")"};
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // Decodes only a percent sign followed by two hex digits: "%20" gives 2 * 16 + 0 = 32, a
    // space. Anything else, such as "%zz" or a "%2" at the end, is copied unchanged.
    if (rest[i] == '%' && i + 2 < rest.size()) {
      const int hi = shareHexValue(rest[i + 1]), lo = shareHexValue(rest[i + 2]);
      if (hi >= 0 && lo >= 0) {
        path.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    path.push_back(rest[i]);
  }
  // Checked after decoding, because "%00" only becomes a NUL there.
  if (path.find('\0') != std::string::npos) return {ShareAttachment::Source::file, {}, false, "the path holds a NUL character"};
  return {ShareAttachment::Source::file, std::move(path)};
}

}  // namespace

std::vector<ShareAttachment> parseShareArguments(const std::vector<std::string>& args, std::istream& standardInput,
                                                 std::size_t maxTextBytes) {
  std::vector<ShareAttachment> attachments;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--url" || a == "--text") {
      if (i + 1 >= args.size()) throw ShareUsageError(a + " needs a value");
      // Takes the next argument whatever it looks like, so a text may itself begin with "--".
      const std::string& value = args[++i];
      if (a == "--url") {
        attachments.push_back({ShareAttachment::Source::address, value});
      } else if (value == "-") {
        ShareAttachment text{ShareAttachment::Source::text, {}};
        std::string chunk(64 * 1024, '\0');
        // The last, short read fails yet still delivers bytes, hence the gcount test. With 100 KiB
        // of input, the first read gives 64 KiB, the second fails with 36 KiB, and the third gives
        // none and ends the loop.
        while (standardInput.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || standardInput.gcount() > 0) {
          text.value.append(chunk.data(), static_cast<std::size_t>(standardInput.gcount()));
          // Input of exactly maxTextBytes passes uncut; one byte more is cut, and the rest stays
          // unread.
          if (text.value.size() > maxTextBytes) {
            text.value.resize(maxTextBytes);
            text.textTooLong = true;
            break;
          }
        }
        attachments.push_back(std::move(text));
      } else {
        attachments.push_back({ShareAttachment::Source::text, value, value.size() > maxTextBytes});
      }
    } else if (a.starts_with("--")) {
      throw ShareUsageError("unknown option \"" + a + "\"");
    } else if (a.size() >= 5 && (a.starts_with("file:") || a.starts_with("FILE:"))) {
      attachments.push_back(shareFileURLAttachment(a));
    } else {
      std::error_code ec;
      // A name on disk wins over the scheme test, so an existing file called "note:1" is shared as
      // a file. Links are not followed, so a dangling one counts as a name too.
      const bool names = std::filesystem::symlink_status(a, ec).type() != std::filesystem::file_type::not_found && !ec;
      if (!names && shareArgumentHasScheme(a))
        attachments.push_back({ShareAttachment::Source::address, a});
      else
        attachments.push_back({ShareAttachment::Source::file, a});
    }
  }
  return attachments;
}

}  // namespace orvale::share
