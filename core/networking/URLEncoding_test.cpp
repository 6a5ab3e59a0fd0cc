/*
 * Pins the encoder's exact output: upper-case digits, one escape per UTF-8 byte, a space as %20,
 * and no "?" for an empty query.
 */
#include "core/networking/URLEncoding.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

TEST(URLEncoding, OnlyUnreservedCharactersPassUnchanged) {
  EXPECT_EQ(percentEncode("a b/c?d&e=f~_.-"), "a%20b%2Fc%3Fd%26e%3Df~_.-");
  EXPECT_EQ(percentEncode("../x#y"), "..%2Fx%23y");
  EXPECT_EQ(percentEncode("é"), "%C3%A9");
  EXPECT_EQ(queryString({}), "");
  EXPECT_EQ(queryString({{"model", "nova 2"}, {"keywords", "a&b=c"}}), "?model=nova%202&keywords=a%26b%3Dc");
}

}  // namespace
}  // namespace orvale
