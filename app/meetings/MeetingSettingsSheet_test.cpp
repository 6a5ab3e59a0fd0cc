/*
 * Renders the settings sheet in a test host and checks both directions: what it shows for given
 * settings, and what its controls write back. A test fills the rig's settings and contexts, calls
 * show, then works the controls by id and reads the rig's settings again. The binding links the
 * two, so a write from the sheet is visible there at once.
 */
#include "app/meetings/MeetingSettingsSheet.h"

#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

struct SettingsSheetRig {
  std::shared_ptr<MeetingSettings> settings = std::make_shared<MeetingSettings>(MeetingSettings::defaultSettings());
  std::vector<ConversationContext> contexts;
  std::optional<TestHost> host;
  void show() {
    // The binding's functions share ownership of the settings through this copy instead of
    // capturing the rig, and both work on the object that the test reads.
    auto box = settings;
    Binding<MeetingSettings> binding([box] { return *box; }, [box](MeetingSettings s) { *box = std::move(s); });
    // Replaces any earlier host, so a test that changes the contexts calls show again to get a
    // sheet built with them.
    host.emplace(MeetingSettingsSheet{binding, contexts});
  }
};

ConversationContext meetingContext(std::string name, DomainJargon domain, std::vector<std::string> jargon) {
  auto c = ConversationContext::empty();
  c.name = std::move(name);
  c.icon = "💼";
  c.domainJargon = domain;
  c.customJargon = std::move(jargon);
  return c;
}

TEST(MeetingSettingsSheet, TheContextPickerAppliesAContextAndShowsItsDomainAndVocabulary) {
  SettingsSheetRig rig;
  rig.show();
  EXPECT_EQ(rig.host->findAll(byKind(NodeKind::PickerOption)).size(), 1u);  // "None" only
  EXPECT_FALSE(rig.host->exists(byId("meetingSettings.vocabulary")));

  const auto legal = meetingContext("Counsel", DomainJargon::legal, {"tort"});
  const auto plain = meetingContext("Plain", DomainJargon::none, {"alpha"});
  rig.contexts = {legal, plain};
  rig.settings->contextId = plain.id;  // the stored context is the one shown
  rig.show();
  EXPECT_TRUE(rig.host->exists(byText("💼 Counsel • " + std::string(displayName(DomainJargon::legal)))));
  EXPECT_TRUE(rig.host->exists(byText("💼 Plain")));
  EXPECT_EQ(rig.host->get(byId("meetingSettings.context")).string("selection"), plain.id.uuidString());
  // "Plain" is selected but has no domain, so a selected context alone does not bring up the
  // domain row.
  EXPECT_FALSE(rig.host->exists(byId("meetingSettings.domain")));

  ASSERT_TRUE(rig.host->select(byId("meetingSettings.context"), legal.id.uuidString()));
  EXPECT_EQ(rig.settings->contextId, legal.id);
  EXPECT_EQ(rig.settings->wordBoost, legal.transcriptionVocabulary());
  EXPECT_TRUE(rig.host->exists(byId("meetingSettings.domain")));
  EXPECT_TRUE(rig.host->exists(byText(std::string(description(DomainJargon::legal)))));
  // The count comes from the context's vocabulary and not from the single "tort", as the legal
  // domain may add terms of its own.
  EXPECT_EQ(rig.host->textOf(rig.host->get(byId("meetingSettings.vocabulary"))),
            "Vocabulary boost: " + std::to_string(legal.transcriptionVocabulary().size()) + " terms");

  // Going back to no context clears the id, the boost words and the language together, and the
  // vocabulary row disappears with the words.
  ASSERT_TRUE(rig.host->select(byId("meetingSettings.context"), ""));
  EXPECT_FALSE(rig.settings->contextId);
  EXPECT_TRUE(rig.settings->wordBoost.empty());
  EXPECT_FALSE(rig.settings->language);
  EXPECT_FALSE(rig.host->exists(byId("meetingSettings.vocabulary")));
}

TEST(MeetingSettingsSheet, OneTermStillReadsTermsAndADeletedContextMatchesNothing) {
  SettingsSheetRig rig;
  rig.settings->wordBoost = {"Kubernetes"};
  rig.settings->contextId = platform::UUID::random();  // deleted since
  rig.show();
  // The row still shows although the context is gone, because it counts the words in the settings;
  // the domain row needs a context that can be found.
  EXPECT_EQ(rig.host->textOf(rig.host->get(byId("meetingSettings.vocabulary"))), "Vocabulary boost: 1 terms");
  EXPECT_FALSE(rig.host->exists(byId("meetingSettings.domain")));
}

TEST(MeetingSettingsSheet, StepperDiarizationSpeakersAndTogglesWriteStraightThrough) {
  SettingsSheetRig rig;
  rig.settings->maxDurationMinutes = 15;
  rig.show();
  const auto stepper = rig.host->get(byId("meetingSettings.maxDuration"));
  EXPECT_EQ(stepper.number("minimum"), 15);
  EXPECT_EQ(stepper.number("maximum"), 180);
  // The value already stands at the minimum: the control accepts the step, but 15 stays 15. The
  // increment after it gives 15 + 15 = 30.
  ASSERT_TRUE(rig.host->decrement(byId("meetingSettings.maxDuration")));
  EXPECT_EQ(rig.settings->maxDurationMinutes, 15);  // not below 15
  ASSERT_TRUE(rig.host->increment(byId("meetingSettings.maxDuration")));
  EXPECT_EQ(rig.settings->maxDurationMinutes, 30);  // in steps of 15
  EXPECT_TRUE(rig.host->exists(byText("Max Duration: 30 min")));

  // The speakers picker is there only while diarization is on, so the selections below depend on
  // this default.
  ASSERT_TRUE(rig.settings->requireDiarization);
  ASSERT_TRUE(rig.host->select(byId("meetingSettings.speakers"), "3"));
  EXPECT_EQ(rig.settings->expectedSpeakerCount, 3);
  ASSERT_TRUE(rig.host->select(byId("meetingSettings.speakers"), ""));  // "Auto"
  EXPECT_FALSE(rig.settings->expectedSpeakerCount);
  // Sets a count first, so that the check after switching diarization off can tell a kept value
  // from an empty one.
  ASSERT_TRUE(rig.host->select(byId("meetingSettings.speakers"), "2"));
  ASSERT_TRUE(rig.host->toggle(byId("meetingSettings.diarization"), false));
  EXPECT_FALSE(rig.settings->requireDiarization);
  EXPECT_FALSE(rig.host->exists(byId("meetingSettings.speakers")));
  EXPECT_EQ(rig.settings->expectedSpeakerCount, 2);  // hidden, kept

  ASSERT_TRUE(rig.host->toggle(byId("meetingSettings.timestamps"), true));
  ASSERT_TRUE(rig.host->toggle(byId("meetingSettings.obsidian"), false));
  EXPECT_TRUE(rig.settings->includeTimestamps);
  EXPECT_FALSE(rig.settings->autoSaveToObsidian);
}

}  // namespace
}  // namespace orvale
