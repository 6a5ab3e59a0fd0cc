#pragma once
// The command line of `orvale-share`: each argument is one attachment, in order.
//
//   orvale-share [PATH | file:URL | --url ADDRESS | OTHER-SCHEME:... | --text TEXT | --text -]...
//
// A path or a `file:` URL (of this machine: no host or "localhost") is a file; `--url ADDRESS`, or an argument with another URL scheme
// that names no file, is a web address handed over as given; `--text TEXT` is text, and
// `--text -` reads it from standard input.

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvale::share {

struct ShareAttachment {
  enum class Source { file, address, text };
  Source source = Source::file;
  std::string value;  // the path, the address, or the text
  // Standard input held more than the text limit (the text is then cut there).
  bool textTooLong = false;
  // A file that cannot be shared as named, and why: a `file:` URL of another machine, or a
  // path with a NUL in it (which would end the path early and name another file).
  std::string refusal{};
};

// A command line that cannot be read (an option without its value); what() says which.
class ShareUsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* shareUsage =
    "usage: orvale-share [FILE | file:URL | --url ADDRESS | --text TEXT | --text -]...\n";

// The attachments of `args` (without the program's name). `maxTextBytes` bounds what is read
// from standard input. Throws ShareUsageError.
std::vector<ShareAttachment> parseShareArguments(const std::vector<std::string>& args, std::istream& standardInput,
                                                 std::size_t maxTextBytes);

}  // namespace orvale::share
