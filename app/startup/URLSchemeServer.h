#pragma once
// The app's URL scheme on Linux: a Unix socket in the app-group container (mode 0600) where
// other processes of the same user hand the app one "orvale://" URL per connection, as one
// line of at most 8 KiB. The answer is "OK" or a line starting "error: ". Accepted URLs go to
// the handler on the server's executor (the main loop), and "OK" follows once it returned. Connections from another user are
// refused, whatever the file's mode.

#include <boost/asio/any_io_executor.hpp>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvale {

class URLSchemeServerError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class URLSchemeServer {
public:
  using Handler = std::function<void(std::string url)>;
  using Logger = std::function<void(std::string message)>;  // warnings; never a URL's text
  // How long a connection may take to send its line.
  static constexpr std::chrono::seconds kReadTimeout{5};

  URLSchemeServer(boost::asio::any_io_executor executor, std::filesystem::path socketPath, Handler handler,
                  Logger warn = {});
  ~URLSchemeServer();
  URLSchemeServer(const URLSchemeServer&) = delete;
  URLSchemeServer& operator=(const URLSchemeServer&) = delete;

  // Binds the socket (a stale one left by an ended app is replaced) and starts accepting.
  // Throws URLSchemeServerError with a message for the user: the path is too long for a
  // socket, or something that is not a socket is in its place, or it cannot be bound.
  void start();
  // Stops accepting and removes the socket file.
  void stop();

  // The user whose connections are accepted (this process's own unless a test says otherwise).
  void setAllowedUser(uid_t uid);

private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace orvale
