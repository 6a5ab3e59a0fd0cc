#pragma once
// A screen broadcast in a process of its own, as the capture manager meets it: platform_test_child
// in its "broadcast" mode over a home's app group, given the app's real key and notification
// names. It writes the capture keys, posts "started", answers each OCR request at once with
// "TEXT n" and its time and, when stopped, clears the active key and posts "stopped".

#include "core/Constants.h"
#include "platform/Bundle.h"
#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/testchild/TestChildProtocol.h"
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvale::testing {

class BroadcastChild {
public:
  // `items` are further "KEY=value" capture keys written at the start (the frame count, the
  // text already captured).
  BroadcastChild(const std::filesystem::path& home, const std::string& text, std::vector<std::string> items = {})
      : process(program(), arguments(home, text, std::move(items)), {}) {}

  static std::filesystem::path program() {
    return platform::Bundle::programFolder().parent_path() / "platform" / "platform_test_child";
  }

  // Tells the broadcast to stop (over any centre of the same app group) and gives its exit
  // status; 0 once it cleared its key and posted "stopped".
  std::optional<int> stop(platform::DarwinNotificationCenter& centre, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    centre.post(std::string(platform::testchild::kBroadcastStop));
    return process.wait(limit);
  }

  ChildProcess process;

private:
  static std::vector<std::string> arguments(const std::filesystem::path& home, const std::string& text, std::vector<std::string> items) {
    namespace K = Constants::ContextCaptureKeys;
    namespace N = Constants::ContextCaptureNotifications;
    std::vector<std::string> args{"broadcast",          home.string(),          std::string(Constants::appGroupIdentifier),
                                  std::string(N::started), std::string(N::stopped), std::string(N::requestOCR),
                                  std::string(N::ocrComplete), std::string(K::isActive), std::string(K::timestamp),
                                  std::string(K::latestText) + "=" + text};
    args.insert(args.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    return args;
  }
};

}  // namespace orvale::testing
