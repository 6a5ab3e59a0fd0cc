#include "core/knowledge/HTMLTextExtractor.h"

#include "platform/Regex.h"
#include "platform/Text.h"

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
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct HTMLOpening {
  std::size_t begin = 0;
  std::size_t end = 0;  // just past its ">"
};

// The first "<name[^>]*>" at or after `from` in the lower-cased text (the name needs no word
// boundary after it). None when no "<name" is followed by a ">": then no later one can be.
std::optional<HTMLOpening> htmlFindOpening(const std::string& lower, std::string_view name, std::size_t from) {
  const std::string start = "<" + std::string(name);
  const std::size_t at = lower.find(start, from);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t close = lower.find('>', at + start.size());
  if (close == std::string::npos) return std::nullopt;
  return HTMLOpening{at, close + 1};
}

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

}  // namespace

std::string HTMLTextExtractor::removeElements(std::string_view s, std::string_view tag) {
  const std::string lower = htmlLowerASCII(s);
  const std::string closing = "</" + htmlLowerASCII(tag) + ">";
  const std::string name = htmlLowerASCII(tag);
  std::string out;
  std::size_t at = 0;
  for (;;) {
    auto open = htmlFindOpening(lower, name, at);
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
  auto first = htmlFindOpening(lower, name, 0);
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
      nextOpening = htmlFindOpening(lower, name, cursor);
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
  std::string s(fragment);
  for (auto marker : kHTMLLineBreakMarkers) s = platform::replaceIgnoringCase(s, marker, "\n");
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
  std::string s(input);
  if (s.find('&') == std::string::npos) return s;
  for (const auto& e : kHTMLNamedEntities) s = platform::replaceIgnoringCase(s, e.entity, e.replacement);

  static const platform::Regex reference("&#(x?[0-9a-fA-F]+);");
  struct Found {
    std::size_t begin, end, groupBegin, groupEnd;
  };
  std::vector<Found> found;
  for (std::size_t from = 0;;) {
    auto m = reference.find(s, from);
    if (!m) break;
    found.push_back({m->begin, m->end, m->groups[0]->begin, m->groups[0]->end});
    from = m->end;
  }
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    std::string_view digits(s.data() + it->groupBegin, it->groupEnd - it->groupBegin);
    int base = 10;
    if (digits.starts_with('x')) {
      digits.remove_prefix(1);
      base = 16;
    }
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) continue;
    if (value < 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) continue;
    std::string scalar;
    text::appendScalar(scalar, static_cast<char32_t>(value));
    s.replace(it->begin, it->end - it->begin, scalar);
  }
  return s;
}

std::string HTMLTextExtractor::normalizeWhitespace(std::string_view input) {
  static const platform::Regex blanks("[ \\t]+");
  static const platform::Regex lineRuns("\\n{3,}");
  const std::string collapsed = lineRuns.replaceAll(blanks.replaceAll(input, " "), "\n\n");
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
  static const platform::Regex openGraph(R"(<meta[^>]*property=["\']og:title["\'][^>]*content=["\']([^"\']+)["\'])",
                                         platform::Regex::caseInsensitive);
  if (auto m = openGraph.find(html); m && m->groups[0]) return std::string(html.substr(m->groups[0]->begin, m->groups[0]->end - m->groups[0]->begin));
  return fromElement("h1");
}

}  // namespace orvale
