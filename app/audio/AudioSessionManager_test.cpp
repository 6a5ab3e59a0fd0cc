/*
 * Checks the session manager against a synthetic input that counts backend calls and can be told
 * to fail any named one. Each test builds the manager on a loop, calls it or posts an interruption
 * there, and compares three things: the backend call counts, the active flag and what the handler
 * or log received. Tables cover the interruption and permission cases, with a fresh fixture per
 * row so that counts and flags do not carry over. The last test uses a session made from an
 * environment variable instead.
 */
#include "app/audio/AudioSessionManager.h"

#include "app/audio/AudioTestSupport.h"
#include "core/models/TranscriptionError.h"
#include "tests/support/SyntheticAudioInput.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvale {
namespace {

using platform::InterruptionNotice;
using platform::RecordPermission;
using testing::SyntheticAudioInput;
using testing::TestLoop;

// The loop is declared first, so it outlives the input that holds its executor. The manager is
// created and destroyed on the loop, where its notices are handled.
struct SessionFixture {
  TestLoop loop;
  std::shared_ptr<SyntheticAudioInput> input = std::make_shared<SyntheticAudioInput>(loop.executor());
  testing::LogLines logs;
  std::unique_ptr<AudioSessionManager> manager;
  std::vector<bool> handlerCalls;
  SessionFixture() {
    loop.run([this] {
      manager = std::make_unique<AudioSessionManager>(input, logs.sink());
      manager->setInterruptionHandler([this](bool began) { handlerCalls.push_back(began); });
    });
  }
  ~SessionFixture() {
    // Resetting here, before the members go, ends the manager while the list its handler writes to
    // still exists.
    loop.run([this] { manager.reset(); });
  }
  // Lets the posted notices run.
  void settle() {
    loop.run([] {});
    // A second pass gives work queued during the first one its turn.
    loop.run([] {});
  }
};

TEST(AudioSessionManager, ActivationIsTrackedAndOnlyItsOwnIsUndone) {
  SessionFixture f;
  f.loop.run([&] {
    f.manager->deactivate();  // inactive: no backend call
    EXPECT_EQ(f.input->calls("deactivate"), 0);
    f.manager->activate();
    // The flag is already true, so this call returns before reaching the backend and the count
    // stays at 1.
    f.manager->activate();
    EXPECT_EQ(f.input->calls("activate"), 1);
    EXPECT_TRUE(f.manager->isSessionActive());
    f.manager->deactivate();
    EXPECT_EQ(f.input->calls("deactivate"), 1);
    EXPECT_FALSE(f.manager->isSessionActive());
  });
}

TEST(AudioSessionManager, InterruptionsFollowTheTable) {
  struct Case {
    const char* name;
    bool activeBefore;
    // nullopt stands for a notice that lacks the field; numbers are raw so that an unknown type
    // such as 7 can be sent.
    std::optional<unsigned> type, options;
    bool failReactivation;
    int activations;  // backend activations made by the notice
    bool activeAfter;
    std::vector<bool> handler;
  };
  // Type 1 is a beginning, type 0 an ending, and option bit 1 allows resumption. In the row that
  // resumes while active, activate() returns early, hence 0 activations, but the handler still
  // hears false. In the failing row the attempt counts as 1 although the flag stays false.
  const std::vector<Case> cases = {
      {"began", true, 1u, std::nullopt, false, 0, false, {true}},
      {"no type", true, std::nullopt, std::nullopt, false, 0, true, {}},
      {"unknown type", true, 7u, std::nullopt, false, 0, true, {}},
      {"ended without resume", false, 0u, 0u, false, 0, false, {}},
      {"ended without options", false, 0u, std::nullopt, false, 0, false, {}},
      {"ended with resume", false, 0u, 1u, false, 1, true, {false}},
      {"ended with resume while active", true, 0u, 1u, false, 0, true, {false}},
      {"ended with resume, reactivation fails", false, 0u, 1u, true, 1, false, {false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f;
    f.loop.run([&] {
      if (c.activeBefore) f.manager->activate();
    });
    // The failure is set after the preparing activation, so it can only hit the one the notice
    // causes.
    if (c.failReactivation) f.input->failures["activate"] = "busy";
    // Rows that begin active have already made one backend call, so the check compares the
    // difference.
    int before = f.input->calls("activate");
    f.input->postInterrupt(c.type, c.options);
    f.settle();
    f.loop.run([&] {
      EXPECT_EQ(f.input->calls("activate") - before, c.activations);
      EXPECT_EQ(f.manager->isSessionActive(), c.activeAfter);
      EXPECT_EQ(f.handlerCalls, c.handler);
    });
  }
}

TEST(AudioSessionManager, BeganInterruptionMakesTheNextActivateCallTheBackend) {
  SessionFixture f;
  f.loop.run([&] { f.manager->activate(); });
  f.input->postInterrupt(InterruptionNotice::began);
  f.settle();
  f.loop.run([&] {
    // If the interruption had left the flag set, this call would return early and the count would
    // stay at 1.
    f.manager->activate();
    EXPECT_EQ(f.input->calls("activate"), 2);
  });
}

TEST(AudioSessionManager, PermissionPromptsOnlyWhenUndetermined) {
  struct Case {
    RecordPermission permission;
    bool answer;
    bool granted;
    int prompts;
    // The error expected from checkRecordPermission() after the request, or nullopt when it should
    // pass.
    std::optional<TranscriptionError::Kind> checkAfter;
  };
  // In the last two rows the prepared answer contradicts the permission: since no prompt is made,
  // the answer must have no effect.
  const std::vector<Case> cases = {
      {RecordPermission::undetermined, true, true, 1, std::nullopt},
      {RecordPermission::undetermined, false, false, 1, TranscriptionError::Kind::microphonePermissionDenied},
      {RecordPermission::denied, true, false, 0, TranscriptionError::Kind::microphonePermissionDenied},
      {RecordPermission::granted, false, true, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SessionFixture f;
    f.input->permission = c.permission;
    f.input->promptAnswer = c.answer;
    // Before the prompt the check reports a kind of its own, distinct from a refusal.
    if (c.permission == RecordPermission::undetermined) {
      try {
        f.loop.run([&] { f.manager->checkRecordPermission(); });
        ADD_FAILURE() << "undetermined must throw";
      } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.kind(), TranscriptionError::Kind::microphonePermissionNotDetermined);
      }
    }
    bool granted = f.loop.start(f.manager->requestRecordPermission()).get();
    EXPECT_EQ(granted, c.granted);
    EXPECT_EQ(f.input->calls("requestRecordPermission"), c.prompts);
    try {
      f.loop.run([&] { f.manager->checkRecordPermission(); });
      // Reached only when the check did not throw, so the row must not expect an error.
      EXPECT_FALSE(c.checkAfter);
    } catch (const TranscriptionError& e) {
      ASSERT_TRUE(c.checkAfter);
      EXPECT_EQ(e.kind(), *c.checkAfter);
    }
  }
}

TEST(AudioSessionManager, FailuresCarryTheirTexts) {
  SessionFixture f;
  f.loop.run([&] {
    f.manager->preWarm();  // works: nothing logged, nothing activated
    EXPECT_TRUE(f.logs.messages().empty());
    EXPECT_FALSE(f.manager->isSessionActive());
    EXPECT_EQ(f.input->calls("activate"), 0);
    EXPECT_EQ(f.input->lastCategoryOptions(), 12u);

    f.input->failures["setPreferredSampleRate"] = "rate refused";
    // The rate is set after the category and before the buffer duration, so a refused rate must
    // leave this count unchanged.
    const int bufferCalls = f.input->calls("setPreferredIOBufferDuration");
    try {
      f.manager->configureAudioSession();
      ADD_FAILURE();
    } catch (const TranscriptionError& e) {
      EXPECT_EQ(e.kind(), TranscriptionError::Kind::audioSessionConfigurationFailed);
      EXPECT_EQ(e.text(), "rate refused");
    }
    EXPECT_EQ(f.input->calls("setPreferredIOBufferDuration"), bufferCalls);  // stops at the first failure
    // The same failure as above, but swallowed. The single log line comes from here, because
    // configureAudioSession() throws without logging.
    f.manager->preWarm();
    const auto logged = f.logs.all();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].category, "Audio");
    EXPECT_EQ(logged[0].level, LogEntry::LogLevel::warning);
    EXPECT_EQ(logged[0].message.rfind("Pre-warm failed: ", 0), 0u);

    f.input->failures["activate"] = "device busy";
    try {
      f.manager->activate();
      ADD_FAILURE();
    } catch (const TranscriptionError& e) {
      EXPECT_EQ(e.text(), "Failed to activate: device busy");
    }
    EXPECT_FALSE(f.manager->isSessionActive());
    // Activation has to succeed once, or deactivate() would return early and never meet its
    // prepared failure.
    f.input->failures.erase("activate");
    f.manager->activate();
    f.input->failures["deactivate"] = "still in use";
    f.manager->deactivate();
    // The backend still holds the session, so the flag stays true and another deactivate() can
    // retry.
    EXPECT_TRUE(f.manager->isSessionActive());
    EXPECT_TRUE(f.logs.hasPrefix("Failed to deactivate session: "));
  });
}

TEST(AudioSessionManager, TheFileInputVariableIsCheckedAtConfiguration) {
  struct Case {
    const char* value;
    const char* named;
  };
  // The first value is not an accepted form, so the error names the variable; the second is well
  // formed but its file is missing, so the error names the path.
  const std::vector<Case> cases = {{"mic", "ORVALE_AUDIO_INPUT"}, {"file:/nonexistent/speech.wav", "/nonexistent/speech.wav"}};
  for (const auto& c : cases) {
    TestLoop loop;
    ::setenv("ORVALE_AUDIO_INPUT", c.value, 1);
    // Creating the session does not report a bad value. The variable is unset right afterwards, so
    // the error raised at configuration comes from what was read here.
    auto session = platform::AudioSession::fromEnvironment(loop.executor());
    ::unsetenv("ORVALE_AUDIO_INPUT");
    testing::LogLines logs;
    auto manager = loop.run([&] { return std::make_unique<AudioSessionManager>(session, logs.sink()); });
    try {
      loop.run([&] { manager->configureAudioSession(); });
      ADD_FAILURE() << c.value;
    } catch (const TranscriptionError& e) {
      EXPECT_EQ(e.kind(), TranscriptionError::Kind::audioSessionConfigurationFailed);
      EXPECT_NE(e.text().find(c.named), std::string::npos) << e.text();
    }
    loop.run([&] { manager.reset(); });
  }
}

}  // namespace
}  // namespace orvale
