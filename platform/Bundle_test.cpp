/*
 * Builds a small resources tree in a temporary home and checks which lookups of `Bundle::url` find
 * a file and which return nothing.
 */
#include "platform/Bundle.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

using orvale::platform::Bundle;
namespace fs = std::filesystem;

TEST(Bundle, FindsFilesByNameTypeAndSubfolder) {
  orvale::testing::TempHome home;
  const fs::path resources = home.path() / "resources";
  fs::create_directories(resources / "keyboard" / "wordfreq");
  std::ofstream(resources / "top.json") << "{}";
  std::ofstream(resources / "keyboard" / "wordfreq" / "en.tsv") << "a\t1\n";
  // This file really exists one level above the resources, so the lookups for it below fail
  // because of the path rules, not because it is missing.
  std::ofstream(home.path() / "outside.tsv") << "x";
  const Bundle bundle(resources);
  EXPECT_EQ(bundle.url("top", "json"), resources / "top.json");
  EXPECT_EQ(bundle.url("en", "tsv", "keyboard/wordfreq"), resources / "keyboard" / "wordfreq" / "en.tsv");
  EXPECT_EQ(bundle.url("nl", "tsv", "keyboard/wordfreq"), std::nullopt);
  // A file in a subfolder is not found from the top: there is no recursive search.
  EXPECT_EQ(bundle.url("en", "tsv"), std::nullopt);
  // Names and folders that would leave the resources find nothing.
  EXPECT_EQ(bundle.url("outside", "tsv", ".."), std::nullopt);
  EXPECT_EQ(bundle.url("../outside", "tsv"), std::nullopt);
  EXPECT_EQ(bundle.url("outside", "tsv", home.path().string()), std::nullopt);
}
