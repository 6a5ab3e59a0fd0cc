#pragma once
// The web renderer: serves the UI to a browser on 127.0.0.1 only. Every request and the
// WebSocket upgrade must carry the random token of the printed address; Host must name the
// loopback address and port, and Origin (when sent, and always on the upgrade) this same
// address. The page gets the whole tree when it connects and patches by node id after every
// render; its events come back over the same socket and go to the runtime. A file chosen in a
// shown file importer comes as a POST to "/import/<importer id>" and goes to its completion.

#include "platform/ui/Runtime.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace orvale::ui {

class WebServer {
public:
  struct Options {
    std::filesystem::path webRoot;  // the static client files (index.html, *.js, *.css)
    std::uint16_t port = 0;         // 0: any free port
    std::string token;              // empty: a fresh random token
    // The page a request without the token gets (status 403): what to do to find the address.
    std::string tokenRefusal = "A valid token is required.\n";
    // A page that takes no message for this long while one waits is closed (it reconnects
    // and gets the whole tree).
    std::chrono::milliseconds writeTimeLimit = std::chrono::seconds(30);
    // Where files chosen in a file importer are copied; empty: the app's private temporary folder.
    std::filesystem::path importFolder;
    // The most connections open at once; past it the oldest one that is no page's socket is
    // closed. 0: enough below the process's open-file limit that the page always gets in.
    std::size_t maximumConnections = 0;
  };
  // The built-in client files: `web/` of the program's resources.
  static std::filesystem::path defaultWebRoot();

  WebServer(Runtime& runtime, Options options);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds and starts accepting on the runtime's executor. Throws std::runtime_error with the
  // system's message when the port cannot be had ("Address already in use").
  void start();
  void stop();
  std::uint16_t port() const;
  const std::string& token() const;
  // http://127.0.0.1:PORT/?token=…
  std::string url() const;
  std::size_t connectedClients() const;

private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace orvale::ui
