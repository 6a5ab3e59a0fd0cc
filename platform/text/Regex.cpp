/*
 * Wraps ICU regular expressions for UTF-8 text. The constructor compiles the pattern once, and
 * each operation makes its own matcher from it, so concurrent calls share just the compiled
 * pattern. Searches read the UTF-8 bytes in place, which makes ICU's native positions byte
 * offsets; replacements return text instead of positions and convert to UTF-16 and back. ICU's
 * failure codes become RegexError, except that an error during the search itself reads as no
 * match.
 */
#include "platform/text/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace orvale::platform {

struct Regex::Impl {
  std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

icu::UnicodeString regexUnicode(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string regexUTF8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

// A UText over UTF-8 in place, closed with its scope.
struct RegexUText {
  UText* text = nullptr;
  explicit RegexUText(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    // The UText points at the caller's bytes without copying them, so they must outlive this
    // object.
    text = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    if (U_FAILURE(status)) throw RegexError("the text could not be opened for matching");
  }
  ~RegexUText() { utext_close(text); }
  // A copy would close the same UText twice.
  RegexUText(const RegexUText&) = delete;
  RegexUText& operator=(const RegexUText&) = delete;
};

}  // namespace

Regex::Regex(std::string_view pattern, unsigned options) : impl_(std::make_unique<Impl>()) {
  uint32_t flags = 0;
  if ((options & caseInsensitive) != 0) flags |= UREGEX_CASE_INSENSITIVE;
  if ((options & dotAll) != 0) flags |= UREGEX_DOTALL;
  if ((options & multiline) != 0) flags |= UREGEX_MULTILINE;
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  impl_->pattern.reset(icu::RegexPattern::compile(regexUnicode(pattern), flags, parseError, status));
  if (U_FAILURE(status) || !impl_->pattern)
    throw RegexError("invalid regular expression \"" + std::string(pattern) + "\": " + u_errorName(status));
}

// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it. A
// moved-from Regex holds no Impl and may only be assigned to or destroyed.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<RegexMatch> Regex::find(std::string_view text, std::size_t from) const {
  // An offset equal to the size is allowed, since a pattern can match the empty text at the end.
  if (from > text.size()) return std::nullopt;
  RegexUText ut(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(status));
  if (U_FAILURE(status)) throw RegexError("no matcher");
  m->reset(ut.text);
  if (!m->find(static_cast<int64_t>(from), status) || U_FAILURE(status)) return std::nullopt;
  RegexMatch match;
  match.begin = static_cast<std::size_t>(m->start64(status));
  match.end = static_cast<std::size_t>(m->end64(status));
  const int32_t groups = m->groupCount();
  for (int32_t g = 1; g <= groups; ++g) {
    const int64_t b = m->start64(g, status);
    // ICU gives -1 for a group that took no part. The empty entry keeps group g at groups[g - 1]:
    // "(a)|(b)" on "b" leaves groups[0] absent and sets groups[1] to 0..1.
    if (b < 0) {
      match.groups.emplace_back(std::nullopt);
    } else {
      match.groups.emplace_back(RegexMatch::Group{static_cast<std::size_t>(b), static_cast<std::size_t>(m->end64(g, status))});
    }
  }
  return match;
}

bool Regex::matchesAtStart(std::string_view text) const {
  RegexUText ut(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(status));
  if (U_FAILURE(status)) throw RegexError("no matcher");
  m->reset(ut.text);
  // lookingAt ties the match to the start but not to the end: "ab" matches "abc".
  return m->lookingAt(status) && U_SUCCESS(status);
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
  UErrorCode status = U_ZERO_ERROR;
  // Held in a named variable because the matcher refers to this string and does not copy it.
  const icu::UnicodeString input = regexUnicode(text);
  std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
  if (U_FAILURE(status)) throw RegexError("no matcher");
  icu::UnicodeString out = m->replaceAll(regexUnicode(replacement), status);
  if (U_FAILURE(status)) throw RegexError(std::string("replacement failed: ") + u_errorName(status));
  return regexUTF8(out);
}

std::string replaceIgnoringCase(std::string_view text, std::string_view target, std::string_view replacement) {
  // An empty target has no occurrence to replace, so the text comes back unchanged.
  if (target.empty()) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  // UREGEX_LITERAL takes metacharacters in the target as plain text: "a.b" does not match "axb".
  std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(regexUnicode(target), UREGEX_CASE_INSENSITIVE | UREGEX_LITERAL, parseError, status));
  if (U_FAILURE(status)) throw RegexError("invalid literal");
  const icu::UnicodeString input = regexUnicode(text);
  std::unique_ptr<icu::RegexMatcher> m(p->matcher(input, status));
  // The replacement is literal text: quote ICU's two replacement metacharacters.
  icu::UnicodeString quoted;
  const icu::UnicodeString rep = regexUnicode(replacement);
  for (int32_t i = 0; i < rep.length(); ++i) {
    const char16_t c = rep.charAt(i);
    // A replacement of "$1" becomes "\$1" and is inserted as those two characters, not as a group.
    // Going by UTF-16 units is enough, since neither character can be half of a surrogate pair.
    if (c == u'$' || c == u'\\') quoted.append(u'\\');
    quoted.append(c);
  }
  icu::UnicodeString out = m->replaceAll(quoted, status);
  if (U_FAILURE(status)) throw RegexError("replacement failed");
  return regexUTF8(out);
}

}  // namespace orvale::platform
