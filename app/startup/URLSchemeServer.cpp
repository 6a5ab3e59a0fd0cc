/*
 * Listens on a Unix socket and takes one URL line from each connection. start binds the socket and
 * spawns acceptLoop, which gives every accepted connection a serve coroutine of its own; serve
 * checks the peer, reads under a time limit, calls the handler and then answers. The coroutines
 * share one Impl and hold it through a shared pointer, so it can outlive the server object. stop
 * ends the accepting, not the connections already being served.
 */
#include "app/startup/URLSchemeServer.h"

#include "platform/desktop/URLOpener.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>

namespace orvale {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using local = asio::local::stream_protocol;
using namespace asio::experimental::awaitable_operators;

struct URLSchemeServer::Impl : std::enable_shared_from_this<Impl> {
  Impl(asio::any_io_executor ex, fs::path p, Handler h, Logger w)
      : executor(std::move(ex)), path(std::move(p)), handler(std::move(h)), warn(std::move(w)), acceptor(executor) {}
  asio::any_io_executor executor;
  fs::path path;
  Handler handler;
  Logger warn;
  local::acceptor acceptor;
  uid_t allowedUser = ::geteuid();
  bool running = false;

  void log(std::string m) const {
    if (!warn) return;
    try {
      warn(std::move(m));
    } catch (...) {
    }
  }

  asio::awaitable<void> acceptLoop() {
    auto self = shared_from_this();
    while (running) {
      boost::system::error_code ec;
      local::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        // stop clears running and closes the acceptor, which ends the pending accept with an
        // error; either sign finishes the loop.
        if (!running || ec == asio::error::operation_aborted) co_return;
        continue;
      }
      asio::co_spawn(executor, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> answer(local::socket& socket, std::string text) {
    // text is the coroutine's own copy, so the buffer stays valid until the write ends. A failed
    // write is ignored, as the client may have gone.
    text += '\n';
    boost::system::error_code ec;
    co_await asio::async_write(socket, asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
  }

  asio::awaitable<void> serve(local::socket socket) {
    auto self = shared_from_this();
    ucred peer{};
    socklen_t len = sizeof peer;
    // The kernel reports the peer's user, and this comes before any byte is read. allowedUser is
    // looked up per connection, so a change applies to later ones.
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != allowedUser) {
      log("Refused a URL from a process of another user");
      co_await answer(socket, "error: connections from another user are refused");
      co_return;
    }
    std::string line;
    boost::system::error_code ec;
    asio::steady_timer timer(executor, kReadTimeout);
    auto read = asio::async_read_until(socket, asio::dynamic_buffer(line, platform::URLScheme::maxLineBytes), '\n',
                                       asio::redirect_error(asio::use_awaitable, ec));
    // Whichever ends first cancels the other; index 1 is the timer. A failed read doesn't throw,
    // because its error goes to ec, so it wins as index 0 and is sorted out below.
    auto result = co_await (std::move(read) || timer.async_wait(asio::use_awaitable));
    if (result.index() == 1) {
      co_await answer(socket, "error: no URL arrived in time");
      co_return;
    }
    if (ec == asio::error::not_found) {  // the buffer filled up without a line end
      log("Refused a URL longer than 8 KiB");
      co_await answer(socket, "error: the URL is longer than 8 KiB");
      co_return;
    }
    if (ec) {
      co_await answer(socket, "error: the URL must end with a line break");
      co_return;
    }
    // The read may have taken in bytes after the first line end; they are dropped here.
    std::string url = line.substr(0, line.find('\n'));
    if (auto refused = platform::URLScheme::refusal(url)) {
      log("Refused a URL that is not an orvale:// URL");
      co_await answer(socket, *refused);
      co_return;
    }
    // The handler first: "OK" tells the sender that the app has what the URL hands over.
    if (handler) handler(std::move(url));
    co_await answer(socket, std::string(platform::URLScheme::okAnswer));
  }
};

URLSchemeServer::URLSchemeServer(asio::any_io_executor executor, fs::path socketPath, Handler handler, Logger warn)
    : impl_(std::make_shared<Impl>(std::move(executor), std::move(socketPath), std::move(handler), std::move(warn))) {}

URLSchemeServer::~URLSchemeServer() { stop(); }

void URLSchemeServer::setAllowedUser(uid_t uid) { impl_->allowedUser = uid; }

void URLSchemeServer::start() {
  auto& impl = *impl_;
  const auto& p = impl.path.native();
  // The path needs room for its closing zero byte: with the 108 bytes Linux gives sun_path, 107
  // characters are the most that pass.
  if (p.size() >= sizeof(sockaddr_un::sun_path))
    throw URLSchemeServerError("The URL-scheme socket's path is too long (" + std::to_string(p.size()) +
                               " bytes, a socket allows " + std::to_string(sizeof(sockaddr_un::sun_path) - 1) +
                               "): " + p + ". Set ORVALE_HOME to a shorter folder.");
  struct stat st {};
  // lstat doesn't follow links, so a symbolic link counts as something in the way even when it
  // points to a socket.
  if (::lstat(p.c_str(), &st) == 0) {
    // Only one app runs per home (the caller holds its lock), so a socket here is left over.
    if (!S_ISSOCK(st.st_mode))
      throw URLSchemeServerError("Something that is not a socket is in the way of the URL-scheme socket: " + p +
                                 ". Move it away and start Orvale again.");
    ::unlink(p.c_str());
  }
  boost::system::error_code ec;
  impl.acceptor.open(local(), ec);
  if (!ec) impl.acceptor.bind(local::endpoint(p), ec);
  // The mode is set between bind and listen: until listen, connecting fails, so no client gets in
  // under the wider mode bind may have left.
  if (!ec) ::chmod(p.c_str(), 0600);
  if (!ec) impl.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw URLSchemeServerError("The URL-scheme socket " + p + " cannot be opened: " + ec.message());
  // Must be set before the loop is spawned, since the loop runs only while it is true.
  impl.running = true;
  asio::co_spawn(impl.executor, impl.acceptLoop(), asio::detached);
}

void URLSchemeServer::stop() {
  auto& impl = *impl_;
  // A second call, such as the destructor's after an explicit stop, ends here and so can't unlink
  // a socket that another server has since bound to the path.
  if (!impl.running) return;
  impl.running = false;
  boost::system::error_code ec;
  impl.acceptor.close(ec);
  ::unlink(impl.path.c_str());
}

}  // namespace orvale
