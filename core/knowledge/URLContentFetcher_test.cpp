/*
 * Checks the link fetcher over HTTP against fake peers that serve scripted replies. The fixture
 * ties one peer, one session and one fetcher together; fetch returns a result, and failure turns
 * an expected URLFetchError into a value whose description a test can compare. The tests cover
 * refused addresses, headers, content types, both time limits, redirects between hosts and the
 * body cap. Only the trickling reply needs a manual clock and a loop of its own, because that test
 * must act while the fetch is still running.
 */
#include "core/knowledge/URLContentFetcher.h"

#include "tests/support/FakePeer.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <atomic>

namespace orvale {
namespace {

using testing::BodyStep;
using testing::Reply;
using namespace std::chrono_literals;

// The fetcher keeps a reference to session, so session is declared before it and destroyed after
// it.
struct URLContentFetcherTest : ::testing::Test {
  testing::FakePeer peer;
  URLSession session;
  URLContentFetcher fetcher{30, session};

  URLFetchResult fetch(const std::string& url) { return testing::runAsync(fetcher.fetchContent(url)); }
  // Another kind of exception is not caught and fails the test by itself. If nothing is thrown,
  // ADD_FAILURE marks the test failed without returning, and the error returned after it only
  // satisfies the return type.
  URLFetchError failure(URLContentFetcher& f, const std::string& url) {
    try {
      testing::runAsync(f.fetchContent(url));
    } catch (const URLFetchError& e) {
      return e;
    }
    ADD_FAILURE() << "no URLFetchError for " << url;
    return URLFetchError::invalidURL();
  }
  URLFetchError failure(const std::string& url) { return failure(fetcher, url); }
};

TEST_F(URLContentFetcherTest, RefusedAddressesSendNothing) {
  // Only host and port are kept, so that the list below can put other schemes, or none, in front
  // of an address where a peer really listens.
  const std::string hostAndPort = peer.baseURL().substr(std::string("http://").size());
  for (const std::string& url : {"ftp://" + hostAndPort + "/a", hostAndPort + "/a", std::string("not a url"), "HTTP://" + hostAndPort + "/"})
    EXPECT_EQ(failure(url).errorDescription(), "Invalid URL") << url;
  // The addresses lead to a live peer, so a count of zero shows they were refused before a request
  // went out.
  EXPECT_EQ(peer.requestCount(), 0u);
}

TEST_F(URLContentFetcherTest, BrowserHeadersStatusRangeAndRouting) {
  // 299 is the last status of the success range, so this pins its upper edge.
  peer.on("GET", "/ok", Reply::text(299, "fine"));
  EXPECT_EQ(fetch(peer.url("/ok")).text, "fine");
  auto request = peer.requests().back();
  EXPECT_EQ(request.header("User-Agent"), URLContentFetcher::userAgent);
  EXPECT_EQ(request.header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  EXPECT_EQ(request.header("Accept-Language"), "en-US,en;q=0.9");

  peer.on("GET", "/fail", Reply::text(500, "oops"));
  EXPECT_EQ(failure(peer.url("/fail")).errorDescription(), "Network error: HTTP 500");

  const std::string page = "<html><head><title>Page</title></head><body><p>Body text</p></body></html>";
  struct Route {
    std::string contentType;
    std::string body;
    std::optional<std::string> text;  // none: the error below
    std::string error;
    std::optional<std::string> title;
  };
  // The rows pin some uneven rules. The PDF refusal matches lower case only: "APPLICATION/PDF"
  // goes through the HTML extractor like an absent or unlisted type. Bytes that are not UTF-8 are
  // read as Latin-1 there, so \xe9 becomes \xc3\xa9, but under application/json they count as no
  // content. A single space is kept as plain text, while an empty body is an error.
  const std::vector<Route> routes = {
      {"text/html; charset=utf-8", page, "Body text", "", "Page"},
      {"TEXT/HTML", page, "Body text", "", "Page"},
      {"application/xhtml+xml", page, "Body text", "", "Page"},
      {"text/plain; charset=utf-8", " ", " ", "", std::nullopt},
      {"application/json", "{\"a\": <b>1</b>}\n", "{\"a\": <b>1</b>}\n", "", std::nullopt},
      {"text/plain", "", std::nullopt, "No content found at URL", std::nullopt},
      {"application/json", "\xff\xfe", std::nullopt, "No content found at URL", std::nullopt},
      {"application/pdf", "%PDF-1.4", std::nullopt, "Unsupported content type: PDF - use PDFTextExtractor", std::nullopt},
      {"APPLICATION/PDF", "<p>not refused</p>", "not refused", "", std::nullopt},
      {"", "<p>no type</p>", "no type", "", std::nullopt},
      {"image/png", "caf\xe9 <b>ol\xe9</b>", "caf\xc3\xa9 ol\xc3\xa9", "", std::nullopt},
      {"text/html", "<script>only()</script>", std::nullopt, "No content found at URL", std::nullopt},
  };
  for (const auto& r : routes) {
    Reply reply = Reply::text(200, r.body, r.contentType);
    // An empty content type stands for a reply without the header, which is not the same as a
    // header with an empty value, so the headers are cleared.
    if (r.contentType.empty()) {
      reply = Reply::text(200, r.body);
      reply.headers.clear();
    }
    peer.on("GET", "/route", reply);
    if (r.text) {
      auto out = fetch(peer.url("/route"));
      EXPECT_EQ(out.text, *r.text) << r.contentType;
      EXPECT_EQ(out.title, r.title) << r.contentType;
    } else {
      EXPECT_EQ(failure(peer.url("/route")).errorDescription(), r.error) << r.contentType;
    }
  }
  // 204 passes the status check and fails only later, for want of a body.
  peer.on("GET", "/empty", Reply::empty(204));
  EXPECT_EQ(failure(peer.url("/empty")).errorDescription(), "No content found at URL");
}

TEST_F(URLContentFetcherTest, TimeOutsIdleAndWhole) {
  peer.on("GET", "/stall", Reply::stalled());
  // This one runs on the system clock, so the short limit keeps the real wait to a fraction of a
  // second.
  URLContentFetcher impatient(0.3, session);
  EXPECT_EQ(failure(impatient, peer.url("/stall")).errorDescription(), "Request timed out");

  // A reply that keeps trickling never goes idle; the whole exchange still ends at twice the
  // time-out on the injected clock.
  std::vector<BodyStep> steps;
  // 600 pauses of 50 ms make about 30 seconds of real time, so the reply cannot finish before the
  // clock is advanced, and each gap stays far below the 30-second idle limit.
  for (int i = 0; i < 600; ++i) {
    steps.push_back(BodyStep::chunk("x"));
    steps.push_back(BodyStep::pause(50ms));
  }
  peer.on("GET", "/trickle", Reply::chunks(200, steps, "text/plain"));
  platform::ManualClock clock;
  testing::TestLoop loop;
  // A session of its own, ended before the loop: the cancelled transfer's completion is posted
  // to the loop from the session's thread, which must be done with the loop before it goes.
  URLSession trickleSession;
  URLContentFetcher bounded(30, trickleSession, clock);
  // Named: the coroutine reads its captures through the lambda, which must outlive it.
  auto fetchTrickle = [&]() -> boost::asio::awaitable<std::string> {
    try {
      co_await bounded.fetchContent(peer.url("/trickle"));
    } catch (const URLFetchError& e) {
      co_return e.errorDescription();
    }
    co_return "finished";
  };
  auto result = loop.start(fetchTrickle());
  // The clock may move only once the fetcher sleeps on it: a sleep begun after the advance would
  // count from the new time and never end. Waiting for the request as well makes sure a transfer
  // is under way.
  ASSERT_TRUE(testing::eventually([&] { return clock.pendingSleepers() > 0 && peer.requestCount() > 0; }));
  // Twice the 30-second limit given to bounded.
  clock.advance(std::chrono::seconds(60));
  EXPECT_EQ(result.get(), "Request timed out");
}

TEST_F(URLContentFetcherTest, OtherHostsRedirectsAreFollowedUpToTen) {
  testing::FakePeer other;
  other.on("GET", "/landing", Reply::html(200, "<p>Landed</p>"));
  peer.on("GET", "/moved", Reply::empty(302).withHeader("Location", other.url("/landing")));
  EXPECT_EQ(fetch(peer.url("/moved")).text, "Landed");
  // Fatal, because the next line indexes the first request.
  ASSERT_EQ(other.requestCount(), 1u);
  EXPECT_EQ(other.requests()[0].header("User-Agent"), URLContentFetcher::userAgent);

  // Hops between two hosts: ten are followed, the eleventh is refused.
  for (int hops : {10, 11}) {
    // Both peers' handlers count in one place. They stay registered after this pass of the loop,
    // hence the shared ownership.
    auto count = std::make_shared<std::atomic<int>>(0);
    auto bounce = [&, count, hops](testing::FakePeer& next) {
      return [&next, count, hops](const testing::RecordedRequest&) {
        // fetch_add returns the count before this request. With hops at 10, requests 0 to 9 are
        // redirected and the eleventh gets the page; with 11, an eleventh redirect is sent and
        // exceeds maximumRedirectHops.
        if (count->fetch_add(1) >= hops) return Reply::html(200, "<p>End of the chain</p>");
        return Reply::empty(301).withHeader("Location", next.url("/hop"));
      };
    };
    // Each peer points to the other, so no hop is same-origin and the session follows none of them
    // itself.
    peer.on("GET", "/hop", bounce(other));
    other.on("GET", "/hop", bounce(peer));
    if (hops == 10) {
      EXPECT_EQ(fetch(peer.url("/hop")).text, "End of the chain");
    } else {
      EXPECT_EQ(failure(peer.url("/hop")).errorDescription(), "Network error: Too many redirects");
    }
  }
}

TEST_F(URLContentFetcherTest, BodiesAreCappedAtTenMebibytes) {
  // One byte over the cap fails and a body of exactly the cap passes, so the limit is inclusive.
  peer.on("GET", "/big", Reply::text(200, std::string(URLContentFetcher::maximumResponseBytes + 1, 'a')));
  EXPECT_EQ(failure(peer.url("/big")).errorDescription(), "Network error: Response too large");
  peer.on("GET", "/fits", Reply::text(200, std::string(URLContentFetcher::maximumResponseBytes, 'a')));
  EXPECT_EQ(fetch(peer.url("/fits")).text.size(), URLContentFetcher::maximumResponseBytes);
}

}  // namespace
}  // namespace orvale
