#pragma once
// Test fixture of the text services: a fake peer, an HTTP client over a fresh session whose
// console is recorded (so a test can see that no key or text reaches it), and helpers to
// run a service call to its end.

#include "core/networking/HTTPClient.h"
#include "core/protocols/FormattingProvider.h"
#include "platform/Mutex.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FakePeer.h"
#include "tests/support/TestLoop.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvale::testing {

using platform::json::Json;

// What a consumer of a text stream saw.
struct StreamOutcome {
  std::vector<std::string> pieces;
  std::optional<TranscriptionError> error;
  std::string joined() const {
    std::string s;
    for (auto& p : pieces) s += p;
    return s;
  }
};

struct TextServiceFixture : ::testing::Test {
  FakePeer peer;
  URLSession session;
  platform::Mutex consoleMutex;
  std::vector<std::string> console ORVALE_GUARDED_BY(consoleMutex);
  HTTPClient client{session, platform::Clock::system(), [this](const std::string& line) {
                      platform::MutexLock lock(consoleMutex);
                      console.push_back(line);
                    }};

  // Runs a call that must fail and gives its TranscriptionError.
  TranscriptionError failure(asio::awaitable<std::string> op) {
    try {
      runAsync(std::move(op));
    } catch (const TranscriptionError& e) {
      return e;
    }
    ADD_FAILURE() << "the call did not fail";
    return TranscriptionError(TranscriptionError::Kind::cancelled);
  }

  StreamOutcome readAll(asio::awaitable<TextStream> open) {
    return runAsync([](asio::awaitable<TextStream> open) -> asio::awaitable<StreamOutcome> {
      StreamOutcome out;
      auto stream = co_await std::move(open);
      try {
        while (auto piece = co_await stream.next()) out.pieces.push_back(*piece);
      } catch (const TranscriptionError& e) {
        out.error = e;
      }
      co_return out;
    }(std::move(open)));
  }

  // The one request the peer received, its body parsed.
  RecordedRequest onlyRequest() {
    auto requests = peer.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? RecordedRequest{} : requests.front();
  }
  static Json bodyOf(const RecordedRequest& r) { return platform::json::parseJSON(r.body); }

  // Nothing secret reached the client's console.
  void expectConsoleFreeOf(const std::string& secret) {
    platform::MutexLock lock(consoleMutex);
    for (auto& line : console) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
};

}  // namespace orvale::testing
