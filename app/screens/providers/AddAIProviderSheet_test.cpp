/*
 * Exercises the add-provider sheet, the language picker and the configured-provider row. The sheet
 * and the picker are checked twice: through their static functions on plain data, then rendered in
 * a TestHost that finds and taps nodes by identifier or text. CatalogueHome supplies the catalogue
 * manager, which stands for a fresh store until kLanguageCatalogue is loaded into it. The
 * configured row needs no catalogue and is checked by rendering alone.
 */
#include "app/screens/providers/AddAIProviderSheet.h"

#include "app/dictation/CatalogueTestSupport.h"
#include "app/screens/providers/ConfiguredAIProviderRow.h"
#include "app/screens/providers/LanguageFilterPicker.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using AddCat = ProviderUsageCategory;

// Anthropic rates Polish excellent for translation, DeepL good, Azure with a word that is no
// level; Google's translation section is switched off but still rates it.
constexpr const char* kLanguageCatalogue = R"({
  "anthropic":{"displayName":"Claude","status":"operational","pricing":{},
    "translation":{"enabled":true,"languages":{"pl":"excellent","it":"good"}},
    "powerMode":{"enabled":true,"languages":{"pl":"good"}}},
  "deepl":{"displayName":"DeepL","status":"operational","pricing":{},
    "translation":{"enabled":true,"languages":{"pl":"good","ru":"unsupported"}}},
  "azure":{"displayName":"Azure","status":"operational","pricing":{},
    "translation":{"enabled":true,"languages":{"pl":"mediocre","ru":"limited"}}},
  "google":{"displayName":"Google","status":"operational","pricing":{},
    "translation":{"enabled":false,"languages":{"pl":"limited","ru":"limited"}}}})";

// Matches a page by its navigation title, which lets a test tell the sheet from the picker
// presented over it. The predicate keeps its own copy of the title because it is run later.
Query titledPage(std::string title) {
  return Query{"title " + title, [title](const Node& n) { return n.string(prop::navigationTitle) == title; }};
}

// Probes for each provider's row identifier, so the result follows the order of allCases and not
// the order on screen. It proves which rows exist; their order is checked on filteredProviders
// directly.
std::vector<AIProvider> rowsOf(TestHost& host) {
  std::vector<AIProvider> out;
  for (auto p : platform::allCases<AIProvider>())
    if (host.exists(byId("addProvider.row." + std::string(platform::rawValue(p))))) out.push_back(p);
  return out;
}

// Passes in every provider, AIProvider::local among them, so the expected numbers also prove that
// local ones are left out. The rendered sheet then has to agree with the static results.
TEST(AddAIProviderSheet, CountsAndRowsOnAFreshStore) {
  testing::CatalogueHome catalogue;
  const auto all = platform::allCases<AIProvider>();
  struct Case {
    std::optional<AddCat> filter;
    int count;
    std::size_t rows;
  };
  // Each chip counts the rows it lists; formatting is served by the language-model providers.
  for (auto& c : std::vector<Case>{{std::nullopt, 8, 8}, {AddCat::transcription, 5, 5}, {AddCat::translation, 5, 5},
                                   {AddCat::formatting, 3, 3}, {AddCat::powerMode, 3, 3}}) {
    EXPECT_EQ(AddAIProviderSheet::chipCount(all, c.filter), c.count);
    EXPECT_EQ(AddAIProviderSheet::filteredProviders(all, c.filter, std::nullopt, *catalogue.manager).size(), c.rows);
  }
  // Vector equality compares order too, so a reordering fails here even when the size is still 8.
  EXPECT_EQ(AddAIProviderSheet::filteredProviders(all, std::nullopt, std::nullopt, *catalogue.manager),
            (std::vector<AIProvider>{AIProvider::openAI, AIProvider::anthropic, AIProvider::google, AIProvider::elevenLabs,
                                     AIProvider::deepgram, AIProvider::assemblyAI, AIProvider::deepL, AIProvider::azure}));
  EXPECT_EQ(AddAIProviderSheet::capabilityOrder(AIProvider::openAI),
            (std::vector<AddCat>{AddCat::powerMode, AddCat::transcription, AddCat::translation}));

  // Declared before the host because its callback writes here by reference, and locals are
  // destroyed in reverse order.
  std::vector<AIProvider> picked;
  HapticRecorder haptics;
  TestHost host(AddAIProviderSheet{all, [&](AIProvider p) { picked.push_back(p); }, catalogue.manager.get()});
  EXPECT_EQ(rowsOf(host).size(), 8u);
  // The distinct values from the table above: 8 for All, 5 for transcription and translation, 3
  // for formatting and Power Mode.
  for (const char* count : {"8", "5", "3"}) EXPECT_TRUE(host.exists(byText(count))) << count;
  // No capability is selected yet, so the language row must be absent; it appears after the Power
  // Mode tap below.
  EXPECT_FALSE(host.exists(byId("addProvider.languageFilter")));
  host.tap(byId("addProvider.row.deepgram"));
  EXPECT_EQ(picked, std::vector<AIProvider>{AIProvider::deepgram});
  EXPECT_TRUE(host.exists(titledPage("Add AI Provider"))) << "a selection never closes the sheet";
  host.tap(byText("Power Mode"));
  EXPECT_EQ(rowsOf(host), (std::vector<AIProvider>{AIProvider::openAI, AIProvider::anthropic, AIProvider::google}));
  EXPECT_TRUE(host.exists(byId("addProvider.languageFilter")));
  // One event for the row tap and one for the chip tap, which shows that building the view fires
  // none.
  EXPECT_EQ(haptics.events().size(), 2u);
}

// Follows a language from the static filter to the screen: choose a capability, pick Polish in the
// picker, read the badges, then switch capability and see the choice disappear.
TEST(AddAIProviderSheet, LanguageFilterAndBadges) {
  testing::CatalogueHome catalogue;
  catalogue.load(kLanguageCatalogue);
  const auto all = platform::allCases<AIProvider>();
  // All four rated providers stay, because a switched-off section and an unknown word both count
  // as support. OpenAI serves translation but has no entry in the catalogue, so it drops out.
  EXPECT_EQ(AddAIProviderSheet::filteredProviders(all, AddCat::translation, Language::polish, *catalogue.manager),
            (std::vector<AIProvider>{AIProvider::anthropic, AIProvider::google, AIProvider::deepL, AIProvider::azure}));
  // DeepL is left out by its explicit "unsupported", Anthropic because its translation ratings
  // don't mention Russian: a missing rating excludes just like a negative one.
  EXPECT_EQ(AddAIProviderSheet::filteredProviders(all, AddCat::translation, Language::russian, *catalogue.manager),
            (std::vector<AIProvider>{AIProvider::google, AIProvider::azure}));
  // Without a capability the language does not filter.
  EXPECT_EQ(AddAIProviderSheet::filteredProviders(all, std::nullopt, Language::russian, *catalogue.manager).size(), 8u);

  // The callback is left empty because no provider row is tapped in this test.
  TestHost host(AddAIProviderSheet{all, {}, catalogue.manager.get()});
  host.tap(byText("Translation"));
  host.tap(byId("addProvider.languageFilter"));
  ASSERT_TRUE(host.presentedSheet().has_value());
  EXPECT_TRUE(host.exists(titledPage("Select Language")));
  host.tap(byId("languageFilter.pl"));
  // Lets the host settle after the pick, before the picker is expected to be gone and the rows
  // narrowed.
  host.pump();
  EXPECT_FALSE(host.presentedSheet().has_value());
  EXPECT_EQ(rowsOf(host), (std::vector<AIProvider>{AIProvider::anthropic, AIProvider::google, AIProvider::deepL, AIProvider::azure}));
  auto badges = host.findAll(byId("languageSupportBadge"));
  ASSERT_EQ(badges.size(), 4u);
  // Badges follow row order, so index 0 is Anthropic, rated excellent, and index 3 is Azure.
  EXPECT_EQ(host.textOf(badges[0]), "Best");
  EXPECT_EQ(host.textOf(badges[3]), "Limited") << "a word that is no level reads as limited";
  // Re-tapping the chip keeps the language; another chip clears it.
  host.tap(byText("Translation"));
  EXPECT_TRUE(host.exists(byId("addProvider.clearLanguage")));
  // Anthropic rates Polish for Power Mode as well, so the badges vanish because the language was
  // cleared and not because no provider matched.
  host.tap(byText("Power Mode"));
  EXPECT_FALSE(host.exists(byId("addProvider.clearLanguage")));
  EXPECT_TRUE(host.findAll(byId("languageSupportBadge")).empty());
}

// Checks counts and order before and after the catalogue is loaded, then drives the picker alone
// through a binding that belongs to the test.
TEST(LanguageFilterPicker, CountsOverTheCatalogue) {
  testing::CatalogueHome catalogue;
  const auto& m = *catalogue.manager;
  // No document: every count 0, the other languages in declaration order.
  EXPECT_EQ(LanguageFilterPicker::otherLanguages(AddCat::translation, m),
            (std::vector<Language>{Language::italian, Language::portuguese, Language::egyptianArabic, Language::russian}));
  catalogue.load(kLanguageCatalogue);
  // The level is a floor. At limited, Polish counts Anthropic, DeepL, Azure and Google, hence 4;
  // at excellent only Anthropic is left. Russian gives 2, since DeepL's "unsupported" falls below
  // the floor.
  EXPECT_EQ(LanguageFilterPicker::providerCount(Language::polish, AddCat::translation, LanguageSupportLevel::limited, m), 4);
  EXPECT_EQ(LanguageFilterPicker::providerCount(Language::polish, AddCat::translation, LanguageSupportLevel::excellent, m), 1);
  EXPECT_EQ(LanguageFilterPicker::providerCount(Language::russian, AddCat::translation, LanguageSupportLevel::limited, m), 2);
  EXPECT_EQ(LanguageFilterPicker::providerCount(Language::polish, AddCat::formatting, LanguageSupportLevel::limited, m), 1)
      << "formatting reads the Power Mode section";
  // Russian (2) and Italian (1) before the unsupported ones, which keep their order.
  EXPECT_EQ(LanguageFilterPicker::otherLanguages(AddCat::translation, m),
            (std::vector<Language>{Language::russian, Language::italian, Language::portuguese, Language::egyptianArabic}));
  EXPECT_EQ(LanguageFilterPicker::providerCountText(1), "1 provider");
  EXPECT_EQ(LanguageFilterPicker::providerCountText(0), "0 providers");

  std::optional<Language> chosen = Language::polish;
  int dismissed = 0;
  TestHost host(Builder([&](Context& ctx) {
    // Backed by a plain variable, so the test can read what the picker wrote without the sheet
    // around it.
    Binding<std::optional<Language>> b([&] { return chosen; }, [&](std::optional<Language> l) { chosen = l; });
    return ctx.view(LanguageFilterPicker{b, AddCat::translation, catalogue.manager.get()});
  }));
  // Replaces dismiss with a counter. The host has already built the view by now, so the pump below
  // is needed before the buttons are tapped.
  host.runtime().environment().dismiss = [&] { ++dismissed; };
  host.pump();
  // The first two texts belong to Polish, with 4 ratings of which 1 is excellent; "1 provider"
  // fits Italian, which only Anthropic rates.
  EXPECT_TRUE(host.exists(byText("4 providers")));
  EXPECT_TRUE(host.exists(byText("1 excellent")));
  EXPECT_TRUE(host.exists(byText("1 provider")));
  // Cancel leaves the choice alone while clear empties it, yet both dismiss, which makes the final
  // count 2.
  host.tap(byId("languageFilter.cancel"));
  EXPECT_EQ(chosen, Language::polish);
  host.tap(byId("languageFilter.clear"));
  EXPECT_EQ(chosen, std::nullopt);
  host.runtime().invalidate();  // the binding is a plain variable here
  host.pump();
  EXPECT_FALSE(host.exists(byId("languageFilter.clear")));
  EXPECT_EQ(dismissed, 2);
}

// Covers the three states of the key dot: orange without a key, green with one, and absent for the
// local provider.
TEST(ConfiguredAIProviderRow, DotAndChips) {
  auto config = AIProviderConfig::make(AIProvider::openAI, "");
  // Set only to prove that the row shows no chip for it. The two model names expected below are
  // not set here, so they come from defaults.
  config.formattingModel = "never-shown";
  int edits = 0;
  HapticRecorder haptics;
  TestHost host(ConfiguredAIProviderRow{config, ColorScheme::dark, [&] { ++edits; }});
  EXPECT_EQ(host.get(byId("configuredProvider.keyDot")).color(prop::fill), Color::named("orange"));
  EXPECT_TRUE(host.exists(byText("gpt-4o-transcribe")));
  EXPECT_TRUE(host.exists(byText("gpt-4o-mini")));
  EXPECT_FALSE(host.exists(byText("never-shown")));
  host.tap(byId("configuredProvider.openai"));
  EXPECT_EQ(edits, 1);
  ASSERT_EQ(haptics.events().size(), 1u);
  EXPECT_EQ(haptics.events()[0], (HapticEvent{"impact", "light", 1}));

  // This host and the next are only inspected, never tapped, so an empty edit callback is enough.
  TestHost keyed(ConfiguredAIProviderRow{AIProviderConfig::make(AIProvider::deepgram, "dg-defaults-test-4712"), ColorScheme::light, {}});
  EXPECT_EQ(keyed.get(byId("configuredProvider.keyDot")).color(prop::fill), Color::named("green"));
  TestHost local(ConfiguredAIProviderRow{AIProviderConfig::make(AIProvider::local, ""), ColorScheme::light, {}});
  EXPECT_FALSE(local.exists(byId("configuredProvider.keyDot")));
}

}  // namespace
}  // namespace orvale
