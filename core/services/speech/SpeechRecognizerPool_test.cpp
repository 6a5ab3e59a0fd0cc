#include "core/services/speech/SpeechRecognizerPool.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orvale
