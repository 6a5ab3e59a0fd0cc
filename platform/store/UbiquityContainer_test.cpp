/*
 * Checks UbiquityContainer against temporary cloud folders: where a container lies, when there is
 * none, and which download requests are kept. The environment variable is set for a scope where
 * fromEnvironment is under test; elsewhere the folder is passed to the constructor.
 */
#include "platform/store/UbiquityContainer.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace orvale::platform;
using orvale::testing::ScopedEnvironment;
using orvale::testing::TempHome;
namespace fs = std::filesystem;

TEST(UbiquityContainer, TheContainerIsAFolderOfTheCloudFolderAndFilesThereAreItsFiles) {
  TempHome cloud;
  ScopedEnvironment env({{"ORVALE_CLOUD_FOLDER", cloud.path().string()}});
  const auto containers = UbiquityContainer::fromEnvironment();
  const auto url = containers.url();
  ASSERT_TRUE(url);
  // Compared as text so that the trailing slash counts.
  EXPECT_EQ(url->string(), (cloud.path() / "Drive" / "iCloud.marrowfield.Orvale").string() + "/");
  EXPECT_EQ(containers.url("iCloud.marrowfield.Orvale"), url);
  EXPECT_TRUE(containers.identityToken());
  // A separate object on the same folder must give the same token, so the token depends on the
  // folder and not on the object.
  EXPECT_EQ(containers.identityToken(), UbiquityContainer(cloud.path()).identityToken());
  EXPECT_NE(containers.identityToken(), UbiquityContainer(cloud.path() / "other").identityToken());

  // What another device's sync put there is read through the container.
  const fs::path vaults = *url / "Documents" / "Obsidian";
  fs::create_directories(vaults / "Work");
  std::ofstream(vaults / "Work" / "Note.md") << "# Note\n";
  EXPECT_TRUE(fs::exists(cloud.path() / "Drive/iCloud.marrowfield.Orvale/Documents/Obsidian/Work/Note.md"));

  // Only one folder name makes a container.
  for (const char* identifier : {"", ".", "..", "../elsewhere", "a/b"}) EXPECT_FALSE(containers.url(identifier)) << identifier;
}

TEST(UbiquityContainer, WithoutTheCloudFolderThereIsNoContainerAndNoAccount) {
  // Unset and empty must behave alike, so both go through the same checks.
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnvironment env({{"ORVALE_CLOUD_FOLDER", value}});
    auto containers = UbiquityContainer::fromEnvironment();
    EXPECT_FALSE(containers.url());
    EXPECT_FALSE(containers.identityToken());
    const auto error = containers.startDownloading("/tmp/Documents");
    ASSERT_TRUE(error);
    EXPECT_NE(error->description.find("ORVALE_CLOUD_FOLDER"), std::string::npos);
    // A refused request leaves no record.
    EXPECT_TRUE(containers.downloadRequests().empty());
  }
}

TEST(UbiquityContainer, DownloadRequestsInsideTheContainersAreRecorded) {
  TempHome cloud;
  UbiquityContainer containers(cloud.path());
  const fs::path vaults = *containers.url() / "Documents" / "Obsidian";
  EXPECT_EQ(containers.startDownloading(vaults), std::nullopt);
  // Accepted, and recorded in normal form: Work/../Home becomes Home in the list below.
  EXPECT_EQ(containers.startDownloading(vaults / "Work" / ".." / "Home"), std::nullopt);
  // Begins with the Drive folder as text but steps out of it, so a plain prefix comparison would
  // wrongly accept it.
  EXPECT_TRUE(containers.startDownloading(cloud.path() / "Drive" / ".." / "secret"));
  EXPECT_TRUE(containers.startDownloading("/etc/passwd"));
  // Exactly the two accepted requests, in the order they were made.
  EXPECT_EQ(containers.downloadRequests(),
            (std::vector<fs::path>{vaults.lexically_normal(), (vaults / "Home").lexically_normal()}));
}
