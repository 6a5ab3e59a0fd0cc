// The context editor over a real settings store: the record Save hands over, seeding, the
// language and Franco-Arabic rules, vocabulary hints and terms, examples, formatting chips,
// provider lists, quick actions and the delete flow.
#include "app/screens/contexts/ContextEditorSheet.h"

#include "app/persistence/MemorySettingsStore.h"
#include "app/screens/contexts/ContextsTestSupport.h"
#include "tests/support/PageSymbols.h"
#include "tests/support/ToolbarPlacement.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using testing::ContextsHome;

// What the two host callbacks received: the records in the order Save handed them over, and how
// often delete was confirmed.
struct EditorCalls {
  std::vector<ConversationContext> saved;
  int deletes = 0;
};

// Adds to the contexts fixture an open editor whose callbacks write into `calls`, so a test can
// drive the sheet and then look at what the host would have been given.
struct EditorHome : ContextsHome {
  EditorCalls calls;
  // The sheet gets its own copy of `c`, so later changes to the test's variable do not reach the
  // open editor. The callbacks hold a plain pointer to `calls`, which means this object must stay
  // in place for as long as the host can still run them.
  TestHost& open(const ConversationContext& c, bool isNew, bool pushed = false) {
    EditorCalls* out = &calls;
    return show(ContextEditorSheet{c, isNew, [out](ConversationContext s) { out->saved.push_back(std::move(s)); },
                                   [out] { ++out->deletes; }, pushed});
  }
  // Taps Save and returns the record that this tap produced. It throws instead of using an ASSERT
  // macro, because those macros return without a value and cannot be used in a function that
  // returns one.
  ConversationContext save() {
    // The count before the tap tells a new record from an older one. Without it, a disabled Save
    // on a second call would quietly return the previous result.
    const auto before = calls.saved.size();
    host->tap(byId("contextEditor.save"));
    if (calls.saved.size() != before + 1) throw std::runtime_error("Save handed nothing over:\n" + host->dump());
    return calls.saved.back();
  }
};

// Edits the four texts of a context, saves twice from the same open editor, and compares the
// fields that were edited as well as those that must pass through unchanged.
TEST(ContextEditorSheet, SaveTrimsTextsAndKeepsWhatTheEditorDoesNotEdit) {
  EditorHome home;
  auto c = home.stored("Work");
  c.isPreset = false;
  c.lastMemoryUpdate = home.settingsHome.clock.now() - std::chrono::hours(5);
  c.contextMemory = "old memory";
  c.useContextMemory = true;
  home.settings->updateContext(c);
  // Only the store is told that the context is active. The isActive check further down therefore
  // shows that Save looks the flag up there.
  home.settings->setActiveContext(c);
  const auto openedAt = c.createdAt;
  auto& host = home.open(c, false);
  host.type(byId("contextEditor.name"), " \t Team \t ");
  host.type(byId("contextEditor.description"), "  notes\n ");
  host.type(byId("contextEditor.customInstructions"), " \n Be brief. \n\n");
  host.type(byId("contextEditor.memoryText"), " ");
  // Moving the clock an hour on separates the time of saving from the time of opening, so
  // updatedAt cannot match by accident while createdAt must still hold the old value.
  host.clock().advance(std::chrono::hours(1));
  const auto t = host.clock().now();
  auto s = home.save();
  EXPECT_EQ(s.name, "Team");
  EXPECT_EQ(s.description, "notes\n");  // spaces and tabs only
  // Instructions lose line breaks as well as spaces, unlike the description: " \n Be brief. \n\n"
  // becomes "Be brief.", while the description keeps the line break at its end.
  EXPECT_EQ(s.customInstructions, "Be brief.");
  EXPECT_EQ(s.contextMemory, " ");  // a changed memory is kept untrimmed
  EXPECT_EQ(s.id, c.id);
  EXPECT_EQ(s.createdAt, openedAt);
  EXPECT_EQ(s.lastMemoryUpdate, c.lastMemoryUpdate);
  EXPECT_FALSE(s.isPreset);
  EXPECT_TRUE(s.isActive);  // from the store's active id
  EXPECT_EQ(s.updatedAt, t);

  // Blank texts are saved as absent; the editor stays open and saves again with the same id.
  host.type(byId("contextEditor.customInstructions"), " \n\t ");
  // An empty memory is saved as absent, whereas the single space typed before was kept as text.
  // Instructions differ: they are trimmed first, so blanks alone already count as absent.
  host.type(byId("contextEditor.memoryText"), "");
  // Clearing the active context between the two saves shows that isActive is worked out at each
  // Save and not remembered from when the editor opened.
  home.settings->setActiveContext(std::nullopt);
  auto again = home.save();
  EXPECT_EQ(again.customInstructions, std::nullopt);
  EXPECT_EQ(again.contextMemory, std::nullopt);
  EXPECT_EQ(again.id, c.id);
  EXPECT_FALSE(again.isActive);
  EXPECT_EQ(home.calls.deletes, 0);
}

// The memory has two writers, the user and the synthesis. The editor's copy may replace the stored
// one only if the user changed it; otherwise a Save made for some other field would bring back the
// outdated "seeded".
TEST(ContextEditorSheet, AnUntouchedMemoryCarriesWhatSynthesisWroteMeanwhile) {
  EditorHome home;
  auto c = home.stored("Work");
  c.useContextMemory = true;
  c.contextMemory = "seeded";
  home.settings->updateContext(c);
  auto& host = home.open(c, false);
  // The app became active with the sheet open and a synthesis rewrote the memory.
  home.settings->memory().updateContextMemory(c.id, "synthesised");
  // The stamp is read back from the store because the local `c` still holds the values from before
  // the synthesis ran.
  const auto stamped = home.storedContext(c.id).lastMemoryUpdate;
  ASSERT_TRUE(stamped);
  // Renaming gives Save a real change to hand over while the memory field stays untouched, which
  // is the condition under test.
  host.type(byId("contextEditor.name"), "Work 2");
  auto s = home.save();
  EXPECT_EQ(s.contextMemory, "synthesised");
  EXPECT_EQ(s.lastMemoryUpdate, stamped);
  // A memory the user typed wins.
  host.type(byId("contextEditor.memoryText"), "typed");
  // After typing, the field differs from what it was seeded with, so "typed" replaces
  // "synthesised" even though the store's text is newer than the opening of the editor.
  EXPECT_EQ(home.save().contextMemory, "typed");
}

// Checks when a name counts as filled in, and that a new context saved with nothing but a name
// keeps its id and the defaults it was created with.
TEST(ContextEditorSheet, NameGuardsSaveAndBlankNewContextKeepsItsValues) {
  EditorHome home;
  const auto blank = ConversationContext::empty(home.settingsHome.clock.now());
  auto& host = home.open(blank, true);
  EXPECT_EQ(host.get(byId("contextEditor.name")).string(prop::placeholder), "Context name");
  EXPECT_FALSE(host.exists(byId("contextEditor.delete")));
  // These names are empty once spaces and tabs are trimmed, so Save is disabled for each of them.
  // The brackets in the failure text make the blanks visible.
  for (const std::string name : {"", "   ", "\t \t"}) {
    host.type(byId("contextEditor.name"), name);
    EXPECT_FALSE(host.isEnabled(host.get(byId("contextEditor.save")))) << "[" << name << "]";
  }
  host.type(byId("contextEditor.name"), "\n");  // a line break is something
  EXPECT_TRUE(host.isEnabled(host.get(byId("contextEditor.save"))));
  host.type(byId("contextEditor.name"), "Family");
  auto s = home.save();
  // The new context keeps the id it was opened with; Save does not create another one.
  EXPECT_EQ(s.id, blank.id);
  EXPECT_EQ(s.icon, "person.circle");
  EXPECT_EQ(s.memoryLimit, 2000);
  EXPECT_FALSE(s.isActive || s.isPreset);
  // Absent quick actions mean that the context follows the global list. Opening and saving the
  // editor must not turn that into a copy of its own.
  EXPECT_EQ(s.sentencePredictionSettings.quickActions, std::nullopt);
  // One event in total: typing gives no feedback, and neither do the states in which Save was
  // disabled.
  EXPECT_EQ((home.haptics.events()), (std::vector<HapticEvent>{{"notification", "success", 1}}));
}

// Switch, language and detection are three inputs that end up as two saved fields. Each case
// performs taps and compares the saved pair, which is either a language with detection off or no
// language with detection on or off.
TEST(ContextEditorSheet, InputLanguageRulesAsSaved) {
  struct Case {
    const char* name;
    std::function<void(TestHost&)> act;
    std::optional<Language> language;
    bool autoDetect;
  };
  // The two cases that switch off after choosing "de" belong together: the first shows that the
  // language is gone from the record, the second that switching on again does not bring it back
  // but lands on auto-detect.
  const std::vector<Case> cases{
      {"switched on lands on auto-detect", [](TestHost& h) { h.toggle(byId("contextEditor.customLanguage"), true); }, std::nullopt, true},
      {"a specific language",
       [](TestHost& h) {
         h.toggle(byId("contextEditor.customLanguage"), true);
         h.select(byId("contextEditor.language"), "pl");
       },
       Language::polish, false},
      {"off again forgets the language",
       [](TestHost& h) {
         h.toggle(byId("contextEditor.customLanguage"), true);
         h.select(byId("contextEditor.language"), "de");
         h.toggle(byId("contextEditor.customLanguage"), false);
       },
       std::nullopt, false},
      {"off and on starts from auto-detect",
       [](TestHost& h) {
         h.toggle(byId("contextEditor.customLanguage"), true);
         h.select(byId("contextEditor.language"), "de");
         h.toggle(byId("contextEditor.customLanguage"), false);
         h.toggle(byId("contextEditor.customLanguage"), true);
       },
       std::nullopt, true},
      {"auto-detect after a language",
       [](TestHost& h) {
         h.toggle(byId("contextEditor.customLanguage"), true);
         h.select(byId("contextEditor.language"), "fr");
         h.tap(byId("contextEditor.autoDetect"));
       },
       std::nullopt, true},
  };
  // A fresh home for each case keeps the choices of one from leaking into the next, since the
  // cases differ only in the order of their actions.
  for (const auto& c : cases) {
    EditorHome home;
    auto& host = home.open(home.stored("Work"), false);
    c.act(host);
    auto s = home.save();
    EXPECT_EQ(s.defaultInputLanguage, c.language) << c.name;
    EXPECT_EQ(s.autoDetectInputLanguage, c.autoDetect) << c.name;
  }

  // Stored with no language and detection on: opens switched on, on "Auto-detect".
  EditorHome home;
  // The change is made on the local copy and passed to the editor directly; it is not written to
  // the store. The switch must open as on even though no language is set, because detection alone
  // counts as an override.
  auto c = home.stored("Work");
  c.autoDetectInputLanguage = true;
  auto& host = home.open(c, false);
  EXPECT_TRUE(host.get(byId("contextEditor.customLanguage")).flag(prop::isOn));
  EXPECT_TRUE(host.exists(byId("contextEditor.autoDetectCheck")));
  // The picker needs some selection, so it falls back to English for display. The draft itself
  // still has no language while the check mark sits on auto-detect.
  EXPECT_EQ(host.get(byId("contextEditor.language")).string(prop::selection), "en");  // English while none is chosen
}

// Walks one editor through changes of the switch, the context language and the global language,
// and checks after each whether the Franco-Arabic row is there. The row depends on the language in
// effect, which is the context's own if chosen and the global one otherwise.
TEST(ContextEditorSheet, FrancoArabicRowFollowsTheEffectiveLanguage) {
  EditorHome home;
  home.settings->selectedDictationLanguage = Language::arabic;
  home.settings->outputArabizi = true;
  auto& host = home.open(home.stored("Work"), false);
  // A lambda and not a stored value, because the row comes and goes and has to be looked up again
  // after each step.
  auto shown = [&] { return host.exists(byId("contextEditor.arabizi")); };
  EXPECT_TRUE(shown());  // the override off: the global Arabic
  EXPECT_TRUE(host.get(byId("contextEditor.arabizi")).flag(prop::isOn));  // the global value
  // The toggle shows the inherited global value as on, but the icon stays grey because the context
  // has made no choice of its own.
  EXPECT_EQ(host.get(byId("contextEditor.arabiziIcon")).color(prop::foreground), Color::secondary());
  host.toggle(byId("contextEditor.customLanguage"), true);
  EXPECT_TRUE(shown());  // auto-detect follows the global language
  host.select(byId("contextEditor.language"), "pl");
  EXPECT_FALSE(shown());
  // Egyptian Arabic has its own code, "arz", and must bring the row back just as plain Arabic
  // does.
  host.select(byId("contextEditor.language"), "arz");
  EXPECT_TRUE(shown());
  // From here the context has an explicit "off", which differs from having no choice: it stays off
  // although the global setting is on.
  host.toggle(byId("contextEditor.arabizi"), false);
  host.toggle(byId("contextEditor.customLanguage"), false);  // hidden rows keep the choice
  home.settings->selectedDictationLanguage = std::nullopt;
  // The global setting was changed behind the host's back and not through a tap, so the tree is
  // pumped before the row is looked up again.
  host.pump();
  EXPECT_FALSE(shown());  // global detection and no language of its own
  auto s = home.save();
  // The row was hidden when Save was tapped, yet the choice made earlier is still written.
  EXPECT_EQ(s.outputArabizi, false);
  EXPECT_EQ(s.defaultInputLanguage, std::nullopt);

  // The icon takes the context colour once the context's own choice is on.
  ContextEditorDraft d;
  // With the global value false, the context's own true wins; once it is absent again, the result
  // falls back to the global value.
  d.outputArabizi = true;
  EXPECT_TRUE(d.effectiveArabizi(false));
  d.outputArabizi = std::nullopt;
  EXPECT_FALSE(d.effectiveArabizi(false));
}

// The hint under the domain picker is the tail of the longer transcription hint. The loop checks
// this for each domain, so a newly added domain whose hint has a different wording fails here.
TEST(ContextEditorSheet, DomainHintsShowOnlyTheTerms) {
  for (DomainJargon domain : platform::allCases<DomainJargon>()) {
    const auto terms = ContextEditorDraft::hintTerms(domain);
    if (domain == DomainJargon::none) {
      EXPECT_FALSE(terms);
      continue;
    }
    ASSERT_TRUE(terms) << platform::rawValue(domain);
    const std::string hint(*transcriptionHint(domain));
    EXPECT_LT(terms->size(), hint.size()) << hint;
    // Together with the size check above, this proves that the terms are a true suffix: something
    // was cut from the front and nothing was altered.
    EXPECT_EQ(hint.substr(hint.size() - terms->size()), *terms);
    EXPECT_EQ(terms->find("terminology"), std::string::npos) << *terms;
  }
  EditorHome home;
  auto& host = home.open(home.stored("Work"), false);
  EXPECT_EQ(host.get(byId("contextEditor.hint")).number(prop::opacity), 0.0);  // the placeholder keeps the height
  // Options are selected by raw value, so this is the enum's stored name and not the title shown
  // to the user.
  host.select(byId("contextEditor.domain"), "realEstate");
  // Calling rfind with position 0 is a test for a prefix: the result is 0 only if the text starts
  // with these words.
  EXPECT_EQ(host.textOf(host.get(byId("contextEditor.hint"))).rfind("Helps recognize: ", 0), 0u);
  EXPECT_EQ(host.textOf(host.get(byId("contextEditor.hint"))).find("estate terminology"), std::string::npos);
  EXPECT_EQ(home.save().domainJargon, DomainJargon::realEstate);
}

// Runs the splitting on the draft alone first, then the same path through the sheet with its Add
// button, the word counter and removal.
TEST(ContextEditorSheet, AddingTermsSplitsTrimsAndDropsListedOnes) {
  struct Case {
    std::vector<std::string> before;
    std::string typed;
    std::vector<std::string> after;
  };
  // In the second case the comparison is case-sensitive and made against the list as it was before
  // adding: "API" is dropped as already listed, "api" is new, and both "K8s" stay because neither
  // was listed yet. In the third case only empty pieces remain, so nothing is added, but the form
  // still closes.
  const std::vector<Case> cases{
      {{}, "API, ,  OAuth ,Kubernetes", {"API", "OAuth", "Kubernetes"}},
      {{"API"}, "api,API,K8s,K8s", {"API", "api", "K8s", "K8s"}},
      {{"API"}, ",,,", {"API"}},
      {{}, "\n Dr. Smith \n", {"Dr. Smith"}},
  };
  for (const auto& c : cases) {
    ContextEditorDraft d;
    d.customJargon = c.before;
    d.newJargonText = c.typed;
    d.showingAddJargon = true;
    d.addJargonTerms();
    EXPECT_EQ(d.customJargon, c.after) << c.typed;
    EXPECT_FALSE(d.showingAddJargon);
  }

  EditorHome home;
  auto& host = home.open(home.stored("Work"), false);
  EXPECT_EQ(host.textOf(host.get(byId("contextEditor.jargonCount"))), "0 words");
  host.tap(byId("contextEditor.addJargon"));
  ASSERT_TRUE(host.presentedSheet());
  // Spaces and line breaks count as blank here, so Add is disabled.
  host.type(byId("addJargon.text"), " \n ");
  EXPECT_FALSE(host.isEnabled(host.get(byId("addJargon.add"))));
  host.type(byId("addJargon.text"), "one, two, three");
  host.tap(byId("addJargon.add"));
  EXPECT_FALSE(host.presentedSheet());
  EXPECT_EQ(host.textOf(host.get(byId("contextEditor.jargonCount"))), "3 words");
  EXPECT_TRUE(host.get(byId("contextEditor.terms")).flag(prop::flowWrap));
  // The index is the position in the list: 1 is "two", which leaves "one" and "three".
  host.tap(byId("contextEditor.removeTerm.1"));
  EXPECT_EQ(home.save().customJargon, (std::vector<std::string>{"one", "three"}));
  // In order: opening the form, removing a term, saving. Confirming the form with Add gives no
  // feedback of its own.
  EXPECT_EQ((home.haptics.events()), (std::vector<HapticEvent>{{"selection", "", 1}, {"impact", "light", 1}, {"notification", "success", 1}}));
}

// The first part works on a bare draft, where unknown ids and repeated choices are easy to set up;
// the second repeats the main paths by tapping.
TEST(ContextEditorSheet, ExamplesAndFormattingChips) {
  ContextEditorDraft d;
  // Outer blanks and line breaks are trimmed, while the break inside the text stays. The blank
  // entry adds nothing but still closes the form, and the third entry equals the first after
  // trimming and is kept.
  for (const std::string typed : {"\n\n Hi there,\nsee you \n", "   ", "Hi there,\nsee you"}) {
    d.newExampleText = typed;
    d.showingAddExample = true;
    d.addExample();
    EXPECT_FALSE(d.showingAddExample);
  }
  EXPECT_EQ(d.examples, (std::vector<std::string>{"Hi there,\nsee you", "Hi there,\nsee you"}));  // duplicates kept

  // Two emoji levels at once is a state the chips cannot produce. Choosing a level clears the
  // others and leaves ids that are not emoji levels alone, including one the editor does not know.
  d.selectedInstructions = {"emoji_few", "emoji_lots", "unknown"};
  d.selectEmojiLevel("emoji_never");
  EXPECT_EQ(d.selectedInstructions, (std::set<std::string>{"emoji_never", "unknown"}));
  // Choosing the same level again keeps it, so the emoji levels act like a radio group. The other
  // instructions toggle: "formal" is switched on and off again and is missing from the result.
  d.selectEmojiLevel("emoji_never");
  EXPECT_EQ(d.selectedInstructions, (std::set<std::string>{"emoji_never", "unknown"}));
  d.toggleInstruction("casual");
  d.toggleInstruction("formal");
  d.toggleInstruction("formal");
  EXPECT_EQ(d.selectedInstructions, (std::set<std::string>{"casual", "emoji_never", "unknown"}));

  EditorHome home;
  auto& host = home.open(home.stored("Work"), false);
  // Grids of 3, 1 and 2 equal columns.
  for (const auto& [group, columns] : std::vector<std::pair<std::string, std::size_t>>{{"light", 3}, {"grammar", 1}, {"style", 2}}) {
    const auto* kinds = host.get(byId("contextEditor.grid." + group)).prop(prop::columnKinds);
    ASSERT_TRUE(kinds);
    EXPECT_EQ(std::get<std::vector<std::string>>(*kinds).size(), columns) << group;
  }
  // The second emoji chip replaces the first, so only "emoji_lots" and the independent "grammar"
  // reach the saved record.
  host.tap(byId("contextEditor.instruction.emoji_few"));
  host.tap(byId("contextEditor.instruction.emoji_lots"));
  host.tap(byId("contextEditor.instruction.grammar"));
  host.tap(byId("contextEditor.addExample"));
  host.type(byId("addExample.text"), " Thanks! ");
  host.tap(byId("addExample.add"));
  auto s = home.save();
  EXPECT_EQ(s.selectedInstructions, (std::set<std::string>{"emoji_lots", "grammar"}));
  EXPECT_EQ(s.examples, (std::vector<std::string>{"Thanks!"}));
}

// The lists are compared as vectors, so the order in which providers are offered is part of the
// rule as much as which ones appear.
TEST(ContextEditorSheet, ProviderListsFollowTheConfiguredProviders) {
  using Task = ContextEditorDraft::ProviderTask;
  using P = AIProvider;
  // Builds one stored configuration for each provider, in the order given, because the expected
  // lists depend on that order.
  auto configs = [](std::vector<P> ps) {
    std::vector<AIProviderConfig> out;
    for (auto p : ps) out.push_back(AIProviderConfig::make(p, "k"));
    return out;
  };
  struct Case {
    const char* name;
    std::vector<P> configured;
    bool appleIntelligence;
    std::vector<P> transcription, translation, formatting, ai;
  };
  // Deepgram is offered for transcription alone, and Anthropic for everything except
  // transcription. Apple Intelligence puts `local` at the head of the formatting list and changes
  // no other: with OpenAI and local configured, formatting becomes local, OpenAI, while the other
  // lists keep the configured order and `local` is not listed twice.
  const std::vector<Case> cases{
      {"none", {}, false, {}, {}, {}, {}},
      {"anthropic only", {P::anthropic}, false, {}, {P::anthropic}, {P::anthropic}, {P::anthropic}},
      {"apple intelligence without local", {P::deepgram, P::openAI}, true, {P::deepgram, P::openAI}, {P::openAI}, {P::local, P::openAI}, {P::openAI}},
      {"apple intelligence with local", {P::openAI, P::local}, true, {P::openAI, P::local}, {P::openAI, P::local}, {P::local, P::openAI},
       {P::openAI, P::local}},
  };
  for (const auto& c : cases) {
    const auto stored = configs(c.configured);
    EXPECT_EQ(ContextEditorDraft::providers(Task::transcription, stored, c.appleIntelligence), c.transcription) << c.name;
    EXPECT_EQ(ContextEditorDraft::providers(Task::translation, stored, c.appleIntelligence), c.translation) << c.name;
    EXPECT_EQ(ContextEditorDraft::providers(Task::formatting, stored, c.appleIntelligence), c.formatting) << c.name;
    EXPECT_EQ(ContextEditorDraft::providers(Task::ai, stored, c.appleIntelligence), c.ai) << c.name;
  }
  // The on-device recognisers that can run follow the configured ones for transcription only,
  // once each, and never for the other tasks.
  const auto stored = configs({P::openAI, P::appleSpeech});
  // appleSpeech is both configured and passed as able to run. It keeps its place among the
  // configured ones, and just the two others are appended.
  EXPECT_EQ(ContextEditorDraft::providers(Task::transcription, stored, false, {P::appleSpeech, P::whisperKit, P::parakeetMLX}),
            (std::vector<P>{P::openAI, P::appleSpeech, P::whisperKit, P::parakeetMLX}));
  // Translation ignores the extra recognisers and also leaves out appleSpeech, although that one
  // is configured.
  EXPECT_EQ(ContextEditorDraft::providers(Task::translation, stored, false, {P::appleSpeech, P::whisperKit}), std::vector<P>{P::openAI});
}

// A context has no quick actions of its own until the first change. The editor shows the global
// list until then, writes a changed copy into the context, and returns to the global list on
// reset.
TEST(ContextEditorSheet, QuickActionsCopyTheGlobalListOnTheFirstChangeAndReset) {
  EditorHome home;
  auto global = QuickAction::defaultActions();
  // Two actions are needed so that the disabled first entry and the removed last entry are not the
  // same one.
  ASSERT_GE(global.size(), 2u);
  global[0].isEnabled = false;
  home.settings->quickActions = global;
  std::optional<Binding<std::vector<QuickAction>>> bound;
  // Replaces the quick actions screen with one that keeps its binding, so the test can read and
  // write the list as that screen would. The binding exists only once the row has been tapped.
  home.screens.quickActionsEditor = [&](Context&, Binding<std::vector<QuickAction>> actions) {
    bound = actions;
    return Text("Quick actions editor");
  };
  auto& host = home.open(home.stored("Work"), false);
  const auto enabled = std::count_if(global.begin(), global.end(), [](const QuickAction& a) { return a.isEnabled; });
  EXPECT_EQ(host.textOf(host.get(byId("contextEditor.quickActionsCount"))), std::to_string(enabled) + " active");
  EXPECT_FALSE(host.exists(byId("contextEditor.resetQuickActions")));
  host.tap(byId("contextEditor.quickActions"));
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->get(), global);  // the effective list
  auto changed = global;
  changed.pop_back();
  // The first write through the binding is what creates the context's own copy; opening the screen
  // and reading the list did not.
  bound->set(changed);
  EXPECT_EQ(home.settings->quickActions.get(), global);  // never the global list
  host.back();
  EXPECT_TRUE(host.exists(byId("contextEditor.resetQuickActions")));
  EXPECT_EQ(home.save().sentencePredictionSettings.quickActions, changed);
  // Drops the feedback of the Save above, so that the next check sees the reset alone.
  home.haptics.clear();
  host.tap(byId("contextEditor.resetQuickActions"));
  EXPECT_FALSE(host.exists(byId("contextEditor.resetQuickActions")));
  EXPECT_EQ((home.haptics.events()), (std::vector<HapticEvent>{{"impact", "light", 1}}));
  // Reset saves an absent list and not a copy of the current global one, so later changes to the
  // global list will reach this context again.
  EXPECT_EQ(home.save().sentencePredictionSettings.quickActions, std::nullopt);
}

// Goes through the enter key, autocomplete, recent messages and memory limit in one editor and
// checks the icons and counters on the way, then the saved record.
TEST(ContextEditorSheet, KeyboardAndPredictionChoices) {
  EditorHome home;
  auto& host = home.open(home.stored("Work"), false);
  EXPECT_TRUE(host.get(byId("contextEditor.enterKey.newLine")).flag(prop::selected));
  host.tap(byId("contextEditor.enterKey.newLine"));  // the selected one still gives feedback
  host.tap(byId("contextEditor.enterKey.formatSend"));
  EXPECT_EQ((home.haptics.events()), (std::vector<HapticEvent>{{"selection", "", 1}, {"selection", "", 1}}));
  EXPECT_EQ(host.get(byId("contextEditor.autocompleteIcon")).string(prop::systemName), "cpu");
  host.select(byId("contextEditor.autocomplete"), "disabled");
  EXPECT_EQ(host.get(byId("contextEditor.autocompleteIcon")).string(prop::systemName), "xmark.circle");
  EXPECT_EQ(host.get(byId("contextEditor.autocompleteIcon")).color(prop::foreground), Color::secondary());
  EXPECT_TRUE(host.exists(byText("No word autocomplete")));
  // The count can be changed only while its switch is on, so it is set in between. Switching off
  // hides it, and the record still carries 7 next to a false flag.
  host.toggle(byId("contextEditor.recentMessages"), true);
  host.setValue(byId("contextEditor.recentCount"), 7);
  host.toggle(byId("contextEditor.recentMessages"), false);  // hidden, kept
  host.toggle(byId("contextEditor.contextMemory"), true);
  host.setValue(byId("contextEditor.memoryLimit"), 1500);
  EXPECT_EQ(host.textOf(host.get(byId("contextEditor.memoryLimitLabel"))), "1500 chars");
  // The counter turns red above the limit and not at it: 1501 characters against a limit of 1500
  // are red, 1500 are not. The limit was lowered first, so this also shows that the counter uses
  // the new value.
  host.type(byId("contextEditor.memoryText"), std::string(1501, 'm'));
  EXPECT_EQ(host.get(byId("contextEditor.memoryCounter")).color(prop::foreground), Color::named("red"));
  host.type(byId("contextEditor.memoryText"), std::string(1500, 'm'));
  EXPECT_EQ(host.get(byId("contextEditor.memoryCounter")).color(prop::foreground), Color::secondary());
  auto s = home.save();
  EXPECT_EQ(s.enterKeyBehavior, EnterKeyBehavior::formatAndSend);
  EXPECT_EQ(s.wordAutocompleteSettings.source, WordAutocompleteSource::disabled);
  EXPECT_EQ(s.recentMessagesCount, 7);
  EXPECT_FALSE(s.includeRecentMessages);
  EXPECT_EQ(s.memoryLimit, 1500);
}

// Covers both conditions for the delete button, a stored context and not a preset, and the
// confirmation that stands between the button and the host's callback.
TEST(ContextEditorSheet, DeleteOnlyForAStoredOwnContextAfterConfirmation) {
  {
    EditorHome home;
    auto preset = ConversationContext::presets()[0];
    auto& host = home.open(preset, false);
    EXPECT_FALSE(host.exists(byId("contextEditor.delete")));  // a preset can be edited, not deleted
    // A renamed preset must still be saved as a preset; otherwise an edit would make it deletable.
    host.type(byId("contextEditor.name"), "Office");
    auto s = home.save();
    EXPECT_TRUE(s.isPreset);
  }
  EditorHome home;
  auto& host = home.open(home.stored("Work"), false);
  host.tap(byId("contextEditor.delete"));
  // The warning is given when the alert is raised, before the user has decided.
  EXPECT_EQ((home.haptics.events()), (std::vector<HapticEvent>{{"notification", "warning", 1}}));
  ASSERT_TRUE(testing::tapAlertButton(host, "Cancel"));
  EXPECT_EQ(home.calls.deletes, 0);
  host.tap(byId("contextEditor.delete"));
  ASSERT_TRUE(testing::tapAlertButton(host, "Delete"));
  // The host is told exactly once, and Delete hands over no record. The sheet is still on screen
  // afterwards, which is why the toolbar can be checked and Cancel tapped below.
  EXPECT_EQ(home.calls.deletes, 1);
  EXPECT_TRUE(home.calls.saved.empty());
  // Cancel at the leading edge, Save at the trailing, each its own item (the title between them).
  EXPECT_EQ(testing::toolbarPlacementOf(host, "contextEditor.cancel"), "cancellationAction");
  EXPECT_EQ(testing::toolbarPlacementOf(host, "contextEditor.save"), "confirmationAction");
  // Cancel dismisses without calling either.
  host.tap(byId("contextEditor.cancel"));
  EXPECT_EQ(home.calls.deletes, 1);
  EXPECT_TRUE(home.calls.saved.empty());
}

// Pushed onto another screen's stack (the dictation's context picker), the editor is left by
// the stack's Back alone: no Cancel beside it, its Save as presented.
TEST(ContextEditorSheet, APushedEditorHasNoCancelBesideItsBack) {
  EditorHome home;
  auto& host = home.open(ConversationContext::empty(home.settingsHome.clock.now()), true, true);
  EXPECT_FALSE(host.exists(byId("contextEditor.cancel")));
  EXPECT_EQ(testing::toolbarPlacementOf(host, "contextEditor.save"), "confirmationAction");
  host.type(byId("contextEditor.name"), "Family");
  EXPECT_EQ(home.save().name, "Family");
}

// Collects the symbol names the editor can show and looks each up in the page's own set, since a
// name missing there would have no drawing.
TEST(ContextEditorSheet, EverySymbolDrawnIsOnThePage) {
  const auto symbols = testing::pageSymbols();
  ASSERT_FALSE(symbols.empty());
  EditorHome home;
  // The settings below switch on the optional rows, so that their symbols are part of the tree
  // that is walked.
  home.settings->selectedDictationLanguage = Language::arabic;
  auto c = home.stored("Work");
  c.icon = "person.circle";
  c.useContextMemory = true;
  c.includeRecentMessages = true;
  c.customJargon = {"API"};
  c.domainJargon = DomainJargon::medical;
  c.defaultInputLanguage = Language::arabic;
  auto& host = home.open(c, false);
  std::vector<std::string> drawn;
  // A std::function is used because the lambda calls itself for the children.
  std::function<void(const Node&)> walk = [&](const Node& n) {
    if (n.kind() == NodeKind::Image && n.has(prop::systemName)) drawn.push_back(n.string(prop::systemName));
    for (const auto& child : n.children()) walk(child);
  };
  walk(host.tree());
  // The tree stands for one set of choices, so the icons of the other enum values and instructions
  // are added directly.
  for (DomainJargon d : platform::allCases<DomainJargon>()) drawn.emplace_back(icon(d));
  for (EnterKeyBehavior b : platform::allCases<EnterKeyBehavior>()) drawn.emplace_back(icon(b));
  for (WordAutocompleteSource s : platform::allCases<WordAutocompleteSource>()) drawn.emplace_back(icon(s));
  for (const auto& i : FormattingInstruction::all())
    if (i.icon) drawn.push_back(*i.icon);
  for (const auto& name : drawn) EXPECT_TRUE(symbols.count(name)) << name;
}

// The icon picker without a background row, and the app assignment section, both editing the
// draft that Save hands over.
TEST(ContextEditorSheet, IconPickerAndAppAssignmentEditTheDraft) {
  EditorHome home;
  auto c = home.stored("Work");
  auto& host = home.open(c, false);
  host.tap(byId("contextEditor.icon"));
  ASSERT_TRUE(host.presentedSheet());
  EXPECT_TRUE(host.exists(Query{"title", [](const Node& n) { return n.string(prop::navigationTitle) == "Choose Icon"; }}));
  EXPECT_EQ(host.findAll(byId("colorRow")).size(), 1u);
  EXPECT_TRUE(host.exists(byText("Color")));
  EXPECT_FALSE(host.exists(byText("Background")));
  // The icon cells share one accessibility identifier, so the wanted cell is found by its symbol
  // name as well, and the event is sent to that node and not through an identifier.
  auto target = host.find(Query{"cell", [](const Node& n) { return n.string(prop::accessibilityIdentifier) == "iconPicker.cell" && n.string(prop::id) == "lightbulb.fill"; }});
  ASSERT_TRUE(target);
  host.send(*target, Event{});
  host.tap(byId("colorRow.green"));
  host.tap(byId("iconPicker.done"));
  EXPECT_FALSE(host.presentedSheet());

  host.tap(byId("appAssignment.addCategories"));
  host.tap(byId("categorySheet.email"));
  host.tap(byId("categorySheet.done"));
  EXPECT_TRUE(host.exists(byId("appAssignment.category.email")));
  // One Save after both edits shows that the icon picker and the app section write to the same
  // draft without undoing each other.
  const auto saved = home.save();
  EXPECT_EQ(saved.icon, "lightbulb.fill");
  EXPECT_EQ(saved.color, PowerModeColorPreset::green);
  EXPECT_EQ(saved.appAssignment.assignedCategories, (std::set<AppCategory>{AppCategory::email}));
}

}  // namespace
}  // namespace orvale
