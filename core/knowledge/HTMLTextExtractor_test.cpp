/*
 * Checks the HTML extractor in three ways: tables of small pages with their expected text or
 * title, random pages compared with slower reference versions, and very large pages under a time
 * limit. The reference versions are built in the tests from regular expressions and the
 * case-insensitive replace, so the hand-written passes are held to the same results. The random
 * generators have fixed seeds, and a mismatch prints the page that caused it. The time limits are
 * far above the cost of linear passes and are there to catch quadratic ones.
 */
#include "core/knowledge/HTMLTextExtractor.h"

#include "platform/text/Regex.h"
#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

using namespace orvale;

TEST(HTMLTextExtractor, MainContentTable) {
  struct Case {
    const char* name;
    std::string html;
    std::string text;
  };
  // The rows depend on the order of the passes. "&amp;lt;" ends as "<" because the pass for
  // "&amp;" leaves "&lt;" for the later pass. "<br class=x>" is not one of the exact break
  // markers, so it is removed as a tag without a line feed. "a\n \n \n \nb" keeps its four line
  // feeds because long runs are shortened before lines are trimmed, while the spaces still
  // separate them.
  const std::vector<Case> cases = {
      {"blocks and scripts", "<html><head><title>T</title><script>var x=1;</script></head><body><h1>Head</h1><p>One</p>"
                             "<!-- note --><div>Two</div><style>p{}</style><nav>menu</nav><footer>foot</footer></body></html>",
       "Head\nOne\nTwo"},
      {"unterminated script keeps its code", "<body><p>a</p><script>code()</body>", "a\ncode()"},
      {"no body keeps nav and head text", "<title>T</title><nav>N</nav><p>x</p><aside>A</aside>", "TNx\nA"},
      {"cells run together, odd breaks vanish", "<body><td>a</td><td>b</td><br class=x>c<BR>d<Br />e</body>", "abc\nd\ne"},
      {"entities decode in order", "<p>&amp;lt; &AMP; &#65;&#x41;&#X41; &#xD800; &hellip;&nbsp;&mdash;</p>", "< & AA&#X41; &#xD800; ... \u2014"},
      {"decimal with hex letters stays", "&#12a; &#9999999999999999999999;", "&#12a; &#9999999999999999999999;"},
      {"line runs with spaces stay as empty lines", "a\n \n \n \nb\n\n\n\nc", "a\n\n\n\nb\n\nc"},
      {"blanks collapse, tabs too", "<body>  a \t b  \n   c  </body>", "a b\nc"},
      {"nested bodies count depth", "<body>x<body>y</body>z</body>tail", "xyz"},
      {"empty page", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HTMLTextExtractor::extractMainContent(c.html), c.text) << c.name;
}

TEST(HTMLTextExtractor, TitleFallbacks) {
  struct Case {
    const char* name;
    std::string html;
    std::optional<std::string> title;
  };
  // Sources are tried in the order title, Open Graph, h1, and a title that is blank after trimming
  // counts as absent. An opening matches by prefix, so "<titlex>" opens a title, but only
  // "</title>" closes one. Either kind of quote ends an Open Graph value, whichever one opened it.
  const std::vector<Case> cases = {
      {"title element, stripped and trimmed", "<title> A <b>B</b>\n C </title>", "A B\n C"},
      {"never decoded", "<title>Tom &amp; Jerry</title>", "Tom &amp; Jerry"},
      {"blank title falls to Open Graph", "<title>  </title><meta property=\"og:title\" content=\"OG &amp; x\">", "OG &amp; x"},
      {"content before property does not match", "<meta content=\"X\" property=\"og:title\"><h1> H1 </h1>", "H1"},
      {"a quote inside the value ends it", "<meta property='og:title' content='it\"s'><h1>H</h1>", "it"},
      {"longer tag names open the title", "<titlex>Bar</title>", "Bar"},
      {"but their own closing tag does not close it", "<titlebar>Bar</titlebar>", std::nullopt},
      {"nothing", "<p>plain</p>", std::nullopt},
      {"empty page", "", std::nullopt},
  };
  // Comparing optionals keeps "no title" apart from an empty title.
  for (const auto& c : cases) EXPECT_EQ(HTMLTextExtractor::extractTitle(c.html), c.title) << c.name;
}

TEST(HTMLTextExtractor, ElementContentWalksNestingAndStaysLinearOnHostilePages) {
  // The inner opening raises the depth to 2, the first closing tag lowers it to 1, and the second
  // ends the element, so "4" is left out.
  EXPECT_EQ(HTMLTextExtractor::extractElementContent("<div a>1<div>2</div>3</div>4", "div"), "1<div>2</div>3");
  // One closing tag for two openings brings the depth only back to 1, so the outer element never
  // closes and there is no result.
  EXPECT_EQ(HTMLTextExtractor::extractElementContent("<div>1<div>2</div>", "div"), std::nullopt);
  EXPECT_EQ(HTMLTextExtractor::extractElementContent("<DIV>x</Div>", "div"), "x");
  // "<>" has nothing between its brackets and "<e" has no closing bracket, so both stay as text,
  // while "</P>" becomes a line feed whatever its case.
  EXPECT_EQ(HTMLTextExtractor::stripTags("a<>b<i>c</i></P>d<e"), "a<>bc\nd<e");

  std::string hostile;
  // These 200,000 openings all share the first ">" of the next group. No script or body here ever
  // closes, so nothing is cut out early and the later passes get the whole page of about 2.9
  // million characters.
  for (int i = 0; i < 200'000; ++i) hostile += "<script";
  for (int i = 0; i < 100'000; ++i) hostile += "<script>x";
  for (int i = 0; i < 50'000; ++i) hostile += "<body><meta ";
  const auto start = std::chrono::steady_clock::now();
  auto text = HTMLTextExtractor::extractMainContent(hostile);
  (void)HTMLTextExtractor::extractTitle(hostile);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(text.empty());
  // Linear passes take well under a second even sanitized; a quadratic one takes minutes.
  EXPECT_LT(elapsed, std::chrono::seconds(20));
}

// Random pages made of the pattern's own pieces: the one-pass search and the numeric references
// must find exactly what the regular expressions they stand for find.
TEST(HTMLTextExtractor, OpenGraphTitleAndReferencesMatchTheirExpressionsOnRandomPages) {
  const platform::Regex openGraph(R"(<meta[^>]*property=["\']og:title["\'][^>]*content=["\']([^"\']+)["\'])",
                                  platform::Regex::caseInsensitive);
  const platform::Regex reference("&#(x?[0-9a-fA-F]+);");
  // Fragments instead of whole tags, so that random joins give near misses as well as matches:
  // wrong order, missing quotes, references cut short. None of them can form a named entity, so
  // decoding here is down to numeric references alone.
  const std::vector<std::string> pieces = {"<meta", "<META ", "property=", "PROPERTY=", "og:title", "og:Title", "content=",
                                           "\"", "'", ">", " ", "x", "\n", "<", "&#", "65", "x41", ";", "X", "D800"};
  // The standard fixes this generator's output for a given seed, and taking remainders avoids the
  // distribution classes, whose results differ between libraries. The same pages therefore come up
  // everywhere.
  std::mt19937 random(71);
  for (int round = 0; round < 20'000; ++round) {
    std::string page;
    const int length = 1 + static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) page += pieces[random() % pieces.size()];
    std::optional<std::string> expected;
    // groups[0] is the first captured group, the content value, not the whole match.
    if (auto m = openGraph.find(page); m && m->groups[0])
      expected = page.substr(m->groups[0]->begin, m->groups[0]->end - m->groups[0]->begin);
    // With no title element and no h1 the title is the Open Graph one.
    ASSERT_EQ(HTMLTextExtractor::extractTitle(page), expected) << page;

    std::string decoded = page;
    std::vector<platform::RegexMatch> found;
    // All matches are located in the untouched page, so decoded output is never scanned again. A
    // match has at least four characters, so the search always moves on.
    for (std::size_t from = 0;;) {
      auto m = reference.find(page, from);
      if (!m) break;
      found.push_back(*m);
      from = m->end;
    }
    // Replacing from the last match to the first keeps the offsets of those still to come valid,
    // though the text changes length.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
      std::string digits = page.substr(it->groups[0]->begin, it->groups[0]->end - it->groups[0]->begin);
      const bool hex = digits.starts_with('x');
      std::size_t used = 0;
      long long value = -1;
      // stoll throws when the run does not start with a digit of its base, as in "&#D800;", or
      // when the value overflows. Such references stay as written.
      try {
        value = std::stoll(hex ? digits.substr(1) : digits, &used, hex ? 16 : 10);
      } catch (const std::exception&) {
        continue;
      }
      // used falls short when a decimal run contains hex letters: "65D800" stops after 2 of 6
      // characters. Those, surrogates and values above 0x10FFFF stay as written.
      if (used != digits.size() - (hex ? 1 : 0) || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) continue;
      std::string scalar;
      platform::text::appendScalar(scalar, static_cast<char32_t>(value));
      decoded.replace(it->begin, it->end - it->begin, scalar);
    }
    ASSERT_EQ(HTMLTextExtractor::decodeEntities(page), decoded) << page;
  }
}

// Random pages of markers, entities, white space, the two characters that fold to an ASCII
// letter and ill-formed bytes: the byte passes give what the case-insensitive replace and the
// expressions they stand for give.
TEST(HTMLTextExtractor, TheBytePassesMatchTheReplaceAndTheExpressionsTheyStandFor) {
  const std::vector<std::string> markers = {"</p>",  "</div>", "</h1>", "</h2>", "</h3>", "</h4>", "</h5>",
                                            "</h6>", "</li>",  "</tr>", "</br>", "<br>",  "<br/>", "<br />"};
  // This list and the markers above repeat the extractor's own tables. A new entry there needs one
  // here, at the same place, since each replacement works on the result of the one before.
  const std::vector<std::pair<std::string, std::string>> entities = {
      {"&nbsp;", " "},        {"&amp;", "&"},         {"&lt;", "<"},          {"&gt;", ">"},          {"&quot;", "\""},
      {"&apos;", "'"},        {"&#39;", "'"},         {"&mdash;", "\u2014"},  {"&ndash;", "\u2013"},  {"&hellip;", "..."},
      {"&copy;", "\u00A9"},   {"&reg;", "\u00AE"},    {"&trade;", "\u2122"},  {"&bull;", "\u2022"},   {"&lsquo;", "\u2018"},
      {"&rsquo;", "\u2019"},  {"&ldquo;", "\u201C"},  {"&rdquo;", "\u201D"}};
  const platform::Regex tags("<[^>]+>");
  const platform::Regex blanks("[ \\t]+");
  const platform::Regex lineRuns("\\n{3,}");
  const std::vector<std::string> pieces = {"<BR>", "<br />", "</P>", "</Li>", "</p", "&NBSP;", "&nbsp;", "&nb\u017Fp;", "&amp;",
                                           "&LSQUO;", "&l\u017Fquo;", "\u017F", "\u212A", "&", ";", "\xff", "\xc3", "\xe2\x84",
                                           "\u00e9", " ", "\t", " \t ", "\n", "\n\n\n", "x", "<", ">", "<i>", "<>"};
  std::mt19937 random(7171);
  for (int round = 0; round < 5'000; ++round) {
    std::string page;
    const int length = 1 + static_cast<int>(random() % 16);
    for (int i = 0; i < length; ++i) page += pieces[random() % pieces.size()];

    std::string marked = page;
    for (const auto& m : markers) marked = platform::replaceIgnoringCase(marked, m, "\n");
    ASSERT_EQ(HTMLTextExtractor::stripTags(page), tags.replaceAll(marked, "")) << page;

    // Without a "&" the extractor returns its input byte for byte, ill-formed bytes included, and
    // with "&#" it would go on to numeric references. The replacements below model neither case.
    if (page.find('&') != std::string::npos && page.find("&#") == std::string::npos) {
      std::string named = page;
      for (const auto& [entity, replacement] : entities) named = platform::replaceIgnoringCase(named, entity, replacement);
      ASSERT_EQ(HTMLTextExtractor::decodeEntities(page), named) << page;
    }

    // Blanks first, then line feeds, and trimming only afterwards: in the other order "\n \n \n"
    // would shrink to two line feeds instead of keeping three.
    const std::string collapsed = lineRuns.replaceAll(blanks.replaceAll(page, " "), "\n\n");
    std::string joined;
    std::size_t at = 0;
    // The text after the last line feed is a line too, even when empty, so the loop ends only
    // after joining it.
    for (bool firstLine = true;; firstLine = false) {
      const std::size_t nl = collapsed.find('\n', at);
      const std::string_view line(collapsed.data() + at, (nl == std::string::npos ? collapsed.size() : nl) - at);
      if (!firstLine) joined += '\n';
      joined += platform::text::trimWhitespace(line);
      if (nl == std::string::npos) break;
      at = nl + 1;
    }
    ASSERT_EQ(HTMLTextExtractor::normalizeWhitespace(page), std::string(platform::text::trimWhitespaceAndNewlines(joined))) << page;
  }
}

// Pages of 10 MiB built to make a backtracking or in-place pass quadratic: unclosed meta tags
// (the Open Graph title), numeric references, and openings that share one ">" far away.
TEST(HTMLTextExtractor, TenMebibyteHostilePagesAreReducedWithinSeconds) {
  constexpr std::size_t kSize = 10 * 1024 * 1024;
  // Adds whole units as long as they fit in kSize, then the tail on top, so a page may be slightly
  // shorter or longer than 10 MiB.
  auto repeated = [](std::string_view unit, std::string_view tail = {}) {
    std::string page;
    page.reserve(kSize + tail.size());
    while (page.size() + unit.size() <= kSize) page += unit;
    page += tail;
    return page;
  };
  struct Case {
    const char* name;
    std::string page;
  };
  // In the first page no tag ever closes. In the last two, every opening reaches the same ">" near
  // the end, so looking for it anew from each opening would read almost the whole page each time.
  const std::vector<Case> cases = {
      {"unclosed meta tags", repeated("<meta property='og:title' ")},
      {"numeric references", repeated("&#65;")},
      {"titles sharing one bracket", repeated("<title", "></title>")},
      {"bodies sharing one bracket", repeated("<body<nav", "><p>x</p></body>")},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const auto title = HTMLTextExtractor::extractTitle(c.page);
    const auto text = HTMLTextExtractor::extractMainContent(c.page);
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // About 3 s unoptimised and sanitized, over 40 s on two loaded cores; the quadratic passes
    // took hours, so a bound far above any machine's linear time still tells them apart.
    EXPECT_LT(elapsed, 120.0) << c.name;
    // Each five-character "&#65;" becomes one "A", and 5 divides kSize exactly, so 2,097,152
    // letters are due.
    if (std::string_view(c.name) == "numeric references") EXPECT_EQ(text, std::string(kSize / 5, 'A'));
    (void)title;
  }
}
