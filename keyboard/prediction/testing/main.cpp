// A keyboard process for the prediction stores' tests: it learns one text through the shared
// n-gram predictor and accepts one word through the shared feedback store, then ends at once,
// well inside their 2 s save delay.
//   keyboard_learning_child <text> <accepted word>
// The container is the environment's (ORVALE_HOME).

#include "keyboard/prediction/NGramPredictor.h"
#include "keyboard/prediction/PredictionFeedback.h"
#include "platform/MainLoop.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <text> <accepted word>\n", argv[0]);
    return 2;
  }
  using namespace orvale;
  auto& loop = platform::MainLoop::context();
  auto learned = boost::asio::co_spawn(loop, keyboard::NGramPredictor::shared().learn(argv[1], "en"), boost::asio::use_future);
  auto accepted = boost::asio::co_spawn(loop, keyboard::PredictionFeedback::shared().recordAccepted(argv[2], std::nullopt),
                                        boost::asio::use_future);
  while (learned.wait_for(std::chrono::seconds(0)) != std::future_status::ready ||
         accepted.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    loop.run_one();
  learned.get();
  accepted.get();
  return 0;  // the exit writes what waits for its delayed save
}
