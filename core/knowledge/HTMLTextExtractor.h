#pragma once
// The readable text and the title of a web page's HTML, by search-and-replace passes over the
// whole text (no parser, no document tree). Every pass stays linear in the page's length, so
// a hostile page (thousands of unclosed tags) costs no more than an ordinary one. Stateless;
// any thread.

#include <optional>
#include <string>
#include <string_view>

namespace orvale {

struct HTMLTextExtractor {
  // Scripts, styles, comments and (inside the body) navigation, footers and asides removed;
  // block ends as line breaks; entities decoded; white space tidied. May be empty.
  static std::string extractMainContent(std::string_view html);
  // The title element's text, else the Open Graph title, else the first h1; never decoded.
  static std::optional<std::string> extractTitle(std::string_view html);
  // Line-break markers as line feeds, every tag removed; nothing trimmed or decoded.
  static std::string stripTags(std::string_view fragment);

  // The inner HTML of the first element named `tag`, nested elements of the same name
  // counted; nothing when it never closes.
  static std::optional<std::string> extractElementContent(std::string_view text, std::string_view tag);
  // Named entities (in a fixed order, each pass over the previous one's output), then decimal
  // and lower-case-x hexadecimal references to Unicode scalars.
  static std::string decodeEntities(std::string_view text);
  static std::string normalizeWhitespace(std::string_view text);
  // Every element named `tag` with its content, each from its opening to the first closing
  // tag after it; an opening that never closes, and everything after it, stays.
  static std::string removeElements(std::string_view text, std::string_view tag);
};

}  // namespace orvale
