#include "core/knowledge/HTMLTextExtractor.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace orvale;

TEST(HTMLTextExtractor, MainContentTable) {
  struct Case {
    const char* name;
    std::string html;
    std::string text;
  };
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
  for (const auto& c : cases) EXPECT_EQ(HTMLTextExtractor::extractTitle(c.html), c.title) << c.name;
}

TEST(HTMLTextExtractor, ElementContentWalksNestingAndStaysLinearOnHostilePages) {
  EXPECT_EQ(HTMLTextExtractor::extractElementContent("<div a>1<div>2</div>3</div>4", "div"), "1<div>2</div>3");
  EXPECT_EQ(HTMLTextExtractor::extractElementContent("<div>1<div>2</div>", "div"), std::nullopt);
  EXPECT_EQ(HTMLTextExtractor::extractElementContent("<DIV>x</Div>", "div"), "x");
  EXPECT_EQ(HTMLTextExtractor::stripTags("a<>b<i>c</i></P>d<e"), "a<>bc\nd<e");

  std::string hostile;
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
