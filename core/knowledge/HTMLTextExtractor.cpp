#include "core/knowledge/HTMLTextExtractor.h"

#include "platform/text/Regex.h"
#include "platform/text/Text.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <vector>

namespace orvale {

namespace text = platform::text;

namespace {

// ASCII lower case of the text, byte for byte, so plain find() over it is a case-insensitive
// search for ASCII names at the same offsets.
std::string htmlLowerASCII(std::string_view s) {
  std::string out(s);
  char* p = out.data();
  for (std::size_t i = 0, n = out.size(); i < n; ++i)
    if (p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<char>(p[i] - 'A' + 'a');
  return out;
}

// The text as ICU reads it: each ill-formed UTF-8 sequence as U+FFFD (the one pass an ASCII
// page skips). The passes below work on bytes, so they read a page as the expressions did.
std::string htmlWellFormed(std::string_view s) {
  const char* p = s.data();
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  if (i == s.size()) return std::string(s);
  return text::fromScalars(text::toScalars(s));
}

// Every `target` (ASCII) in the well-formed text `s`, left to right without overlaps, ignoring
// the case of ASCII letters: what the case-insensitive literal replace finds, since no other
// character folds to an ASCII letter but U+017F (to "s") and U+212A (to "k"); a text with one of
// those, for a target with that letter, goes to that replace itself. `lower` is the text's ASCII
// lower case and stays so (the replacements hold no capital letters).
void htmlReplaceIgnoringCase(std::string& s, std::string& lower, std::string_view target, std::string_view replacement) {
  const std::string lowerTarget = htmlLowerASCII(target);
  const bool foldsFromElsewhere = (lowerTarget.find('s') != std::string::npos && s.find("\xC5\xBF") != std::string::npos) ||
                                  (lowerTarget.find('k') != std::string::npos && s.find("\xE2\x84\xAA") != std::string::npos);
  if (foldsFromElsewhere) {
    s = platform::replaceIgnoringCase(s, target, replacement);
    lower = htmlLowerASCII(s);
    return;
  }
  std::size_t at = lower.find(lowerTarget);
  if (at == std::string::npos) return;
  std::string out, outLower;
  out.reserve(s.size());
  outLower.reserve(s.size());
  std::size_t copied = 0;
  for (; at != std::string::npos; at = lower.find(lowerTarget, at + lowerTarget.size())) {
    out.append(s, copied, at - copied);
    outLower.append(lower, copied, at - copied);
    out.append(replacement);
    outLower.append(replacement);
    copied = at + lowerTarget.size();
  }
  out.append(s, copied, std::string::npos);
  outLower.append(lower, copied, std::string::npos);
  s = std::move(out);
  lower = std::move(outLower);
}

struct HTMLOpening {
  std::size_t begin = 0;
  std::size_t end = 0;  // just past its ">"
};

// The openings "<name[^>]*>" of one lower-cased text, asked for from left to right (the name
// needs no word boundary after it). The ">" found last is kept: a run of openings that share
// one ">", or that have none, is read once instead of once per opening.
class HTMLOpeningFinder {
public:
  HTMLOpeningFinder(const std::string& lower, std::string_view name) : lower_(lower), start_("<" + std::string(name)) {}

  // The first opening at or after `from`. None when no "<name" is followed by a ">": then no
  // later one can be.
  std::optional<HTMLOpening> next(std::size_t from) {
    const std::size_t at = lower_.find(start_, from);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t close = closingBracket(at + start_.size());
    if (close == std::string::npos) return std::nullopt;
    return HTMLOpening{at, close + 1};
  }

private:
  std::size_t closingBracket(std::size_t from) {
    const bool known = searched_ && from >= searchedFrom_ && (found_ == std::string::npos || found_ >= from);
    if (!known) {
      found_ = lower_.find('>', from);
      searchedFrom_ = from;
      searched_ = true;
    }
    return found_;
  }

  const std::string& lower_;
  const std::string start_;
  bool searched_ = false;
  std::size_t searchedFrom_ = 0;
  std::size_t found_ = std::string::npos;
};

constexpr std::string_view kHTMLLineBreakMarkers[] = {"</p>",  "</div>", "</h1>", "</h2>", "</h3>", "</h4>", "</h5>",
                                                      "</h6>", "</li>",  "</tr>", "</br>", "<br>",  "<br/>", "<br />"};

struct HTMLEntity {
  std::string_view entity;
  std::string_view replacement;
};
constexpr HTMLEntity kHTMLNamedEntities[] = {
    {"&nbsp;", " "},           {"&amp;", "&"},           {"&lt;", "<"},            {"&gt;", ">"},
    {"&quot;", "\""},          {"&apos;", "'"},          {"&#39;", "'"},           {"&mdash;", "\u2014"},
    {"&ndash;", "\u2013"},     {"&hellip;", "..."},      {"&copy;", "\u00A9"},     {"&reg;", "\u00AE"},
    {"&trade;", "\u2122"},     {"&bull;", "\u2022"},     {"&lsquo;", "\u2018"},    {"&rsquo;", "\u2019"},
    {"&ldquo;", "\u201C"},     {"&rdquo;", "\u201D"}};

// "<!--" up to the first "-->" after it; an unclosed comment and what follows stay.
std::string htmlRemoveComments(std::string_view s) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = s.find("<!--", at);
    if (open == std::string_view::npos) break;
    const std::size_t close = s.find("-->", open + 4);
    if (close == std::string_view::npos) break;
    out.append(s.substr(at, open - at));
    at = close + 3;
  }
  out.append(s.substr(at));
  return out;
}


bool htmlIsQuote(char c) { return c == '"' || c == '\''; }

// The first match of `<meta[^>]*property=["']og:title["'][^>]*content=["']([^"']+)["']`
// (case-insensitive), found in one pass. Everything up to a value's opening quote lies between
// a "<meta" and the first ">" after it, so each such stretch is tried once, for its first
// "<meta" (a later one in the same stretch sees less of it). Within a stretch the greedy
// pattern takes the last usable content value, and it matches when some property comes
// before that value. A value runs to the next quote, past any ">".
std::optional<std::string> htmlOpenGraphTitle(std::string_view html) {
  const std::string lower = htmlLowerASCII(html);
  const std::size_t lastQuote = lower.find_last_of("\"'");
  if (lastQuote == std::string::npos) return std::nullopt;
  constexpr std::string_view property = "property=";
  constexpr std::string_view ogTitle = "og:title";
  constexpr std::string_view content = "content=";
  auto isProperty = [&](std::size_t at) {
    const std::size_t q1 = at + property.size();
    const std::size_t q2 = q1 + 1 + ogTitle.size();
    return q2 < lower.size() && htmlIsQuote(lower[q1]) && lower.compare(q1 + 1, ogTitle.size(), ogTitle) == 0 && htmlIsQuote(lower[q2]);
  };
  auto isContent = [&](std::size_t at) {
    const std::size_t quote = at + content.size();
    // A non-empty value and a quote somewhere after its first character.
    return quote + 1 < lower.size() && htmlIsQuote(lower[quote]) && !htmlIsQuote(lower[quote + 1]) && lastQuote > quote + 1;
  };
  for (std::size_t meta = lower.find("<meta"); meta != std::string::npos;) {
    const std::size_t from = meta + 5;
    const std::size_t stretchEnd = std::min(lower.find('>', from), lower.size());
    const std::string_view stretch(lower.data(), stretchEnd);
    std::optional<std::size_t> firstPropertyEnd;
    for (std::size_t at = stretch.find(property, from); at != std::string_view::npos; at = stretch.find(property, at + 1)) {
      if (isProperty(at) && at + property.size() + ogTitle.size() + 2 <= stretchEnd) {
        firstPropertyEnd = at + property.size() + ogTitle.size() + 2;
        break;
      }
    }
    if (firstPropertyEnd) {
      // The last usable value whose "content=" and opening quote lie in the stretch.
      for (std::size_t at = stretch.rfind(content); at != std::string_view::npos && at >= *firstPropertyEnd;
           at = at == 0 ? std::string_view::npos : stretch.rfind(content, at - 1)) {
        if (at + content.size() < stretchEnd && isContent(at)) {
          const std::size_t valueBegin = at + content.size() + 1;
          const std::size_t valueEnd = lower.find_first_of("\"'", valueBegin);
          return std::string(html.substr(valueBegin, valueEnd - valueBegin));
        }
      }
    }
    if (stretchEnd >= lower.size()) break;
    meta = lower.find("<meta", stretchEnd);
  }
  return std::nullopt;
}
}  // namespace

std::string HTMLTextExtractor::removeElements(std::string_view s, std::string_view tag) {
  const std::string lower = htmlLowerASCII(s);
  const std::string closing = "</" + htmlLowerASCII(tag) + ">";
  const std::string name = htmlLowerASCII(tag);
  HTMLOpeningFinder openings(lower, name);
  std::string out;
  std::size_t at = 0;
  for (;;) {
    auto open = openings.next(at);
    if (!open) break;
    const std::size_t close = lower.find(closing, open->end);
    if (close == std::string::npos) break;
    out.append(s.substr(at, open->begin - at));
    at = close + closing.size();
  }
  out.append(s.substr(at));
  return out;
}

std::optional<std::string> HTMLTextExtractor::extractElementContent(std::string_view s, std::string_view tag) {
  const std::string lower = htmlLowerASCII(s);
  const std::string name = htmlLowerASCII(tag);
  const std::string closing = "</" + name + ">";
  HTMLOpeningFinder openings(lower, name);
  auto first = openings.next(0);
  if (!first) return std::nullopt;
  const std::size_t contentStart = first->end;
  std::size_t cursor = contentStart;
  int depth = 1;
  // Both searches are kept until the cursor passes them, so the walk reads the text once.
  std::optional<HTMLOpening> nextOpening;
  bool openingSearched = false;
  std::size_t nextClosing = std::string::npos;
  bool closingSearched = false;
  while (cursor < s.size()) {
    if (!openingSearched || (nextOpening && nextOpening->begin < cursor)) {
      nextOpening = openings.next(cursor);
      openingSearched = true;
    }
    if (!closingSearched || (nextClosing != std::string::npos && nextClosing < cursor)) {
      nextClosing = lower.find(closing, cursor);
      closingSearched = true;
    }
    if (nextClosing == std::string::npos) return std::nullopt;
    if (nextOpening && nextOpening->begin < nextClosing) {
      ++depth;
      cursor = nextOpening->begin + 1;
    } else if (depth == 1) {
      return std::string(s.substr(contentStart, nextClosing - contentStart));
    } else {
      --depth;
      cursor = nextClosing + closing.size();
    }
  }
  return std::nullopt;
}

std::string HTMLTextExtractor::stripTags(std::string_view fragment) {
  std::string s = htmlWellFormed(fragment);
  std::string lower = htmlLowerASCII(s);
  for (auto marker : kHTMLLineBreakMarkers) htmlReplaceIgnoringCase(s, lower, marker, "\n");
  // "<[^>]+>": a "<", at least one other character, the first ">" after it.
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = s.find('<', at);
    if (open == std::string::npos) break;
    const std::size_t close = s.find('>', open + 1);
    if (close == std::string::npos) break;
    if (close == open + 1) {  // "<>" is no tag
      out.append(s, at, close + 1 - at);
      at = close + 1;
      continue;
    }
    out.append(s, at, open - at);
    at = close + 1;
  }
  out.append(s, at, std::string::npos);
  return out;
}

std::string HTMLTextExtractor::decodeEntities(std::string_view input) {
  if (input.find('&') == std::string_view::npos) return std::string(input);
  std::string s = htmlWellFormed(input);
  std::string lower = htmlLowerASCII(s);
  for (const auto& e : kHTMLNamedEntities) htmlReplaceIgnoringCase(s, lower, e.entity, e.replacement);

  // "&#(x?[0-9a-fA-F]+);" left to right without overlaps, in one pass: a digit run ends at its
  // first other character, so the ";" must follow the whole run.
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  for (std::size_t at = s.find("&#"); at != std::string::npos; at = s.find("&#", at)) {
    std::size_t digits = at + 2;
    const bool hexadecimal = digits < s.size() && s[digits] == 'x';
    if (hexadecimal) ++digits;
    std::size_t end = digits;
    while (end < s.size() && std::isxdigit(static_cast<unsigned char>(s[end])) != 0) ++end;
    if (end == digits || end >= s.size() || s[end] != ';') {
      at += 1;
      continue;
    }
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(s.data() + digits, s.data() + end, value, hexadecimal ? 16 : 10);
    const bool scalar = ec == std::errc() && ptr == s.data() + end && value >= 0 && value <= 0x10FFFF &&
                        (value < 0xD800 || value > 0xDFFF);
    if (scalar) {
      out.append(s, copied, at - copied);
      text::appendScalar(out, static_cast<char32_t>(value));
      copied = end + 1;
    }
    at = end + 1;
  }
  if (copied == 0) return s;
  out.append(s, copied, std::string::npos);
  return out;
}

std::string HTMLTextExtractor::normalizeWhitespace(std::string_view input) {
  // "[ \\t]+" as one space, then "\\n{3,}" as two line feeds, byte by byte.
  const std::string wellFormed = htmlWellFormed(input);
  std::string collapsed;
  collapsed.reserve(wellFormed.size());
  for (std::size_t i = 0; i < wellFormed.size();) {
    const char c = wellFormed[i];
    std::size_t run = i;
    if (c == ' ' || c == '\t') {
      while (run < wellFormed.size() && (wellFormed[run] == ' ' || wellFormed[run] == '\t')) ++run;
      collapsed += ' ';
    } else if (c == '\n') {
      while (run < wellFormed.size() && wellFormed[run] == '\n') ++run;
      collapsed.append(run - i >= 3 ? 2 : run - i, '\n');
    } else {
      collapsed += c;
      ++run;
    }
    i = run;
  }
  std::string joined;
  joined.reserve(collapsed.size());
  std::size_t at = 0;
  for (bool firstLine = true;; firstLine = false) {
    const std::size_t nl = collapsed.find('\n', at);
    const std::string_view line(collapsed.data() + at, (nl == std::string::npos ? collapsed.size() : nl) - at);
    if (!firstLine) joined += '\n';
    joined += text::trimWhitespace(line);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return std::string(text::trimWhitespaceAndNewlines(joined));
}

std::string HTMLTextExtractor::extractMainContent(std::string_view html) {
  std::string s(html);
  for (auto tag : {"script", "style", "noscript", "svg"}) s = removeElements(s, tag);
  s = htmlRemoveComments(s);
  if (auto body = extractElementContent(s, "body")) {
    s = std::move(*body);
    for (auto tag : {"nav", "footer", "aside"}) s = removeElements(s, tag);
  }
  return normalizeWhitespace(decodeEntities(stripTags(s)));
}

std::optional<std::string> HTMLTextExtractor::extractTitle(std::string_view html) {
  auto fromElement = [&](std::string_view tag) -> std::optional<std::string> {
    auto content = extractElementContent(html, tag);
    if (!content) return std::nullopt;
    auto trimmed = std::string(text::trimWhitespaceAndNewlines(stripTags(*content)));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
  };
  if (auto title = fromElement("title")) return title;
  if (auto title = htmlOpenGraphTitle(html)) return title;
  return fromElement("h1");
}

}  // namespace orvale
