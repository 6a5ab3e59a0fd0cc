/*
 * Runs HTTP requests through libcurl on a thread of the session's own and hands the results to
 * Asio coroutines. data, upload and bytes build a Transfer, queue it with submit and suspend; run
 * picks it up, drives curl and reports through onHead, onData and onDone. Additions, cancels and
 * resumes from other threads travel through queues guarded by Impl::mutex. A Completion brings the
 * outcome back to the coroutine's own executor. For bytes, ByteStream::State buffers the pieces
 * and makes the transfer pause while the reader lags behind.
 */
#include "core/networking/URLSession.h"
#include "platform/Mutex.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <curl/curl.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>

namespace orvale {

using platform::Bytes;
using Clock = std::chrono::steady_clock;

namespace {

// The casts matter: tolower is undefined for a negative char, which a byte above 127 can be.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// With repeated fields the first one wins, in the order the headers were added.
std::optional<std::string> findHeader(const HeaderFields& headers, std::string_view name) {
  for (auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return std::string(s);
}

// Parks a completion handler of signature void(std::exception_ptr, Result) and completes it
// once, on the handler's own executor, from whichever thread finishes the work.
template <class Result>
class Completion {
public:
  virtual ~Completion() = default;
  virtual void complete(std::exception_ptr error, Result result) = 0;
};

// The function posted by complete holds a shared pointer to this object, so the transfer may drop
// its own pointer as soon as complete returns. mutex_ and completed_ turn a second call into a
// no-op, whichever thread it comes from.
template <class Result, class Handler>
class HandlerCompletion final : public Completion<Result>,
                                public std::enable_shared_from_this<HandlerCompletion<Result, Handler>> {
public:
  // The tracked executor counts as outstanding work: without it an io_context could run out of
  // work and return while the transfer thread still owes this handler its result.
  explicit HandlerCompletion(Handler handler)
      : handler_(std::move(handler)),
        work_(asio::prefer(asio::get_associated_executor(*handler_), asio::execution::outstanding_work.tracked)) {}

  asio::cancellation_slot slot() { return asio::get_associated_cancellation_slot(*handler_); }

  void complete(std::exception_ptr error, Result result) override {
    platform::MutexLock lock(mutex_);
    if (completed_) return;
    completed_ = true;
    auto self = this->shared_from_this();
    // Posted, not called, so that the coroutine resumes on its own executor and the transfer
    // thread goes straight back to its other transfers.
    asio::post(work_, [self, error, result = std::move(result)]() mutable {
      // The slot is emptied before the handler runs, because the coroutine may go on to another
      // operation that uses the same slot, and a late cancel must not reach this finished one.
      auto slot = self->slot();
      if (slot.is_connected()) slot.clear();
      // The handler is moved out and its storage emptied before the call, so that nothing of the
      // old operation lingers while the resumed coroutine runs.
      auto h = std::move(*self->handler_);
      self->handler_.reset();
      std::move(h)(error, std::move(result));
    });
    // The posted function now keeps the executor busy by itself, so the work count held since
    // construction can be given back.
    work_ = asio::any_io_executor();
  }

private:
  platform::Mutex mutex_;
  bool completed_ ORVALE_GUARDED_BY(mutex_) = false;
  std::optional<Handler> handler_;  // handed on by the one completion that wins
  asio::any_io_executor work_;
};

template <class Result, class Handler>
std::shared_ptr<HandlerCompletion<Result, Handler>> makeCompletion(Handler&& handler) {
  return std::make_shared<HandlerCompletion<Result, std::decay_t<Handler>>>(std::forward<Handler>(handler));
}

}  // namespace

// Accepts the printable ASCII bytes 33 to 126 without the colon. configure joins name and value
// into one "Name: value" line, where a colon or space in the name would move the boundary.
bool isValidHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c <= 32 || c >= 127 || c == ':') return false;
  return true;
}

// CR or LF would end the header line early and start another; NUL would cut the C string that curl
// receives. An empty value is allowed.
bool isValidHeaderValue(std::string_view value) {
  for (char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// Both checks come before the first change, so a throw leaves the headers as they were. A field
// that is already present, in whatever case, keeps its place and spelling and gets the new value.
void URLRequest::setValue(std::string_view value, std::string_view field) {
  if (!isValidHeaderName(field)) throw std::invalid_argument("header name is empty or not a plain token");
  if (!isValidHeaderValue(value)) throw std::invalid_argument("header value contains CR, LF or NUL");
  for (auto& [k, v] : headers_) {
    if (iequals(k, field)) {
      v = std::string(value);
      return;
    }
  }
  headers_.emplace_back(std::string(field), std::string(value));
}

std::optional<std::string> URLRequest::value(std::string_view field) const { return findHeader(headers_, field); }
std::optional<std::string> HTTPURLResponse::value(std::string_view field) const { return findHeader(headerFields, field); }

URLError::URLError(Code code, std::string localizedDescription)
    : code_(code), description_(std::move(localizedDescription)) {}

// Transfers ---------------------------------------------------------------------------------

namespace {

// One request with its progress. The calling coroutine fills it in before submit; from then on the
// transfer thread alone works on it and runs its callbacks, which is why its fields need no lock.
struct Transfer {
  std::uint64_t id = 0;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::string url;
  std::string method;
  HeaderFields requestHeaders;
  std::shared_ptr<const Bytes> body;
  // How much of body curl has taken so far; onRead moves it on and onSeek sets it back.
  std::size_t offset = 0;
  // The longest allowed time without activity; zero means no limit.
  Clock::duration idle{};
  Clock::time_point lastActivity;
  // The byte counts onProgress saw last, kept to tell real movement from a mere tick.
  curl_off_t lastDown = 0, lastUp = 0;
  curl_socket_t socket = CURL_SOCKET_BAD;  // the connection this transfer opened, if any
  std::size_t maximumBody = 0;             // 0: not capped
  std::size_t received = 0;

  int status = 0;
  // The fields of the response being read; a new status line empties them, so a redirect's fields
  // do not mix with the final ones.
  HeaderFields headers;
  bool headDelivered = false;
  // The transfer was stopped by this side; `stoppedWith` is its outcome (nothing: the head
  // already delivered is the whole answer, as for a redirect to another origin).
  bool stopped = false;
  std::optional<URLError> stoppedWith;

  std::function<void(HTTPURLResponse)> onHead;
  std::function<void(std::string_view)> onData;
  std::function<void(std::optional<URLError>)> onDone;
  // Whether the reader holds as much as it may (a stream's buffer is full): the transfer then
  // waits, paused, until `resume` says the reader has caught up.
  std::function<bool()> readerFull;
  bool paused = false;

  void touch() { lastActivity = Clock::now(); }
};

URLError cancelledError() { return URLError(URLError::Code::cancelled, "cancelled"); }

URLError bodyTooLargeError() {
  return URLError(URLError::Code::dataLengthExceedsMaximum, "The response is larger than this request accepts.");
}

// Must run before the easy handle is cleaned up, as the connect case asks it for the system's
// error number. That number separates a machine without a network from a host that does not
// answer.
URLError errorFor(CURLcode code, CURL* easy) {
  using C = URLError::Code;
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return URLError(C::unsupportedURL, "unsupported URL");
    case CURLE_URL_MALFORMAT:
      return URLError(C::badURL, "bad URL");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return URLError(C::cannotFindHost, "A server with the specified hostname could not be found.");
    case CURLE_COULDNT_CONNECT: {
      long osError = 0;
      curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
      if (osError == ENETUNREACH || osError == ENETDOWN)
        return URLError(C::notConnectedToInternet, "The Internet connection appears to be offline.");
      return URLError(C::cannotConnectToHost, "Could not connect to the server.");
    }
    case CURLE_OPERATION_TIMEDOUT:
      return URLError(C::timedOut, "The request timed out.");
    case CURLE_PARTIAL_FILE:
      return URLError(C::responseCutOff, "The server closed the connection before the whole response arrived.");
    // curl can refuse an announced length up front; onWrite reports the same error when the count
    // of received bytes passes the limit.
    case CURLE_FILESIZE_EXCEEDED:
      return bodyTooLargeError();
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return URLError(C::networkConnectionLost, "The network connection was lost.");
    case CURLE_TOO_MANY_REDIRECTS:
      return URLError(C::httpTooManyRedirects, "too many HTTP redirects");
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return URLError(C::badServerResponse, "The server returned a response that could not be read.");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return URLError(C::secureConnectionFailed,
                      "An SSL error has occurred and a secure connection to the server cannot be made.");
    case CURLE_ABORTED_BY_CALLBACK:
      return cancelledError();
    default:
      return URLError(C::unknown, curl_easy_strerror(code));
  }
}

// curl follows every 3xx answer that names a Location, not only 301, 302, 303, 307 and 308.
bool isFollowedRedirect(int status) { return status >= 300 && status <= 399; }

// Scheme, host and port (the scheme's own when none is written), host in lower case.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> originOf(CURLU* url) {
  Origin o;
  for (auto [part, out, flags] : {std::tuple{CURLUPART_SCHEME, &o.scheme, 0u}, std::tuple{CURLUPART_HOST, &o.host, 0u},
                                  std::tuple{CURLUPART_PORT, &o.port, static_cast<unsigned>(CURLU_DEFAULT_PORT)}}) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
    *out = text;
    curl_free(text);
  }
  for (char& c : o.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : o.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return o;
}

// Whether `location`, read against the URL that answered, names another http or https origin.
// Anything that does not parse counts as another origin; a scheme other than http and https is
// left to curl, which refuses to follow it (an error, as before).
bool isAnotherWebOrigin(const std::string& answered, const std::string& location) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, answered.c_str(), 0) != CURLUE_OK) return true;
  auto from = originOf(url.get());
  if (!from || curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return true;
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || scheme == nullptr) return true;
  std::string lower = scheme;
  curl_free(scheme);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower != "http" && lower != "https") return false;
  auto to = originOf(url.get());
  return !to || !(*to == *from);
}

}  // namespace

// The transfer thread and what it shares with callers. Code on other threads queues work under
// mutex and wakes curl; the thread empties the queues at the top of each round. The mutex is not
// held while callbacks run, so a callback may queue a resume or a cancel.
struct URLSession::Impl {
  Configuration configuration;
  std::string noProxy;
  curl_slist* connectTo = nullptr;
  CURLM* multi = nullptr;
  std::thread thread;

  platform::Mutex mutex;
  std::vector<std::shared_ptr<Transfer>> toAdd ORVALE_GUARDED_BY(mutex);
  std::vector<std::uint64_t> toCancel ORVALE_GUARDED_BY(mutex);
  std::vector<std::uint64_t> toResume ORVALE_GUARDED_BY(mutex);
  bool stopping ORVALE_GUARDED_BY(mutex) = false;
  // Ids are not reused, so a cancel or resume that arrives after its transfer has ended finds
  // nothing in active and does no harm to a newer one.
  std::atomic<std::uint64_t> nextId{1};

  std::map<std::uint64_t, std::shared_ptr<Transfer>> active;  // transfer thread only

  explicit Impl(Configuration c) : configuration(std::move(c)) {
    // curl's global set-up belongs to the process, not the session, so it runs once however many
    // sessions are made.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // Loopback never goes through a proxy; the user's own exceptions still apply.
    const char* env = std::getenv("no_proxy");
    if (!env) env = std::getenv("NO_PROXY");
    noProxy = env ? std::string(env) : std::string();
    if (noProxy != "*") noProxy += std::string(noProxy.empty() ? "" : ",") + "localhost,127.0.0.1,::1";
    for (const auto& entry : configuration.connectTo) connectTo = curl_slist_append(connectTo, entry.c_str());
    multi = curl_multi_init();
    // Started last, because run uses the multi handle and the settings prepared above.
    thread = std::thread([this] { run(); });
  }

  // The order matters: the flag is set and the thread woken, since it may be in a day-long poll;
  // run then ends the remaining transfers as cancelled; after the join nothing uses the multi
  // handle or the connectTo list, and both can go.
  ~Impl() {
    {
      platform::MutexLock lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    thread.join();
    curl_multi_cleanup(multi);
    curl_slist_free_all(connectTo);
  }

  void submit(std::shared_ptr<Transfer> t) {
    {
      platform::MutexLock lock(mutex);
      toAdd.push_back(std::move(t));
    }
    // curl_multi_wakeup is the one multi call curl permits from another thread while the handle is
    // in use. A wake-up sent before the poll begins makes that poll return at once, so it is not
    // lost.
    curl_multi_wakeup(multi);
  }

  // Merely a request: the outcome arrives later through finish and onDone on the transfer thread.
  void cancel(std::uint64_t id) {
    {
      platform::MutexLock lock(mutex);
      toCancel.push_back(id);
    }
    curl_multi_wakeup(multi);
  }

  // The reader of a paused transfer has caught up: it takes bytes again.
  void resume(std::uint64_t id) {
    {
      platform::MutexLock lock(mutex);
      toResume.push_back(id);
    }
    curl_multi_wakeup(multi);
  }

  // After redirects this is the URL that answered, not the one asked for; it falls back to the
  // latter when curl has none.
  static std::string effectiveURL(Transfer& t) {
    char* effective = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
    return effective ? effective : t.url;
  }

  // Called from onHeader, from onWrite and from finish, so the flag makes sure that onHead runs at
  // most once. It needs a live easy handle for the URL and the status.
  static void deliverHead(Transfer& t) {
    if (t.headDelivered) return;
    t.headDelivered = true;
    HTTPURLResponse r;
    r.url = effectiveURL(t);
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    r.statusCode = code ? static_cast<int>(code) : t.status;
    r.headerFields = t.headers;
    if (t.onHead) t.onHead(std::move(r));
  }

  // curl passes one line per call, for interim answers and redirects as well as for the final
  // response. A status line starts a new head, other lines add fields, and the blank line decides
  // whether this head is the one to deliver.
  static std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    t.touch();
    std::string_view line(data, size * n);
    if (line.rfind("HTTP/", 0) == 0) {
      t.headers.clear();
      auto space = line.find(' ');
      // The three characters after the first space are the code: "HTTP/1.1 404 Not Found" gives
      // 404. A line without a space gives 0.
      t.status = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    } else if (line == "\r\n" || line == "\n") {
      // A 1xx head is followed by another one, so it is not delivered.
      bool interim = t.status < 200;
      auto location = isFollowedRedirect(t.status) ? findHeader(t.headers, "Location") : std::nullopt;
      if (location && isAnotherWebOrigin(effectiveURL(t), *location)) {
        // Not followed: this 3xx head is the answer, and nothing is sent to the other host.
        deliverHead(t);
        t.stopped = true;
        // Returning less than was passed makes curl end the transfer with a write error. run sees
        // stopped first and finishes with stoppedWith, here empty, so the caller gets the 3xx head
        // as a success.
        return 0;
      }
      // A redirect that curl handles itself is skipped; a 3xx without a Location, such as a usual
      // 304, is an answer and goes out.
      if (!interim && !location) deliverHead(t);
    } else {
      auto colon = line.find(':');
      if (colon != std::string_view::npos)
        t.headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
    return size * n;
  }

  static std::size_t onWrite(char* data, std::size_t size, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    t.touch();
    // This check comes before the count, because curl passes the same bytes again after the pause
    // and they would otherwise be counted twice.
    if (t.readerFull && t.readerFull()) {
      // curl keeps these bytes and hands them over again once resumed.
      t.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    t.received += size * n;
    // With a limit of 10, pieces of 8 and then 4 bytes make 12: the second one is dropped and the
    // transfer ends with an error. This also covers a body whose length was not announced.
    if (t.maximumBody > 0 && t.received > t.maximumBody) {
      t.stopped = true;
      t.stoppedWith = bodyTooLargeError();
      return 0;
    }
    deliverHead(t);
    if (t.onData) t.onData(std::string_view(data, size * n));
    return size * n;
  }

  // Returning 0 tells curl that the body is complete. The subtraction cannot wrap, as offset stays
  // within the body's size both here and in onSeek.
  static std::size_t onRead(char* buffer, std::size_t size, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    t.touch();
    if (!t.body) return 0;
    std::size_t count = std::min(size * n, t.body->size() - t.offset);
    std::memcpy(buffer, t.body->data() + t.offset, count);
    t.offset += count;
    return count;
  }

  // Lets curl send the body again, e.g. on a fresh connection when a reused one was closed.
  static int onSeek(void* user, curl_off_t offset, int origin) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t size = t.body ? t.body->size() : 0;
    // An offset equal to the size is valid and leaves nothing more to send.
    if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > size) return CURL_SEEKFUNC_CANTSEEK;
    t.offset = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
  }

  // The connection's socket, so that bytes of a response head, which curl hands over only line
  // by line, also count as activity.
  static int onSocket(void* user, curl_socket_t socket, curlsocktype purpose) {
    // Runs when curl opens a new connection. A transfer on a reused one keeps CURL_SOCKET_BAD, and
    // noteSocketActivity then leaves its clock alone.
    if (purpose == CURLSOCKTYPE_IPCXN) static_cast<Transfer*>(user)->socket = socket;
    return CURL_SOCKOPT_OK;
  }

  // Bytes that reached the transfer's socket count as activity, whole lines or not.
  static void noteSocketActivity(Transfer& t, Clock::time_point now) {
    if (t.socket == CURL_SOCKET_BAD) return;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(t.socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return;
    // tcpi_last_data_recv is the number of milliseconds since data last came in: with 2000, the
    // last activity was two seconds before now. The clock is only moved forward, so a newer touch
    // stands.
    auto received = now - std::chrono::milliseconds(info.tcpi_last_data_recv);
    if (received > t.lastActivity) t.lastActivity = received;
  }

  // curl calls this regularly even when nothing moves, so only a changed count resets the idle
  // clock. Returning anything but 0 could abort the transfer.
  static int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto& t = *static_cast<Transfer*>(user);
    if (down != t.lastDown || up != t.lastUp) {
      t.lastDown = down;
      t.lastUp = up;
      t.touch();
    }
    return 0;
  }

  // Sets up the easy handle for one request. curl keeps the raw pointer to t in its callbacks, so
  // the Transfer must outlive the handle; active holds it until finish has cleaned the handle up.
  // On failure an error comes back and finish must still be called.
  std::optional<URLError> configure(Transfer& t) {
    t.easy = curl_easy_init();
    if (!t.easy) return URLError(URLError::Code::unknown, "could not start a transfer");
    CURL* e = t.easy;
    // Lets run find the Transfer again from the easy handle in a completion message.
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, configuration.maximumRedirects);
    // Stops curl from using signals for time-outs, which do not fit a program with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(e, CURLOPT_USERAGENT, configuration.userAgent.c_str());
    if (!configuration.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, configuration.caFile.c_str());
    if (connectTo != nullptr) curl_easy_setopt(e, CURLOPT_CONNECT_TO, connectTo);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Impl::onSocket);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &t);
    if (t.maximumBody > 0) curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.maximumBody));

    bool hasExpect = false;
    for (auto& [k, v] : t.requestHeaders) {
      if (iequals(k, "Expect")) hasExpect = true;
      // "Name;" is how curl sends a header with an empty value.
      std::string line = v.empty() ? k + ";" : k + ": " + v;
      // curl does not copy this list, so it has to stay until the easy handle is gone; finish
      // frees it after that.
      t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    // No "Expect: 100-continue" round trip before a body.
    if (!hasExpect) t.headerList = curl_slist_append(t.headerList, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);

    const bool hasBody = t.body != nullptr;
    if (t.method == "GET" && !hasBody) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (t.method == "HEAD") {
      // With NOBODY curl does not wait for a body, which a HEAD answer lacks even when it states a
      // length.
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      // The other methods share curl's POST path, with the body read through onRead, and
      // CUSTOMREQUEST then puts the real name on the request line. A GET with a body comes this
      // way too, and a missing body is sent with length 0.
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hasBody ? t.body->size() : 0));
      curl_easy_setopt(e, CURLOPT_READFUNCTION, &Impl::onRead);
      curl_easy_setopt(e, CURLOPT_READDATA, &t);
      curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Impl::onSeek);
      curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
      if (t.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.method.c_str());
    }
    return std::nullopt;
  }

  // Ends a transfer on the transfer thread, whatever the outcome. The pointer is taken by value
  // because callers pass the one stored in active, and erasing that entry could otherwise destroy
  // the Transfer in mid-function.
  void finish(std::shared_ptr<Transfer> t, std::optional<URLError> error) {
    // A response without a body may not have delivered its head yet, and this must happen while
    // the easy handle exists. On an error the head is left undelivered, which bytes uses to tell a
    // failed start from a failed stream.
    if (!error) deliverHead(*t);
    if (t->easy) {
      // curl wants the handle taken out of the multi handle before it is cleaned up.
      curl_multi_remove_handle(multi, t->easy);
      curl_easy_cleanup(t->easy);
      t->easy = nullptr;
    }
    if (t->headerList) curl_slist_free_all(t->headerList);
    t->headerList = nullptr;
    active.erase(t->id);
    // onDone is moved out and called last, when the transfer has left active and the other
    // callbacks have let go of what they captured.
    auto done = std::move(t->onDone);
    t->onHead = nullptr;
    t->onData = nullptr;
    if (done) done(std::move(error));
  }

  // How long the transfer thread may sleep: until curl's own next timer or the nearest idle
  // time-out, at most a second while transfers run; with none it sleeps until woken (a new
  // transfer, a cancel, a resume, the end), so an idle session costs no wake-ups.
  int pollMilliseconds(Clock::time_point now) {
    if (active.empty()) return kIdlePollMilliseconds;
    long curlTimeout = -1;
    curl_multi_timeout(multi, &curlTimeout);
    // curl reports -1 when it has no timer; the wait is then one second.
    long wait = curlTimeout >= 0 ? std::min(curlTimeout, 1000L) : 1000L;
    for (auto& [id, t] : active) {
      if (t->idle <= Clock::duration::zero() || t->paused) continue;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t->lastActivity + t->idle - now).count();
      // The extra millisecond makes up for the rounding down: with 0.4 ms left the cast gives 0,
      // and the loop would spin until the deadline. With 500 ms left the wait is at most 501; an
      // overdue transfer gives 0.
      wait = std::min<long>(wait, std::max<long>(left + 1, 0));
    }
    return static_cast<int>(wait);
  }
  static constexpr int kIdlePollMilliseconds = 24 * 60 * 60 * 1000;

  // One round takes the queued requests, lets curl work, finishes what is done or idle, and
  // sleeps. Everything from configure to onDone happens on this thread.
  void run() {
    for (;;) {
      std::vector<std::shared_ptr<Transfer>> adding;
      std::vector<std::uint64_t> cancelling, resuming;
      bool stop;
      {
        platform::MutexLock lock(mutex);
        // Swapping empties the queues in a moment, so callers are not held up while curl works and
        // callbacks can queue new requests.
        adding.swap(toAdd);
        cancelling.swap(toCancel);
        resuming.swap(toResume);
        stop = stopping;
      }
      for (auto id : resuming) {
        auto it = active.find(id);
        if (it == active.end() || !it->second->paused || !it->second->easy) continue;
        // Cleared before the call below, because curl_easy_pause may hand the kept bytes to
        // onWrite at once, and that may pause the transfer again. The touch restarts the idle
        // clock, which did not count during the pause.
        it->second->paused = false;
        it->second->touch();
        curl_easy_pause(it->second->easy, CURLPAUSE_CONT);
      }
      for (auto& t : adding) {
        // Entered before configure, so that finish can remove a failed one in the usual way.
        active[t->id] = t;
        if (auto err = configure(*t)) {
          finish(t, err);
          continue;
        }
        // The idle clock starts here, so the time spent connecting counts as well.
        t->touch();
        curl_multi_add_handle(multi, t->easy);
      }
      // Handled after the additions: a transfer queued and cancelled within one round is then
      // found, and its caller gets the cancelled error.
      for (auto id : cancelling) {
        auto it = active.find(id);
        if (it != active.end()) finish(it->second, cancelledError());
      }
      if (stop) {
        while (!active.empty()) finish(active.begin()->second, cancelledError());
        return;
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* raw = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
        // Copied out because the message is no longer valid once finish has removed the handle.
        CURLcode result = msg->data.result;
        auto it = raw ? active.find(raw->id) : active.end();
        if (it == active.end()) continue;
        auto t = it->second;
        // Checked before curl's own result, which would merely say that a callback refused the
        // data.
        if (t->stopped)
          finish(t, t->stoppedWith);
        else
          finish(t, result == CURLE_OK ? std::nullopt : std::optional<URLError>(errorFor(result, t->easy)));
      }
      // The idle time-out: no data moved for the request's interval.
      auto now = Clock::now();
      // Collected first and finished afterwards, since finish erases from active and would break
      // the loop over it.
      std::vector<std::shared_ptr<Transfer>> idle;
      for (auto& [id, t] : active) {
        // A paused transfer waits for its reader, not for the server.
        if (t->idle <= Clock::duration::zero() || t->paused || now - t->lastActivity <= t->idle) continue;
        // Asked just for a transfer that looks overdue, which spares a system call per round for
        // the others.
        noteSocketActivity(*t, now);
        if (now - t->lastActivity > t->idle) idle.push_back(t);
      }
      for (auto& t : idle) finish(t, URLError(URLError::Code::timedOut, "The request timed out."));
      curl_multi_poll(multi, nullptr, 0, pollMilliseconds(Clock::now()), nullptr);
    }
  }

  // Copies what it needs from the request, so the request need not outlive this call. Only
  // whole-body calls take the size limit; a stream is bounded by its buffer instead.
  std::shared_ptr<Transfer> makeTransfer(const URLRequest& request, std::shared_ptr<const Bytes> body,
                                         bool wholeBody) {
    auto t = std::make_shared<Transfer>();
    t->id = nextId++;
    t->url = request.url;
    t->method = request.httpMethod;
    t->requestHeaders = request.allHTTPHeaderFields();
    t->body = std::move(body);
    if (wholeBody) t->maximumBody = request.maximumResponseBytes;
    // Zero or a negative interval leaves idle at zero, which turns the idle time-out off.
    if (request.timeoutInterval > 0)
      t->idle = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(request.timeoutInterval));
    return t;
  }
};

// Byte streams ------------------------------------------------------------------------------

struct ByteStream::State {
  // May be held while Impl::mutex is taken, as take does through resume. The reverse order does
  // not occur, because Impl calls no callback with its own mutex held.
  platform::Mutex mutex;
  std::deque<std::string> chunks ORVALE_GUARDED_BY(mutex);
  std::size_t buffered ORVALE_GUARDED_BY(mutex) = 0;
  bool readerFull ORVALE_GUARDED_BY(mutex) = false;  // the transfer was told to wait
  bool finished ORVALE_GUARDED_BY(mutex) = false;
  std::optional<URLError> error ORVALE_GUARDED_BY(mutex);
  std::function<void()> waiter ORVALE_GUARDED_BY(mutex);
  std::weak_ptr<URLSession::Impl> impl;
  std::uint64_t id = 0;

  void push(std::string_view data) {
    std::function<void()> w;
    {
      platform::MutexLock lock(mutex);
      chunks.emplace_back(data);
      buffered += data.size();
      w = std::move(waiter);
      waiter = nullptr;
    }
    // Called after the lock is released, as the waiter locks the same mutex to take the piece.
    if (w) w();
  }

  // Asked by the transfer before each piece: true makes it wait for the reader.
  bool full() {
    platform::MutexLock lock(mutex);
    // The limit is checked before a piece is added, so the buffer can pass it by one piece. If it
    // were 100 bytes, a stream holding 99 would still take 16 and hold 115; the next piece would
    // wait until 25 or fewer were left.
    if (buffered < kBufferedBytes) return false;
    readerFull = true;
    return true;
  }

  // The front piece, taken; a waiting transfer resumes once a quarter of the buffer is left.
  std::string take() ORVALE_REQUIRES(mutex) {
    std::string chunk = std::move(chunks.front());
    chunks.pop_front();
    buffered -= chunk.size();
    if (readerFull && buffered <= kBufferedBytes / 4) {
      // Cleared so that one pause leads to one resume. The resume waits in Impl's queue, and as
      // the same thread sets paused and reads that queue, it cannot be handled before the pause is
      // in place.
      readerFull = false;
      if (auto i = impl.lock()) i->resume(id);
    }
    return chunk;
  }

  // Pieces still in the buffer stay readable; next reports the end or the error after the last of
  // them.
  void end(std::optional<URLError> e) {
    std::function<void()> w;
    {
      platform::MutexLock lock(mutex);
      finished = true;
      error = std::move(e);
      w = std::move(waiter);
      waiter = nullptr;
    }
    if (w) w();
  }

  void cancelTransfer() {
    if (auto i = impl.lock()) i->cancel(id);
  }
};

ByteStream::ByteStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

ByteStream::~ByteStream() {
  bool running;
  {
    platform::MutexLock lock(state_->mutex);
    running = !state_->finished;
    // A parked waiter holds a pointer to the state that stores it; clearing it breaks that circle.
    state_->waiter = nullptr;
  }
  // Dropping a stream before its end cancels the transfer, which might otherwise stay paused for a
  // reader that is gone.
  if (running) state_->cancelTransfer();
}

std::size_t ByteStream::bufferedBytes() const {
  platform::MutexLock lock(state_->mutex);
  return state_->buffered;
}

bool ByteStream::isWaitingForReader() const {
  platform::MutexLock lock(state_->mutex);
  return state_->readerFull;
}

// A URLError ends the reading but is not passed on: the text received so far is returned. With a
// limit of 5, the pieces "abc" and "defg" give "abcde"; the rest of the last piece is lost to
// later reads.
asio::awaitable<std::string> ByteStream::readPrefix(std::size_t limit) {
  std::string text;
  bool failed = false;
  while (!failed && text.size() < limit) {
    std::optional<std::string> piece;
    try {
      piece = co_await next();
    } catch (const URLError&) {
      failed = true;
    }
    if (!piece) break;
    text += *piece;
  }
  if (text.size() > limit) text.resize(limit);
  co_return text;
}

// Gives the next piece, nothing at the end, or throws the stream's URLError. A ready piece
// completes at once; otherwise a waiter is left for push or end to call. There is room for one
// waiter, so a second read must not start before the first has finished.
asio::awaitable<std::optional<std::string>> ByteStream::next() {
  using Result = std::optional<std::string>;
  auto state = state_;
  // The initiation is a named object: GCC 12 destroys some temporaries of a co_await
  // expression twice.
  auto initiation = [state](auto handler) {
        auto completion = makeCompletion<Result>(std::move(handler));
        // Completes the parked read when something is there; false when it must wait.
        auto tryDeliver = [state, completion]() -> bool {
          platform::MutexLock lock(state->mutex);
          if (!state->chunks.empty()) {
            std::string chunk = state->take();
            lock.unlock();
            completion->complete(nullptr, std::move(chunk));
            return true;
          }
          if (state->finished) {
            // The error is copied, not moved, so a further read after the end gets the same
            // answer.
            auto error = state->error;
            lock.unlock();
            completion->complete(error ? std::make_exception_ptr(*error) : nullptr, std::nullopt);
            return true;
          }
          return false;
        };
        {
          platform::MutexLock lock(state->mutex);
          // The test and the storing of the waiter share one lock; a piece that arrived between
          // them would otherwise wake nobody.
          if (state->chunks.empty() && !state->finished) {
            state->waiter = [tryDeliver] { tryDeliver(); };
            auto slot = completion->slot();
            if (slot.is_connected()) {
              // Cancelling a read cancels the whole transfer. The parked read is completed by the
              // end that follows, with the cancelled error, not by this function.
              slot.assign([weak = std::weak_ptr<State>(state)](asio::cancellation_type) {
                if (auto s = weak.lock()) s->cancelTransfer();
              });
            }
            return;
          }
        }
        tryDeliver();
  };
  auto result = co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, Result)>(
      initiation, asio::use_awaitable);
  co_return result;
}

// The session -------------------------------------------------------------------------------

URLSession::URLSession() : URLSession(Configuration{}) {}
URLSession::URLSession(Configuration configuration) : impl_(std::make_shared<Impl>(std::move(configuration))) {}
URLSession::~URLSession() = default;

URLSession& URLSession::shared() {
  // Created on the first call and kept until the program exits.
  static URLSession session;
  return session;
}

namespace {

using DataResult = std::pair<Bytes, HTTPURLResponse>;

// Collects head and body for a call that returns them together. The callbacks share the two
// buffers without a lock, as all three run on the transfer thread. On an error the part already
// received is discarded.
template <class Handler>
void startWhole(const std::shared_ptr<URLSession::Impl>& impl, std::shared_ptr<Transfer> t, Handler handler) {
  auto completion = makeCompletion<DataResult>(std::move(handler));
  auto slot = completion->slot();
  if (slot.is_connected()) {
    // Holds the id and a weak pointer, so a cancel that comes late keeps neither the transfer nor
    // the session alive. The caller is resumed once the transfer thread has ended the transfer.
    slot.assign([weak = std::weak_ptr<URLSession::Impl>(impl), id = t->id](asio::cancellation_type) {
      if (auto i = weak.lock()) i->cancel(id);
    });
  }
  auto body = std::make_shared<Bytes>();
  auto head = std::make_shared<HTTPURLResponse>();
  t->onHead = [head](HTTPURLResponse r) { *head = std::move(r); };
  t->onData = [body](std::string_view d) { body->insert(body->end(), d.begin(), d.end()); };
  t->onDone = [completion, body, head](std::optional<URLError> error) {
    if (error) {
      completion->complete(std::make_exception_ptr(*error), {});
    } else {
      // The head is filled in by now: finish delivers it before onDone whenever there is no error.
      completion->complete(nullptr, DataResult(std::move(*body), std::move(*head)));
    }
  };
  impl->submit(std::move(t));
}

}  // namespace

// The coroutine does not start until it is awaited, so the request must still exist then; its body
// is copied before the first suspension.
asio::awaitable<std::pair<Bytes, HTTPURLResponse>> URLSession::data(const URLRequest& request) {
  std::shared_ptr<const Bytes> body;
  if (request.httpBody) body = std::make_shared<const Bytes>(*request.httpBody);
  auto t = impl_->makeTransfer(request, std::move(body), true);
  auto impl = impl_;
  auto initiation = [impl, t](auto handler) mutable { startWhole(impl, std::move(t), std::move(handler)); };
  auto result = co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, DataResult)>(
      initiation, asio::use_awaitable);
  co_return result;
}

asio::awaitable<std::pair<Bytes, HTTPURLResponse>> URLSession::upload(const URLRequest& request,
                                                                      std::shared_ptr<const Bytes> body) {
  // A null body becomes an empty one, which configure treats as a body of length 0. The request's
  // own httpBody is not used here, and the given bytes are shared, not copied.
  if (!body) body = std::make_shared<const Bytes>();
  auto t = impl_->makeTransfer(request, std::move(body), true);
  auto impl = impl_;
  auto initiation = [impl, t](auto handler) mutable { startWhole(impl, std::move(t), std::move(handler)); };
  auto result = co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, DataResult)>(
      initiation, asio::use_awaitable);
  co_return result;
}

// Returns as soon as the head has arrived and leaves the body to the stream. A failure before that
// point is thrown here; a later one comes out of the stream's next.
asio::awaitable<std::pair<HTTPURLResponse, std::unique_ptr<ByteStream>>> URLSession::bytes(const URLRequest& request) {
  using Result = std::pair<HTTPURLResponse, std::unique_ptr<ByteStream>>;
  std::shared_ptr<const Bytes> body;
  if (request.httpBody) body = std::make_shared<const Bytes>(*request.httpBody);
  auto t = impl_->makeTransfer(request, std::move(body), false);
  auto impl = impl_;
  auto initiation = [impl, t](auto handler) mutable {
        auto completion = makeCompletion<Result>(std::move(handler));
        auto slot = completion->slot();
        if (slot.is_connected()) {
          // Covers the wait for the head. complete empties the slot, and later reads install their
          // own cancel function.
          slot.assign([weak = std::weak_ptr<URLSession::Impl>(impl), id = t->id](asio::cancellation_type) {
            if (auto i = weak.lock()) i->cancel(id);
          });
        }
        auto state = std::make_shared<ByteStream::State>();
        state->impl = impl;
        state->id = t->id;
        auto headSent = std::make_shared<bool>(false);
        t->onHead = [completion, state, headSent](HTTPURLResponse r) {
          *headSent = true;
          // The stream is owned by the result, so if the caller drops the result, its destructor
          // cancels the transfer.
          completion->complete(nullptr, Result(std::move(r), std::make_unique<ByteStream>(state)));
        };
        t->onData = [state](std::string_view d) { state->push(d); };
        t->readerFull = [state] { return state->full(); };
        t->onDone = [completion, state, headSent](std::optional<URLError> error) {
          if (!*headSent) {
            // The error is copied here before the line below moves it into the state. finish
            // delivers a head whenever there is no error, so the cancelled error is just a
            // fallback.
            completion->complete(std::make_exception_ptr(error ? *error : cancelledError()), Result());
          }
          state->end(std::move(error));
        };
        impl->submit(std::move(t));
  };
  auto result = co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, Result)>(
      initiation, asio::use_awaitable);
  co_return result;
}

}  // namespace orvale
