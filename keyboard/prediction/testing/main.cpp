// A keyboard process for the prediction stores' tests: it learns one text through the shared
// n-gram predictor and accepts one word through the shared feedback store, then ends well
// inside their 2 s save delay: at once, or with --until-signal when SIGINT or SIGTERM comes,
// handled as the keyboard handles them (after printing "learned").
//   keyboard_learning_child <text> <accepted word> [--until-signal]
// The container is the environment's (ORVALE_HOME).

#include "keyboard/prediction/NGramPredictor.h"
#include "keyboard/prediction/PredictionFeedback.h"
#include "keyboard/prediction/PredictionStores.h"
#include "platform/MainLoop.h"
#include "platform/ShutdownAtExit.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  orvale::platform::ShutdownAtExit shutdownAtExit;
  const bool untilSignal = argc == 4 && std::string_view(argv[3]) == "--until-signal";
  if (argc != 3 && !untilSignal) {
    std::fprintf(stderr, "usage: %s <text> <accepted word> [--until-signal]\n", argv[0]);
    return 2;
  }
  using namespace orvale;
  auto& loop = platform::MainLoop::context();
  auto learned = boost::asio::co_spawn(loop, keyboard::NGramPredictor::shared().learn(argv[1], "en"), boost::asio::use_future);
  auto accepted = boost::asio::co_spawn(loop, keyboard::PredictionFeedback::shared().recordAccepted(argv[2], std::nullopt),
                                        boost::asio::use_future);
  {
    // The stores run on the pool: the loop waits for their answers rather than run out of work.
    auto waiting = boost::asio::make_work_guard(loop);
    while (learned.wait_for(std::chrono::seconds(0)) != std::future_status::ready ||
           accepted.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      loop.run_one_for(std::chrono::milliseconds(10));
  }
  learned.get();
  accepted.get();
  if (!untilSignal) return 0;  // the exit writes what waits for its delayed save

  boost::asio::signal_set signals(loop, SIGINT, SIGTERM);
  signals.async_wait([](const boost::system::error_code& ec, int) {
    if (ec) return;
    keyboard::flushPredictionStores();
    // Ends without the exit's own flush, so only the signal's flush can have saved the learning.
    std::fflush(stdout);
    std::_Exit(0);
  });
  std::printf("learned\n");
  std::fflush(stdout);
  loop.restart();  // the wait above left the loop stopped when its guard went
  loop.run();
  return 1;
}
