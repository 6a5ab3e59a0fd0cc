/*
 * Runs the URL helpers on literal texts, with accepted and rejected forms side by side. The
 * round-trip test ties them together: what fileURL writes must pass isAbsoluteURL and come back
 * from filePath as the same path.
 */
#include "core/models/URLText.h"

#include <gtest/gtest.h>

using namespace orvale;

TEST(URLText, AbsoluteURLs) {
  for (const char* ok : {"https://hooks.slack.com/services/T000/B000/XXXX", "http://127.0.0.1:8080/a?b=c#d",
                         "file:///tmp/a%20b.m4a", "mailto:someone@example.com", "x-app+1.2:rest"})
    EXPECT_TRUE(urltext::isAbsoluteURL(ok)) << ok;
  // The scheme fails when it is missing, empty, starts with a digit or holds a space; the later
  // texts fail in the part after the colon.
  for (const char* bad : {"", "example.com/path", "/tmp/a.m4a", "://x", "1http://x", "http://a b", "http://x/%zz",
                          "http://x/%2", "http://x/<script>", "http://x/\xC3\xA9", "ht tp://x"})
    EXPECT_FALSE(urltext::isAbsoluteURL(bad)) << bad;
}

TEST(URLText, Hosts) {
  EXPECT_EQ(urltext::host("https://www.example.com/article?id=1"), "www.example.com");
  EXPECT_EQ(urltext::host("https://user:pw@example.com:8443/"), "example.com");
  EXPECT_EQ(urltext::host("http://[::1]:8080/x"), "::1");
  EXPECT_FALSE(urltext::host("mailto:someone@example.com"));
  EXPECT_FALSE(urltext::host("file:///tmp/x"));
}

TEST(URLText, FileURLsRoundTrip) {
  // The second path holds a space, '#' and '%', which would break the URL if left bare; the third
  // becomes "caf%C3%A9.wav", one escape per UTF-8 byte.
  for (const char* p : {"/tmp/recording.m4a", "/home/me/My Recordings/take #1 (50%).m4a", "/tmp/caf\xC3\xA9.wav"}) {
    auto url = urltext::fileURL(p);
    EXPECT_TRUE(urltext::isAbsoluteURL(url)) << url;
    EXPECT_EQ(urltext::filePath(url), std::filesystem::path(p)) << url;
  }
  EXPECT_EQ(urltext::fileURL("/a b"), "file:///a%20b");
  EXPECT_EQ(urltext::filePath("file://localhost/tmp/x"), std::filesystem::path("/tmp/x"));
  EXPECT_EQ(urltext::filePath("file:/tmp/x"), std::filesystem::path("/tmp/x"));
  EXPECT_FALSE(urltext::filePath("https://example.com/x"));
  EXPECT_FALSE(urltext::filePath("file://otherhost/tmp/x"));
  EXPECT_FALSE(urltext::filePath("file:///tmp/%00x"));
  EXPECT_FALSE(urltext::filePath("/tmp/x"));
}
