#pragma once
// URLs inside records are kept as their absolute text. These helpers check that text the
// way the records read it, take a URL's host apart, and convert file paths to and from
// file URLs.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::urltext {

// An absolute URL: a scheme (letter, then letters, digits, "+", "-", "."), a colon, and the
// rest in printable ASCII without spaces or the characters  " < > \ ^ ` { | }, every "%"
// followed by two hexadecimal digits.
bool isAbsoluteURL(std::string_view text);

// The host of an absolute URL with an authority ("scheme://host..."), without user
// information, port or IPv6 brackets; none when it has no or an empty host.
std::optional<std::string> host(std::string_view url);

// "file://" followed by the absolute path (a relative one is made absolute first),
// percent-encoded where a URL needs it.
std::string fileURL(const std::filesystem::path& absolutePath);
// The path of a "file:" URL with an empty or "localhost" host; none for any other text.
std::optional<std::filesystem::path> filePath(std::string_view url);

}  // namespace orvale::urltext
