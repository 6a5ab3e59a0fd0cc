#include "core/services/speech/SpeechRecognizerPool.h"
#include "tests/support/SpokenAudio.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvale {
namespace {

TEST(SpeechRecognizerPool, LendsEachRecogniserToOneHolderAndKeepsOneIdle) {
  SpeechRecognizerPool pool;
  auto model = *platform::SpeechRecognizerModel::forLocale("en-US");
  platform::SpeechRecognizer* first = nullptr;
  {
    auto a = pool.acquire(model);
    auto b = pool.acquire(model);  // both out at once: two recognisers
    EXPECT_NE(&*a, &*b);
    EXPECT_EQ(pool.loadCount(), 2);
    first = &*a;
    a.markHeardLiveAudio();
    b = {};  // given back first: it is the one kept
    EXPECT_FALSE(b);
  }  // `a` comes back too, but one idle recogniser is enough: it is freed
  auto c = pool.acquire(model);
  EXPECT_EQ(pool.loadCount(), 2);
  EXPECT_NE(&*c, first);
  EXPECT_FALSE(c.hasHeardLiveAudio());
  c.markHeardLiveAudio();
  platform::SpeechRecognizer* kept = &*c;
  c = {};
  auto d = pool.acquire(model);
  EXPECT_EQ(&*d, kept);  // the same recogniser, with what it has heard
  EXPECT_TRUE(d.hasHeardLiveAudio());
  EXPECT_EQ(pool.loadCount(), 2);

  auto missing = *platform::SpeechRecognizerModel::forLocale("en-US", std::filesystem::path("/nonexistent"));
  EXPECT_THROW(pool.acquire(missing), platform::SpeechRecognizerError);
  EXPECT_EQ(pool.loadCount(), 2);
}

// A recogniser nobody has used for the pool's idle time is freed (it holds most of a dictating
// process's memory); the next holder gets a newly loaded one that recognises as well, and a
// recogniser in use is never taken.
TEST(SpeechRecognizerPool, FreesARecogniserLeftIdleAndLoadsAWorkingOneForTheNextHolder) {
  using namespace std::chrono_literals;
  SpeechRecognizerPool pool(100ms);
  auto model = *platform::SpeechRecognizerModel::forLocale("en-US");
  testing::TempHome home;
  const auto audio = testing::speakToPCM16k("one two three", home.path(), 150, "en-us+f2");
  auto idleAfter = [&](std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pool.idleCount() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return pool.idleCount();
  };

  auto held = pool.acquire(model);
  const std::string heard = held->recognize(audio);
  EXPECT_NE(heard.find("two"), std::string::npos) << heard;
  {
    auto other = pool.acquire(model);  // a second one, given back while `held` stays out
  }
  EXPECT_EQ(idleAfter(30s), 0);
  EXPECT_EQ(held->recognize(audio), heard);  // out all the while: untouched
  held = {};
  EXPECT_EQ(idleAfter(30s), 0);

  auto next = pool.acquire(model);
  EXPECT_EQ(pool.loadCount(), 3);
  EXPECT_FALSE(next.hasHeardLiveAudio());  // a new recogniser has heard nothing live
  EXPECT_EQ(next->recognize(audio), heard);
}

}  // namespace
}  // namespace orvale
