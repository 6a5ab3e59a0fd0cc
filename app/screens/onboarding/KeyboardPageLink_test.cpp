// The keyboard's page address as the onboarding reads it: only a loopback page, only while
// something answers on its port.

#include "app/screens/onboarding/KeyboardPageLink.h"
#include "platform/store/Containers.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace orvale {
namespace {

TEST(KeyboardPageLink, OpensOnlyALoopbackPageWhosePortAnswersNow) {
  testing::TempHome home;
  const auto container = home.path();
  KeyboardPageLink link(container);
  EXPECT_FALSE(link.read()) << "no keyboard has run";

  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor listening(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto port = std::to_string(listening.local_endpoint().port());
  const std::string address = "http://127.0.0.1:" + port + "/?token=0123abcd";
  platform::writeFileAtomically(container / KeyboardPageLink::kFileName, address + "\n");
  EXPECT_EQ(link.read(), address);
  EXPECT_EQ(link.readAnswering(), address);
  listening.close();
  EXPECT_EQ(link.read(), address);
  EXPECT_FALSE(link.readAnswering()) << "a keyboard that is gone left its address behind";

  for (const char* planted : {"https://example.com/?token=1", "http://127.0.0.1:0/", "http://127.0.0.1:99999/",
                              "http://127.0.0.1:8080@evil.example/", "http://127.0.0.1:80 /x", ""}) {
    platform::writeFileAtomically(container / KeyboardPageLink::kFileName, std::string(planted) + "\n");
    EXPECT_FALSE(link.read()) << planted;
  }
}

}  // namespace
}  // namespace orvale
