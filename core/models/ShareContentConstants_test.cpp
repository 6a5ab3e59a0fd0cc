/*
 * Checks the shared names, the file names given to items, and the lookup of an item's file in real
 * temporary folders. The lookup is tried first on a missing folder, then on a plain one, and last
 * on one filled with near misses.
 */
#include "core/models/ShareContentConstants.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace orvale;
namespace share = orvale::ShareContentConstants;

// The values are spelled out because the share extension and the app must agree on them; changing
// a constant fails here.
TEST(ShareContentConstants, KeysAndFolder) {
  EXPECT_EQ(share::sharedContentDirectory, "shared_content");
  EXPECT_EQ(share::pendingShareKey, "pendingShareContentId");
  EXPECT_EQ(share::contentTypeKey, "shareContentType");
  EXPECT_EQ(share::originalFilenameKey, "shareOriginalFilename");
  EXPECT_EQ(share::timestampKey, "shareTimestamp");
  EXPECT_EQ(share::sourceURLKey, "shareSourceURL");
  EXPECT_EQ(share::textContentKey, "shareTextContent");
  EXPECT_EQ(share::maxInlineTextCharacters, 10000u);
}

TEST(ShareContentConstants, StoredFileNames) {
  const std::string id = "9B2F3C1E-5D4A-4E8B-9C7D-1A2B3C4D5E6F";
  EXPECT_EQ(share::storedFileName(id, SharedContentType::audio), id + ".m4a");
  EXPECT_EQ(share::storedFileName(id, SharedContentType::image), id + ".jpg");
  EXPECT_EQ(share::storedFileName(id, SharedContentType::pdf), id + ".pdf");
  EXPECT_EQ(share::storedFileName(id, SharedContentType::audio, "wav"), id + ".wav");
  EXPECT_EQ(share::storedFileName(id, SharedContentType::text), id + ".txt");
  // An extension the caller chose that is not 1 to 10 letters or digits gives the kind's own.
  EXPECT_EQ(share::storedFileName(id, SharedContentType::audio, "../x"), id + ".m4a");
  // Eleven letters, one over the limit of ten.
  EXPECT_EQ(share::storedFileName(id, SharedContentType::image, "abcdefghijk"), id + ".jpg");
}

TEST(ShareContentConstants, FindsTheItemFileByPrefixAndRefusesForeignIdentifiers) {
  orvale::testing::TempHome home;
  auto folder = home.path() / "shared_content";
  const std::string id = "9B2F3C1E-5D4A-4E8B-9C7D-1A2B3C4D5E6F";
  EXPECT_FALSE(share::findSharedFile(folder, id)) << "a missing folder finds nothing";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / (id + ".opus")) << "x";
  std::ofstream(folder / "other.m4a") << "y";
  EXPECT_EQ(share::findSharedFile(folder, id), folder / (id + ".opus"));
  // No ".txt" file exists at this point: textFilePath only builds the path, whereas findSharedFile
  // needs the file to be there.
  EXPECT_EQ(share::textFilePath(folder, id), folder / (id + ".txt"));

  // Only "<id>.<ext>" itself, a regular file: not a longer name, a link or a folder.
  orvale::testing::TempHome other;
  auto strict = other.path() / "shared_content";
  // Creates the folder itself as well as a directory whose name alone would pass.
  std::filesystem::create_directories(strict / (id + ".dir"));
  std::ofstream(strict / (id + "x.m4a")) << "x";
  // The hyphen makes the extension unusable.
  std::ofstream(strict / (id + ".a-b")) << "x";
  std::ofstream(other.path() / "target.m4a") << "x";
  // The target is a regular file, so a check that followed links would accept this entry.
  std::filesystem::create_symlink(other.path() / "target.m4a", strict / (id + ".m4a"));
  // Each of the four entries fails for a different reason: directory, extra character before the
  // dot, bad extension, link.
  EXPECT_FALSE(share::findSharedFile(strict, id));
  // One proper file among the near misses must be found wherever the listing places it, since
  // rejected entries are skipped and do not end the search.
  std::ofstream(strict / (id + ".wav")) << "x";
  EXPECT_EQ(share::findSharedFile(strict, id), strict / (id + ".wav"));

  // The last one starts with a valid identifier but is 39 characters long, so checking only its
  // beginning would let it through.
  for (const char* bad : {"", "../../etc/passwd", "other", "9B2F3C1E/../../x", "9B2F3C1E-5D4A-4E8B-9C7D-1A2B3C4D5E6F/.."}) {
    EXPECT_FALSE(share::findSharedFile(folder, bad)) << bad;
    EXPECT_FALSE(share::textFilePath(folder, bad)) << bad;
  }
}
