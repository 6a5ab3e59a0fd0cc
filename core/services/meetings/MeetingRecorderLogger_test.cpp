/*
 * Checks the default logger by replacing the system log's sink with one that collects messages,
 * first with debug logging unset and then with it switched on.
 */
#include "core/services/meetings/MeetingRecorderLogger.h"

#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

TEST(DefaultMeetingRecorderLogger, WritesUnderItsOwnCategoryAndDropsDebugUnlessAsked) {
  std::vector<platform::SystemLogMessage> written;
  // The sink is shared by the process, so the earlier one is kept and put back at the end.
  auto previous = platform::SystemLog::setSink([&](const platform::SystemLogMessage& m) { written.push_back(m); });
  {
    // Unset explicitly, so a value in the developer's own environment cannot change the count.
    testing::ScopedEnvironment env({{"ORVALE_LOG_DEBUG", std::nullopt}});
    DefaultMeetingRecorderLogger logger;
    for (auto level : {MeetingLogLevel::debug, MeetingLogLevel::info, MeetingLogLevel::defaultLevel, MeetingLogLevel::error,
                       MeetingLogLevel::fault})
      logger.log("message", "Other", level);
    ASSERT_EQ(written.size(), 4u);  // the debug one is dropped
    for (const auto& m : written) {
      EXPECT_EQ(m.subsystem, "com.orvale.core");
      EXPECT_EQ(m.category, "MeetingRecorder");
    }
    // First and last of the four kept messages, showing that order and level survive.
    EXPECT_EQ(written[0].level, MeetingLogLevel::info);
    EXPECT_EQ(written[3].level, MeetingLogLevel::fault);
  }
  {
    testing::ScopedEnvironment env({{"ORVALE_LOG_DEBUG", std::string("1")}});
    DefaultMeetingRecorderLogger().log("progress", "MeetingRecorder", MeetingLogLevel::debug);
    // Four from the first block plus this one.
    ASSERT_EQ(written.size(), 5u);
    EXPECT_EQ(written.back().message, "progress");
  }
  platform::SystemLog::setSink(std::move(previous));
}

}  // namespace
}  // namespace orvale
