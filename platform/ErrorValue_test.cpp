/*
 * Checks both branches of localizedDescription(): a set description comes back alone, without
 * domain or code, and an empty one gives the generic sentence, minus sign kept.
 */
#include "platform/ErrorValue.h"

#include <gtest/gtest.h>

namespace orvale::platform {
namespace {

TEST(ErrorValue, DescribesItselfWithItsOwnTextOrItsDomainAndCode) {
  EXPECT_EQ((ErrorValue{"BiometricAuth", -1, "The password was wrong."}).localizedDescription(), "The password was wrong.");
  EXPECT_EQ((ErrorValue{"BiometricAuth", -1, ""}).localizedDescription(),
            "The operation couldn\u2019t be completed. (BiometricAuth error -1.)");
}

}  // namespace
}  // namespace orvale::platform
