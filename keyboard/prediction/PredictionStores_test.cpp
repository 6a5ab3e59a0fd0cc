/*
 * Runs a child program in a temporary home, waits for it to end, then opens the same app-group
 * suite here and reads back what it left behind. Only stored data crosses between the two
 * processes, so counts found here must have been written before the child exited.
 */
#include "keyboard/prediction/PredictionStores.h"

#include "core/Constants.h"
#include "keyboard/prediction/AppGroupDefaults.h"
#include "keyboard/prediction/PersistedNGramData.h"
#include "platform/Bundle.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace orvale::keyboard {
namespace {

// Runs the child keyboard with its container in `home` and gives its exit status.
int runKeyboard(const std::filesystem::path& home, const std::vector<std::string>& args) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with("ORVALE_HOME=")) env.emplace_back(*e);
  env.push_back("ORVALE_HOME=" + home.string());
  // These pointers lead into the strings of env, so env has to be complete first: a later
  // push_back could move the strings and leave them dangling.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvStrings{(platform::Bundle::programFolder() / "keyboard_learning_child").string()};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal gives -1, like a failed spawn, so neither can pass for exit status 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PredictionStores, AKeyboardEndingInsideTheSaveDelayKeepsWhatItLearned) {
  orvale::testing::TempHome home;
  ASSERT_EQ(runKeyboard(home.path(), {"last words typed", "tapped"}), 0);
  AppGroupDefaults defaults(home.paths());
  auto* suite = defaults.open();
  ASSERT_NE(suite, nullptr);
  auto ngrams = suite->dataForKey(std::string(Constants::Keys::learnedNGrams));
  ASSERT_TRUE(ngrams);
  // The pair comes from the first argument, whose last two words are "words typed".
  EXPECT_EQ(PersistedNGramData::decode(*ngrams).bigramsByLanguage.at("en").at("words").at("typed"), 1);
  auto feedback = suite->dataForKey(std::string(Constants::Keys::predictionFeedback));
  ASSERT_TRUE(feedback);
  auto j = platform::json::Json::parse(feedback->begin(), feedback->end());
  EXPECT_EQ(j["accepted"]["tapped"]["count"], 1);
}

}  // namespace
}  // namespace orvale::keyboard
