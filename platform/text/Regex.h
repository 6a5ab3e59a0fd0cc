#pragma once
// Regular expressions over ICU (its syntax), on UTF-8 text. Match positions are byte offsets
// into the searched text. A pattern is compiled once and may be used from any thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {

class RegexError : public std::invalid_argument {
public:
  using std::invalid_argument::invalid_argument;
};

struct RegexMatch {
  struct Group {
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  std::size_t begin = 0;
  std::size_t end = 0;
  // Capture groups 1..n; a group that took no part in the match is absent.
  std::vector<std::optional<Group>> groups;
};

class Regex {
public:
  enum Option : unsigned { none = 0, caseInsensitive = 1, dotAll = 2, multiline = 4 };

  // Throws RegexError for a pattern ICU does not accept.
  explicit Regex(std::string_view pattern, unsigned options = none);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // The first match starting at or after byte offset `from`.
  std::optional<RegexMatch> find(std::string_view text, std::size_t from = 0) const;
  // A match that starts at the text's first byte.
  bool matchesAtStart(std::string_view text) const;
  // Every non-overlapping match replaced by `replacement`, in which "$1" names a group and
  // "\$" is a dollar sign (ICU's replacement syntax).
  std::string replaceAll(std::string_view text, std::string_view replacement) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Every occurrence of `target` replaced by `replacement`, the target compared without regard
// to case (a plain text, not a pattern). Left to right, non-overlapping; replaced text is not
// searched again.
std::string replaceIgnoringCase(std::string_view text, std::string_view target, std::string_view replacement);

}  // namespace orvale::platform
