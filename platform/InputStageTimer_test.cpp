// The stage timers: nothing recorded without a recorder, and a scope inside another taken out
// of the outer one's time, so the stages add up to the time inside them.
#include "platform/InputStageTimer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace orvale::platform;

namespace {

std::int64_t inputStageNanosSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t).count();
}

TEST(InputStageTimer, NestedStagesCountOnceAndOnlyWithARecorder) {
  { InputStageScope idle(InputStage::render); }  // no recorder: nothing to write to, no fault

  InputStageRecorder recorder;
  InputStageRecorder::install(&recorder);
  std::int64_t outerWall = 0, innerWall = 0;
  {
    const auto outerStart = std::chrono::steady_clock::now();
    {
      InputStageScope outer(InputStage::typingRules);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const auto innerStart = std::chrono::steady_clock::now();
      {
        InputStageScope inner(InputStage::spellCheck);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      innerWall = inputStageNanosSince(innerStart);
    }
    outerWall = inputStageNanosSince(outerStart);
  }
  InputStageRecorder::install(nullptr);
  { InputStageScope after(InputStage::render); }

  const auto at = [&](InputStage s) { return recorder.nanos[static_cast<std::size_t>(s)]; };
  EXPECT_GE(at(InputStage::spellCheck), 5'000'000);
  EXPECT_LE(at(InputStage::spellCheck), innerWall);
  EXPECT_GE(at(InputStage::typingRules), 2'000'000);
  EXPECT_LE(at(InputStage::typingRules) + at(InputStage::spellCheck), outerWall)
      << "the inner stage's time is not the outer one's too";
  EXPECT_EQ(at(InputStage::render), 0);
  EXPECT_EQ(recorder.total(), at(InputStage::typingRules) + at(InputStage::spellCheck));
}

}  // namespace
