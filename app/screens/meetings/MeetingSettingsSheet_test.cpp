/*
 * Drives the meeting settings sheet in a headless UI host and checks what it shows against what it
 * writes to the record. Each test changes the published record, calls show() to build the sheet
 * over it, acts on controls by their identifiers, then reads the record back through the rig. The
 * record outlives any one host, so a test can call show() again and find its earlier values still
 * there. The checks run both ways: a control must write the record, and a stored value must decide
 * which rows exist.
 */
#include "app/screens/meetings/MeetingSettingsSheet.h"

#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// The sheet bound to a published record, as the recording screen binds the orchestrator's.
struct SettingsSheetRig {
  // Declared before settings, which keeps its address, so the rig must stay where it was made: a
  // copy's reader would still point at the first rig's record.
  platform::Published<MeetingSettings> published{MeetingSettings::defaultSettings()};
  // Reads of the bound record.
  struct Reader {
    const platform::Published<MeetingSettings>* p;
    // Fetches the record on each access, so an expectation after a tap sees the value just
    // written.
    const MeetingSettings* operator->() const { return &p->get(); }
  } settings{&published};
  std::vector<ConversationContext> contexts;
  std::optional<TestHost> host;
  void show() {
    // emplace drops the previous host, so each show() begins with fresh view state. The contexts
    // are a plain vector and announce no change, which is why a test that assigns them calls
    // show() again.
    host.emplace(Builder([this](Context& c) { return c.view(MeetingSettingsSheet{c.binding(published), contexts}); }));
  }
  // Counts direct children of the picker that are options. The entry for no context is one of
  // them, so an empty contexts list gives 1.
  std::size_t contextOptions() {
    std::size_t n = 0;
    for (const auto& child : host->get(byId("meetingSettings.context")).children())
      if (child.kind() == NodeKind::PickerOption) ++n;
    return n;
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
  EXPECT_EQ(rig.contextOptions(), 1u);  // "None" only
  EXPECT_FALSE(rig.host->exists(byId("meetingSettings.vocabulary")));

  const auto legal = meetingContext("Counsel", DomainJargon::legal, {"tort"});
  // A context with vocabulary but no domain, so the missing domain row below is due to the domain
  // and not to a missing context.
  const auto plain = meetingContext("Plain", DomainJargon::none, {"alpha"});
  rig.contexts = {legal, plain};
  rig.published.modify([&](MeetingSettings& s) { s.contextId = plain.id; });  // the stored context is the one shown
  rig.show();
  EXPECT_TRUE(rig.host->exists(byText("💼 Counsel • " + std::string(displayName(DomainJargon::legal)))));
  EXPECT_TRUE(rig.host->exists(byText("💼 Plain")));
  EXPECT_EQ(rig.host->get(byId("meetingSettings.context")).string(prop::selection), plain.id.uuidString());
  EXPECT_FALSE(rig.host->exists(byId("meetingSettings.domain")));

  ASSERT_TRUE(rig.host->select(byId("meetingSettings.context"), legal.id.uuidString()));
  EXPECT_EQ(rig.settings->contextId, legal.id);
  EXPECT_EQ(rig.settings->wordBoost, legal.transcriptionVocabulary());
  EXPECT_TRUE(rig.host->exists(byId("meetingSettings.domain")));
  EXPECT_TRUE(rig.host->exists(byText(std::string(description(DomainJargon::legal)))));
  // The count comes from the context's own vocabulary, not from the single term passed in, so the
  // test holds if that vocabulary is built from more than customJargon.
  EXPECT_EQ(rig.host->textOf(rig.host->get(byId("meetingSettings.vocabulary"))),
            "Vocabulary boost: " + std::to_string(legal.transcriptionVocabulary().size()) + " terms");

  // Going back to no context must leave nothing of the legal one behind: the boost words go
  // together with the id.
  ASSERT_TRUE(rig.host->select(byId("meetingSettings.context"), ""));
  EXPECT_FALSE(rig.settings->contextId);
  EXPECT_TRUE(rig.settings->wordBoost.empty());
  EXPECT_FALSE(rig.settings->language);
  EXPECT_FALSE(rig.host->exists(byId("meetingSettings.vocabulary")));
}

TEST(MeetingSettingsSheet, OneTermStillReadsTermsAndADeletedContextMatchesNothing) {
  SettingsSheetRig rig;
  // The vocabulary row follows the stored words and the domain row follows a matching context.
  // With one word and an unknown id, the first is shown and the second is not.
  rig.published.modify([&](MeetingSettings& s) { s.wordBoost = {"Kubernetes"}; });
  rig.published.modify([&](MeetingSettings& s) { s.contextId = platform::UUID::random(); });  // deleted since
  rig.show();
  EXPECT_EQ(rig.host->textOf(rig.host->get(byId("meetingSettings.vocabulary"))), "Vocabulary boost: 1 terms");
  EXPECT_FALSE(rig.host->exists(byId("meetingSettings.domain")));
}

TEST(MeetingSettingsSheet, StepperDiarizationSpeakersAndTogglesWriteStraightThrough) {
  SettingsSheetRig rig;
  // Starts on the lower bound, so the decrement has nowhere to go and the next increment shows one
  // whole step: 15 stays 15, then becomes 30.
  rig.published.modify([&](MeetingSettings& s) { s.maxDurationMinutes = 15; });
  rig.show();
  const auto stepper = rig.host->get(byId("meetingSettings.maxDuration"));
  EXPECT_EQ(stepper.number(prop::minimum), 15);
  EXPECT_EQ(stepper.number(prop::maximum), 180);
  ASSERT_TRUE(rig.host->decrement(byId("meetingSettings.maxDuration")));
  EXPECT_EQ(rig.settings->maxDurationMinutes, 15);  // not below 15
  ASSERT_TRUE(rig.host->increment(byId("meetingSettings.maxDuration")));
  EXPECT_EQ(rig.settings->maxDurationMinutes, 30);  // in steps of 15
  EXPECT_TRUE(rig.host->exists(byText("Max Duration: 30 min")));

  // A precondition: the speakers picker exists while diarization is on, and the default settings
  // are expected to have it on.
  ASSERT_TRUE(rig.settings->requireDiarization);
  ASSERT_TRUE(rig.host->select(byId("meetingSettings.speakers"), "3"));
  EXPECT_EQ(rig.settings->expectedSpeakerCount, 3);
  ASSERT_TRUE(rig.host->select(byId("meetingSettings.speakers"), ""));  // "Auto"
  EXPECT_FALSE(rig.settings->expectedSpeakerCount);
  ASSERT_TRUE(rig.host->select(byId("meetingSettings.speakers"), "2"));
  ASSERT_TRUE(rig.host->toggle(byId("meetingSettings.diarization"), false));
  EXPECT_FALSE(rig.settings->requireDiarization);
  EXPECT_FALSE(rig.host->exists(byId("meetingSettings.speakers")));
  EXPECT_EQ(rig.settings->expectedSpeakerCount, 2);  // hidden, kept

  ASSERT_TRUE(rig.host->toggle(byId("meetingSettings.timestamps"), true));
  EXPECT_TRUE(rig.settings->includeTimestamps);
  // Nothing saves a meeting to a vault here: the switch is off and cannot be turned on, also
  // where an older store holds it on, and the sheet says why.
  auto stored = rig.published.get();
  stored.autoSaveToObsidian = true;
  rig.published.set(stored);
  const auto obsidian = rig.host->get(byId("meetingSettings.obsidian"));
  EXPECT_FALSE(obsidian.flag(prop::isOn));
  EXPECT_FALSE(rig.host->isEnabled(obsidian));
  // The footer is a property of its section node, so it is matched with a predicate on that
  // property.
  EXPECT_TRUE(rig.host->exists(ui::Query{"the Output footer", [](const ui::Node& n) {
    return n.string(prop::footer) ==
           "Auto-save to Obsidian is not available here: meetings are not saved to a vault, find them in Meetings.";
  }}));
}

}  // namespace
}  // namespace orvale
