// The executable: `orvale-widget` started on a temporary home as a user starts it.
#include "platform/Bundle.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"
#include "tests/support/UIClient.h"
#include "widget/WidgetLiterals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>

using orvale::testing::ChildProcess;
namespace fs = std::filesystem;

namespace {
std::unique_ptr<ChildProcess> startWidgetProcess(const fs::path& home) {
  return std::make_unique<ChildProcess>(orvale::platform::Bundle::programFolder() / "orvale-widget", std::vector<std::string>{},
                                        std::map<std::string, std::optional<std::string>>{
                                            {"ORVALE_HOME", home.string()}, {"PATH", (home / "bin").string()}});
}
}  // namespace

// The app group's container or its notifications folder replaced by a link (or a file) stops
// start-up with one line that names it and says what to do, exit status 1; a home reached
// through a link starts and serves its page.
TEST(WidgetProcess, AFolderReplacedByALinkStopsStartUpWithOneLineSayingWhatToDo) {
  const fs::path group(orvale::widget::literals::appGroupIdentifier);
  struct Case {
    fs::path relative;
    bool file;
  };
  for (const Case& c : {Case{group / "notifications", false}, Case{group / "notifications", true}, Case{group, false}}) {
    SCOPED_TRACE(c.relative.string());
    orvale::testing::TempHome home;
    fs::create_directories(home.path() / "outside");
    const auto planted = home.path() / c.relative;
    fs::create_directories(planted.parent_path());
    if (c.file)
      std::ofstream(planted) << "x";
    else
      fs::create_directory_symlink(home.path() / "outside", planted);
    auto widget = startWidgetProcess(home.path());
    EXPECT_EQ(widget->wait(), 1) << widget->err;
    EXPECT_EQ(widget->err.rfind("orvale-widget: " + planted.string() + (c.file ? " is a file" : " is a symbolic link"), 0),
              0u)
        << widget->err;
    EXPECT_NE(widget->err.find("move it away"), std::string::npos) << widget->err;
    EXPECT_EQ(widget->err.find('\n'), widget->err.size() - 1) << "one line: " << widget->err;
    EXPECT_TRUE(fs::is_empty(home.path() / "outside"));
  }

  orvale::testing::TempHome home;
  fs::create_directories(home.path() / "real");
  fs::create_directory_symlink(home.path() / "real", home.path() / "linked");
  auto widget = startWidgetProcess(home.path() / "linked");
  const std::string line = widget->firstLine();
  const auto at = line.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << line << widget->err;
  EXPECT_TRUE(orvale::testing::UIClient::connect(line.substr(at)));  // its page is served
  EXPECT_TRUE(fs::is_directory(home.path() / "real" / group / "notifications"));
  widget->signal(SIGTERM);
  EXPECT_EQ(widget->wait(), 0) << widget->err;
}
