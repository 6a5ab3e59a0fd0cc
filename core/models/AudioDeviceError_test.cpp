/*
 * Pins the exact text of each failure, through both what() and errorDescription().
 */
#include "core/models/AudioDeviceError.h"

#include <gtest/gtest.h>

using orvale::AudioDeviceError;

TEST(AudioDeviceError, DescribesEachFailure) {
  // With no detail the prefix remains, including its colon and trailing space; the other kinds
  // have fixed sentences and take no message.
  EXPECT_STREQ(AudioDeviceError::deviceSelectionFailed("").what(), "Failed to select audio device: ");
  EXPECT_EQ(AudioDeviceError::deviceSelectionFailed("busy").errorDescription(), "Failed to select audio device: busy");
  EXPECT_EQ(AudioDeviceError::deviceNotFound().errorDescription(), "Audio input device not found");
  EXPECT_EQ(AudioDeviceError::permissionDenied().errorDescription(), "Microphone permission denied");
  EXPECT_EQ(AudioDeviceError::noInputDevices().errorDescription(), "No audio input devices available");
  EXPECT_EQ(AudioDeviceError::deviceNotFound().kind(), AudioDeviceError::Kind::deviceNotFound);
}
