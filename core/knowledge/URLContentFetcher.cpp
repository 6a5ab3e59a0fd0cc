/*
 * Fetches a web address and reduces the answer to readable text and, for HTML, a title.
 * fetchContent checks the address and races the whole exchange against a timer; fetchOutcome runs
 * that exchange and hands back its result or its exception as a value. The exchange itself is
 * fetchChecked, which follows redirects, checks the status, picks a way to read the body by
 * content type and extracts the text off the caller's loop. Failures derived from std::exception
 * come back to fetchContent and leave it as URLFetchError.
 */
#include "core/knowledge/URLContentFetcher.h"

#include "core/knowledge/HTMLTextExtractor.h"
#include "core/networking/SSEParser.h"
#include "core/networking/URLComponents.h"
#include "platform/MainLoop.h"

#include <curl/curl.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>

namespace orvale {

namespace {

// Applied to the first address and again to each redirect target followed here, so neither can
// lead to another scheme or lack a host.
bool fetchableURL(const std::string& url) {
  auto parts = URLComponents::parse(url);
  return parts.scheme && (*parts.scheme == "http" || *parts.scheme == "https") && parts.host;
}

// `location` read against `base`; nothing when it does not make a URL.
std::optional<std::string> resolvedLocation(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  // The base has to be set first: libcurl then resolves a relative address against it, so "c" read
  // against the path /a/b becomes /a/c.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // The flag lets schemes libcurl does not support pass here; the caller's fetchableURL check
  // decides on them.
  if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  char* text = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  // Copied before curl_free, since the buffer was allocated by libcurl.
  std::string out(text);
  curl_free(text);
  return out;
}

// The bytes in the named encoding, refusing any it cannot map.
std::optional<std::string> decodedAs(const platform::Bytes& bytes, const char* encoding) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(encoding, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // By default ICU puts a replacement character for bytes it cannot map; with the stop callback
  // the conversion fails instead, and the caller can try another encoding.
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  icu::UnicodeString u;
  const auto length = static_cast<int32_t>(bytes.size());
  // One UTF-16 unit per byte is enough for the single-byte encodings used here, with one more for
  // the terminating zero.
  char16_t* buffer = u.getBuffer(length + 1);
  const int32_t n = ucnv_toUChars(converter, buffer, length + 1, reinterpret_cast<const char*>(bytes.data()), length, &status);
  // The buffer must be released before the string is used again, on failure as well, where its
  // length becomes 0. The converter is closed before the status check so that both ways out free
  // it.
  u.releaseBuffer(U_SUCCESS(status) ? n : 0);
  ucnv_close(converter);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string fetchedText(const platform::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

URLContentFetcher::URLContentFetcher(double timeoutInterval, URLSession& session, platform::Clock& clock)
    : timeoutInterval_(timeoutInterval), session_(session), clock_(clock) {}

asio::awaitable<std::string> URLContentFetcher::fetchText(std::string url) { co_return (co_await fetchContent(std::move(url))).text; }

// The exchange's outcome as a value: a failure must end the race with the whole-exchange
// timer at once, and an operation that throws would leave that race waiting for the timer.
asio::awaitable<URLContentFetcher::Outcome> URLContentFetcher::fetchOutcome(std::string url) {
  std::exception_ptr failure;
  try {
    co_return Outcome{co_await fetchChecked(std::move(url)), nullptr};
  } catch (...) {
    // Keeps the exception with its original type, which fetchContent needs to sort it.
    failure = std::current_exception();
  }
  co_return Outcome{std::nullopt, failure};
}

asio::awaitable<URLFetchResult> URLContentFetcher::fetchContent(std::string url) {
  if (!fetchableURL(url)) throw URLFetchError::invalidURL();
  // The whole exchange, with redirects and text extraction, gets twice the limit of a single
  // request: 15 seconds per request allow 30 in all.
  const auto whole = std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(2 * timeoutInterval_));
  auto outcome = co_await platform::withTimeout(clock_, whole, fetchOutcome(std::move(url)));
  if (!outcome) throw URLFetchError::timeout();
  if (outcome->result) co_return std::move(*outcome->result);
  // Rethrown to be sorted by type. The specific handlers come before std::exception, so a
  // URLFetchError passes unchanged and a session timeout is reported like the timer's own.
  try {
    std::rethrow_exception(outcome->failure);
  } catch (const URLFetchError&) {
    throw;
  } catch (const URLError& e) {
    if (e.code() == URLError::Code::timedOut) throw URLFetchError::timeout();
    if (e.code() == URLError::Code::dataLengthExceedsMaximum) throw URLFetchError::networkError("Response too large");
    throw URLFetchError::networkError(e.localizedDescription());
  } catch (const std::exception& e) {
    throw URLFetchError::networkError(e.what());
  }
}

asio::awaitable<URLFetchResult> URLContentFetcher::fetchChecked(std::string url) {
  platform::Bytes body;
  HTTPURLResponse response;
  // `hop` counts the redirects followed here; one more than maximumRedirectHops is an error, so at
  // most maximumRedirectHops + 1 requests are made.
  for (int hop = 0;; ++hop) {
    URLRequest request;
    request.url = url;
    request.timeoutInterval = timeoutInterval_;
    request.maximumResponseBytes = maximumResponseBytes;
    request.setValue(userAgent, "User-Agent");
    request.setValue(accept, "Accept");
    request.setValue(acceptLanguage, "Accept-Language");
    std::tie(body, response) = co_await session_.data(request);
    // A 3xx that comes back names another host (the session follows its own host's itself).
    const auto location = response.value("Location");
    // A 3xx without a Location also leaves the loop and then fails the status check below.
    if (response.statusCode < 300 || response.statusCode > 399 || !location) break;
    if (hop == maximumRedirectHops) throw URLFetchError::networkError("Too many redirects");
    // The session may have followed redirects itself, so a relative Location is read against the
    // address that answered; the requested one serves only when the response names none.
    auto next = resolvedLocation(response.url.empty() ? url : response.url, *location);
    if (!next || !fetchableURL(*next)) throw URLFetchError::networkError("Redirected to an unsupported address");
    url = std::move(*next);
  }
  if (response.statusCode < 200 || response.statusCode > 299)
    throw URLFetchError::networkError("HTTP " + std::to_string(response.statusCode));

  const std::string contentType = response.value("Content-Type").value_or("");
  const auto has = [&](const char* s) { return contentType.find(s) != std::string::npos; };
  // A missing or unknown content type is treated as HTML; only plain text, JSON and PDF are
  // handled apart. Searching within the value lets a charset parameter follow the type.
  if (!has("text/html") && !has("application/xhtml")) {
    if (has("text/plain") || has("application/json")) {
      std::string text = fetchedText(body);
      // Plain text and JSON must be UTF-8; the other encodings are tried only for HTML.
      if (!isValidUTF8(text) || text.empty()) throw URLFetchError::noContent();
      co_return URLFetchResult{std::move(text), std::nullopt};
    }
    if (has("application/pdf")) throw URLFetchError::unsupportedContentType("PDF - use PDFTextExtractor");
  }
  std::optional<std::string> html;
  // The charset named in the header is not consulted: bytes that are valid UTF-8 are taken as
  // such, whatever it says.
  if (std::string raw = fetchedText(body); isValidUTF8(raw)) {
    html = std::move(raw);
  } else {
    html = decodedAs(body, "ISO-8859-1");
    if (!html) html = decodedAs(body, "windows-1252");
  }
  if (!html || html->empty()) throw URLFetchError::noContent();
  // A large page takes a while to reduce: off the caller's loop, and the exchange's limit (or
  // the caller's cancel) ends the wait for it.
  auto extract = [page = std::move(*html)] {
    return URLFetchResult{HTMLTextExtractor::extractMainContent(page), HTMLTextExtractor::extractTitle(page)};
  };
  URLFetchResult result = co_await platform::runBlockingCancellable(std::move(extract));
  // A page can have a body and still hold no main content; that counts as no content too, even if
  // a title was found.
  if (result.text.empty()) throw URLFetchError::noContent();
  co_return result;
}

}  // namespace orvale
