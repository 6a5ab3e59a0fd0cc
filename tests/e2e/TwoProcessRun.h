#pragma once
// The app and the keyboard as a user runs them: a real `orvale` and a real `orvale-keyboard`
// on one home (ORVALE_HOME and XDG_CONFIG_HOME shared), the app's microphone a WAV file, its
// cloud services local fake peers named in its environment, and the keyboard's page driven
// through the page protocol. A stand-in `xdg-open` first on the app's PATH writes down every
// URL it is asked to open and fails, so returning to the host app launches nothing.
//
// Every step is bounded and says what did not arrive; both processes are ended and reaped when
// the run goes, also after a failed assertion.

#include "core/models/TranscriptionRecord.h"
#include "tests/e2e/HomeSetup.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OrvaleProcess.h"
#include "tests/support/TempHome.h"
#include "tests/support/UIClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale::platform {
class UserDefaults;
}

namespace orvale::testing::e2e {

// A program of this build (`folder` is its folder in the build tree): beside the test, else in
// the build folder ORVALE_BUILD_DIR names.
std::filesystem::path buildProgram(const std::filesystem::path& folder, const std::string& name);

// Whether the page has the node `id` and its text holds `text`.
bool shows(const UIClient& c, const std::string& id, const std::string& text);

class TwoProcessRun {
public:
  // The silence before the words: it covers the hops from the session's engine start (when the
  // file starts playing) to the dictation's start.
  static constexpr double kLeadInSeconds = 4;

  TwoProcessRun();
  ~TwoProcessRun();
  TwoProcessRun(const TwoProcessRun&) = delete;
  TwoProcessRun& operator=(const TwoProcessRun&) = delete;

  TempHome home = TempHome::forSockets();
  const std::filesystem::path& path() const { return home.path(); }

  // Speech made by espeak-ng, with the lead-in, as the microphone; its spoken seconds. Said
  // while the app runs, it plays from its start at once (the next dictation hears it).
  double speak(const std::string& words);

  // Starts `orvale` (the microphone file, `environment` added) and waits for its address.
  ::testing::AssertionResult startApp(std::vector<std::string> environment = {});
  // Starts `orvale-keyboard` (`arguments` and `environment` added), connects to its page and
  // turns Full Access on.
  ::testing::AssertionResult startKeyboard(std::vector<std::string> arguments = {},
                                           std::map<std::string, std::optional<std::string>> environment = {});
  // Link → WhatsApp → Start: the app starts the session and returns to "whatsapp://" (which
  // the stand-in refuses); the keyboard then shows the running session.
  ::testing::AssertionResult linkToWhatsApp();
  // The user types `text` into the host field (cursor at its end) and the keyboard sees it.
  ::testing::AssertionResult typeIntoField(const std::string& text);
  // A half-second press on the main button: edit mode on.
  ::testing::AssertionResult turnEditModeOn();
  // The main button twice: the app records (status `recording` or `streaming`), then stops
  // once the words have played (`during` runs while it records; false from it fails the step).
  // `press` stands in for the main button (a shortcut in another app); false from it fails.
  ::testing::AssertionResult dictate(const std::function<::testing::AssertionResult()>& during = {},
                                     const std::function<bool()>& press = {});
  // Waits until the host field holds `expected`.
  ::testing::AssertionResult fieldBecomes(const std::string& expected, std::chrono::milliseconds limit);
  // Waits until `wanted` holds for the host field's text (`what` names it in the failure).
  ::testing::AssertionResult fieldHolds(const std::function<bool(const std::string&)>& wanted, const std::string& what,
                                        std::chrono::milliseconds limit);
  // Ends the keyboard, then the app (SIGTERM), and expects both to exit with 0.
  ::testing::AssertionResult stop();

  // ---- what the processes left ----
  std::string field() const;
  std::optional<std::string> appGroupString(std::string_view key) const;
  double appGroupDouble(std::string_view key) const;
  std::optional<std::string> pasteboard() const;
  std::vector<std::string> returnedTo() const;  // what the stand-in xdg-open was asked to open
  // The app's history, read from its record store (after stop()).
  std::vector<TranscriptionRecord> history() const;
  // The processes' own output so far, for failure messages.
  std::string output();
  // The whole shared log both processes write, as it stands now: the keyboard writes its
  // lines a moment after it makes them, so a test that looks for one waits for it.
  std::string sharedLog();

  // Polls `done` every 20 ms (reading the children's output meanwhile) until `limit`.
  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);

  std::unique_ptr<OrvaleProcess> app;
  std::unique_ptr<ChildProcess> keyboard;
  std::unique_ptr<UIClient> page;

private:
  platform::UserDefaults& suite() const;
  // One handle on the app group's suite for the whole run, as each process keeps its own.
  mutable std::unique_ptr<platform::UserDefaults> suite_;
  std::filesystem::path microphone_;
  double speechSeconds_ = 0;
  std::chrono::steady_clock::time_point sessionSeen_;
  std::chrono::steady_clock::time_point spokenAt_;  // a file put in place while the app ran
};

}  // namespace orvale::testing::e2e
