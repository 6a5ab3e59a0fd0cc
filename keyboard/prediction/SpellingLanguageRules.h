#pragma once
// What the spell checker knows of each language beyond its dictionary: the checker's code for
// a keyboard language, the words never corrected, the frequent typos, and the spelling rules
// that make a typed word a right form of a word the dictionary knows (the other norm of
// Portuguese, American English from the other countries' spellings, Polish name endings,
// Spanish and Arabic joined pronouns, the prefixes a language makes words with) or a word
// typed so on purpose (a letter with a mark the language does not write). Pure and
// stateless; the checker (MultiLanguageSpellChecker) decides when each applies.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orvale::keyboard {

struct SpellingLanguageRules {
  using Table = std::unordered_map<std::string_view, std::string_view>;

  // The platform checker's language for each keyboard language ("pt" -> "pt_PT").
  static const std::unordered_map<std::string_view, std::string_view>& checkerLanguageCodes();
  // Words that are never corrected and never get suggestions, by keyboard language.
  static const std::unordered_map<std::string_view, std::unordered_set<std::string_view>>& ignoreWords();
  // Frequent typos by language: lower-case typed form to its correction as it is written.
  static const std::unordered_map<std::string_view, Table>& priorityTypos();
  // The keyboard language of a code that may name a country too ("pt-BR", "pt_BR" -> "pt").
  static std::string_view baseLanguage(std::string_view language);
  static bool isIgnored(std::string_view lowerWord, std::string_view language);

  // The same word in the other norm of Portuguese ("aspecto"/"aspeto", "sinônimo"/"sinónimo").
  static std::vector<std::string> portugueseNormForms(std::string_view lowerWord);
  // The same word as American English spells it, from British, Canadian or Australian English.
  static std::vector<std::string> americanSpellings(std::string_view lowerWord);
  // The letters with marks a Latin-script language writes; none for a language not listed.
  static std::optional<std::u32string_view> markedLetters(std::string_view platformLanguage);
  // Whether a word has a marked letter its language does not write ("Straße" among Spanish).
  static bool hasForeignLetter(std::string_view lowerWord, std::string_view platformLanguage);
  // Whether two lower-case words differ only in a Polish name's ending ("Falcon", "Falconowi").
  static bool differOnlyInPolishEnding(std::string_view lowerWord, std::string_view lowerGuess);
  // A Spanish verb form without its joined pronouns and their accent ("dígame" -> "diga").
  static std::optional<std::string> spanishVerbBeforePronouns(std::string_view lowerWord);
  // The words an Arabic word is made of by its joined pronouns, articles and plural.
  static std::vector<std::string> arabicFormsOf(std::string_view word);
  // The prefixes a language makes new words of freely; none for a language without them.
  static const std::vector<std::string_view>* wordPrefixes(std::string_view platformLanguage);
};

}  // namespace orvale::keyboard
