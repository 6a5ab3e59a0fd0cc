#pragma once
// The full word forms of a Hunspell dictionary: each stem of the .dic file with every prefix
// and suffix its flags allow, and a prefix together with a suffix where both rules allow the
// pair (the cross-product mark), one affix level deep, as the dictionary tools' expansion does;
// and a prefix a suffix's own continuation flags name before that suffix's form (Arabic's
// dictionary gives its article and conjunctions, "وال", so: a stem's flags name suffixes only).
// The text checker builds its guesses from these forms, so a plural, a past tense or an adverb
// is a candidate like its stem. Forms are only candidates: Hunspell still judges each guess.
//
// Everything here works on UTF-16 text the caller has decoded from the dictionary's encoding.
// Flags may be single characters (the default, also "FLAG UTF-8"), two characters ("FLAG
// long") or numbers ("FLAG num"), and a .dic line may name its flags by an "AF" alias.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvale::platform {

class TextCheckerAffixes {
public:
  // Parses the affix file; lines it does not use are ignored.
  static TextCheckerAffixes parse(std::u16string_view affixFile);

  // The forms of one .dic line (its stem, its flags and any morphological fields): the stem
  // itself unless it needs an affix, then each affixed form. A stem that is forbidden or lives
  // only inside compounds gives nothing, and an affix that only makes a compound part (it
  // carries the compound-only, affix-needing or circumfix flag) gives no form: none of those
  // is a word of its own. A form may come more than once; `emit` sees at most `maxForms` of them.
  // With `detached`, a prefix a suffix's continuation names is left out (see detachedPrefixes()).
  // Not for two threads at once on one instance.
  void expand(std::u16string_view dicLine, const std::function<void(std::u16string_view)>& emit,
              std::size_t maxForms = 4096, bool detached = false) const;

  // The prefixes that come before a word only through a suffix's continuation flags (Arabic's
  // article and conjunctions: "ال", "وال", "بال"), as the text they strip from the word after
  // them and the text they put before it, each pair once, longest prefix first. They go before
  // nearly every form, so listing each form with each of them multiplies a dictionary's forms
  // many times over; a checker may leave them out of its forms and look a word up without them.
  struct Detached {
    std::u16string strip;
    std::u16string affix;
  };
  const std::vector<Detached>& detachedPrefixes() const { return detached_; }

  // The stem of a .dic line: up to the first unescaped "/" or white space, "\/" read as "/".
  static std::u16string stemOf(std::u16string_view dicLine);

  std::size_t ruleCount() const;
  // The replacement table (REP lines: a spelling people write and the one meant, in the
  // file's order), "_" read as a space; anchors ("^", "$") kept.
  const std::vector<std::pair<std::u16string, std::u16string>>& replacements() const { return replacements_; }

private:
  enum class FlagForm { single, pairs, numbers };
  using Flag = std::u32string;  // one flag in any form, compared whole

  // One element of a condition: a character, any character, or a (negated) set.
  struct ConditionPart {
    std::u16string characters;  // empty with `any`
    bool any = false;
    bool negated = false;
    bool matches(char16_t c) const;
  };
  struct Rule {
    std::u16string strip;
    std::u16string affix;
    std::vector<ConditionPart> condition;
    bool noWordAlone = false;  // the affixed form lives only in compounds or needs another affix
    std::vector<Flag> prefixesAfter;  // a suffix's continuation flags that name prefixes
  };
  struct RuleSet {
    bool prefix = false;
    bool crossProduct = false;
    std::vector<Rule> rules;
    // The rules by the one character a stem must end with (a prefix rule: begin with) for
    // them to apply, where their strip or condition names one; the rest apply to any.
    std::unordered_map<char16_t, std::vector<std::uint32_t>> byEdge;
    std::vector<std::uint32_t> anyEdge;
    // The rules that may apply to `stem`, in the set's order.
    void candidates(std::u16string_view stem, std::vector<std::uint32_t>& out) const;
  };

  // The flags of a .dic line's flag field; `aliased`: the field may be an alias number.
  std::vector<Flag> flagsOf(std::u16string_view field, bool aliased = true) const;
  bool applies(const Rule& rule, std::u16string_view stem, bool prefix) const;

  FlagForm form_ = FlagForm::single;
  std::vector<std::pair<std::u16string, std::u16string>> replacements_;
  std::vector<Detached> detached_;
  std::vector<std::u16string> aliases_;  // AF 1 is aliases_[0]
  std::unordered_map<Flag, RuleSet> sets_;
  Flag needAffix_, onlyInCompound_, forbidden_, circumfix_;
  // What a .dic line's flag field comes to, worked out once per distinct field (a dictionary
  // has a few thousand, over hundreds of thousands of lines). Filled by expand(), so one
  // instance expands on one thread at a time.
  struct Resolved {
    std::vector<const RuleSet*> prefixes, suffixes;
    bool forbidden = false, needsAffix = false, onlyInCompound = false;
  };
  // It points into `sets_`: a copy starts empty (a move takes both along).
  struct ResolvedCache {
    std::unordered_map<std::u16string, Resolved> map;
    // The prefix sets a suffix rule's continuation names (its `prefixesAfter`).
    std::unordered_map<const Rule*, std::vector<const RuleSet*>> prefixesAfter;
    ResolvedCache() = default;
    ResolvedCache(const ResolvedCache&) {}
    ResolvedCache& operator=(const ResolvedCache&) {
      map.clear();
      prefixesAfter.clear();
      return *this;
    }
    ResolvedCache(ResolvedCache&&) = default;
    ResolvedCache& operator=(ResolvedCache&&) = default;
  };
  mutable ResolvedCache resolved_;
};

// The blanks that part an affix-file line's fields (space, tab, a CR left by a CRLF file).
inline bool isAffixBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }
// The fields of one affix-file line, split at blanks.
std::vector<std::u16string_view> affixFields(std::u16string_view line);

}  // namespace orvale::platform
