/*
 * Holds the spelling rules to pairs of words and single answers. A table row passes when the
 * wanted form is, or is not, among the forms made of the typed word, whatever else that list
 * holds. The later tests put one question each about word endings, foreign letters and language
 * codes, and most pair a word the rule accepts with one it must refuse.
 */
#include "keyboard/prediction/SpellingLanguageRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using orvale::keyboard::SpellingLanguageRules;

namespace {

// Matches whole strings byte for byte, so a form that differs only in an accent or a capital does
// not count.
bool contains(const std::vector<std::string>& forms, const std::string& form) {
  return std::find(forms.begin(), forms.end(), form) != forms.end();
}

}  // namespace

// Each rule makes the other spelling where that spelling is written, and nothing from a
// misspelling of the word itself.
TEST(SpellingLanguageRules, MakeTheOtherSpellingsOfAWordAndNoneOfAMisspelling) {
  struct Case {
    const char* typed;
    const char* form;
    bool made;
  };
  // The two false rows undergo the same letter changes as the true ones: "our" to "or" would turn
  // "glamourous" into "glamorous", and halving "ll" would turn "callibrating" into "calibrating".
  // A rule loose enough to do that would be correcting mistakes.
  const Case american[] = {
      {"colour", "color", true},          {"neighbourhood", "neighborhood", true}, {"realise", "realize", true},
      {"centre", "center", true},         {"travelled", "traveled", true},        {"defence", "defense", true},
      {"glamourous", "glamorous", false}, {"callibrating", "calibrating", false},
  };
  for (const auto& c : american)
    EXPECT_EQ(contains(SpellingLanguageRules::americanSpellings(c.typed), c.form), c.made) << c.typed << " -> " << c.form;
  // The forms go both ways: "sinônimo" is the Brazilian spelling and gets the European one, while
  // "secção" is European and gets the Brazilian one.
  const Case portuguese[] = {
      {"aspecto", "aspeto", true},
      {"sinônimo", "sinónimo", true},
      {"secção", "seção", true},
  };
  for (const auto& c : portuguese)
    EXPECT_EQ(contains(SpellingLanguageRules::portugueseNormForms(c.typed), c.form), c.made) << c.typed << " -> " << c.form;
}

TEST(SpellingLanguageRules, TellTheFormsALanguageMakesOfAWord) {
  // The ending may be on one word or on both: "falconu" and "falcona" share the stem "falcon".
  // Equal words are no pair, and "kot" and "kat" differ inside the stem.
  EXPECT_TRUE(SpellingLanguageRules::differOnlyInPolishEnding("falcon", "falconowi"));
  EXPECT_TRUE(SpellingLanguageRules::differOnlyInPolishEnding("falconu", "falcona"));
  EXPECT_FALSE(SpellingLanguageRules::differOnlyInPolishEnding("falcon", "falcon"));
  EXPECT_FALSE(SpellingLanguageRules::differOnlyInPolishEnding("kot", "kat"));

  // The pronoun "los" goes, and so does the accent that Spanish writes only because the pronoun
  // lengthens the word.
  EXPECT_EQ(SpellingLanguageRules::spanishVerbBeforePronouns("configúrelos"), "configure");
  EXPECT_EQ(SpellingLanguageRules::spanishVerbBeforePronouns("configurelos"), std::nullopt);  // no accent: no such form
  EXPECT_EQ(SpellingLanguageRules::spanishVerbBeforePronouns("casa"), std::nullopt);

  EXPECT_TRUE(SpellingLanguageRules::hasForeignLetter("straße", "es_ES"));
  EXPECT_FALSE(SpellingLanguageRules::hasForeignLetter("canción", "es_ES"));
  EXPECT_FALSE(SpellingLanguageRules::hasForeignLetter("straße", "zh_Hans"));  // no Latin marks listed
}

TEST(SpellingLanguageRules, ReadTheLanguageOfACodeWithItsCountry) {
  EXPECT_EQ(SpellingLanguageRules::baseLanguage("pt-BR"), "pt");
  EXPECT_EQ(SpellingLanguageRules::baseLanguage("pt_BR"), "pt");
  EXPECT_EQ(SpellingLanguageRules::baseLanguage("de"), "de");
  // The country is dropped before the look-up, so Austrian German shares the ignored words of
  // "de".
  EXPECT_TRUE(SpellingLanguageRules::isIgnored("dass", "de_AT"));
  EXPECT_FALSE(SpellingLanguageRules::isIgnored("dass", "en"));
  EXPECT_EQ(SpellingLanguageRules::checkerLanguageCodes().at("arz"), "ar_EG");
}
