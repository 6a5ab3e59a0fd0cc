// A second process for the shared-log tests: writes records through the keyboard's writer.
//   keyboard_log_child <container> <tag> <count> <message-bytes> <go-file>
// It waits for <go-file> to exist (so several writers start together), writes <count>
// records whose messages are "<tag> <n> " padded to <message-bytes>, flushes and exits.

#include "keyboard/KeyboardLogWriter.h"

#include "platform/Clock.h"
#include "platform/MainLoop.h"
#include "platform/ShutdownAtExit.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  orvale::platform::ShutdownAtExit shutdownAtExit;
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <container> <tag> <count> <message-bytes> <go-file>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path container = argv[1];
  const std::string tag = argv[2];
  const int count = std::atoi(argv[3]);
  const std::size_t size = static_cast<std::size_t>(std::atoi(argv[4]));
  const std::filesystem::path go = argv[5];

  orvale::keyboard::KeyboardLogWriter writer([container] { return std::optional(container); },
                                            orvale::platform::Clock::system(),
                                            orvale::platform::sharedPool().get_executor());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(go)) {
    if (std::chrono::steady_clock::now() > deadline) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int i = 0; i < count; ++i) {
    std::string message = tag + " " + std::to_string(i) + " ";
    message.resize(std::max(size, message.size()), 'k');
    writer.log(std::move(message), "Lifecycle", orvale::LogEntry::LogLevel::info);
  }
  writer.flush();
  return 0;
}
