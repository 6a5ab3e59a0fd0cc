#pragma once
// A one-shot stand-in for the app's URL-scheme socket: accepts one connection, reads a line,
// answers `answer`. `received` holds the line once it stopped. Like an app that was killed, it
// leaves its socket file behind; a new stand-in at the same path replaces it.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace orvale::testing {

class FakeAppSocket {
public:
  FakeAppSocket(const std::filesystem::path& path, std::string answer) {
    ::unlink(path.c_str());  // a socket left by an earlier stand-in
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0)
      throw std::runtime_error("cannot listen");
    thread_ = std::thread([this, answer] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[9000];
      std::string line;
      while (line.find('\n') == std::string::npos) {
        auto n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
      }
      received = line;
      std::string reply = answer + "\n";
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
      answered_ = true;
    });
  }
  ~FakeAppSocket() { stop(); }
  FakeAppSocket(const FakeAppSocket&) = delete;
  FakeAppSocket& operator=(const FakeAppSocket&) = delete;

  // Stops listening (a connection being answered is finished first); `received` is final.
  void stop() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    fd_ = -1;
  }
  std::string received;
  // Whether a line came and was answered (`received` may then be read once stopped).
  bool answered() const { return answered_; }

private:
  std::atomic<bool> answered_{false};
  int fd_ = -1;
  std::thread thread_;
};

}  // namespace orvale::testing
