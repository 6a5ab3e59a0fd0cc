#pragma once
// The words of a Hangul dictionary as stems and endings, and the guesses for a misspelt word
// made of them. A Korean word is a stem with particles and endings (설치 + 를, 설치하다 -> 설치하는):
// the dictionary's suffix rules give a noun hundreds of forms and a verb tens of thousands,
// far more than a word list can hold, so the forms are never listed. Whether a word is one of
// them is worked out the way the dictionary defines it: an ending its rules add, taken off,
// leaves a stem that carries the rule's flag (the stem as the rule found it: its strip put
// back, its condition met), or an ending a first ending allows after it.
//
// Guesses undo one slip on the keys of the two-set layout (HangulKeys.h): a key beside the
// right one or its shift twin, a key left out, one too many, two keys swapped; each result,
// composed as the input method composes it, that is a word, ranked by what the slip costs.
// The spelling engine still judges the guesses a caller keeps.
//
// Built once from the dictionary's files (in UTF-16, jamo as the files spell them), then only
// read: any thread may ask.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvale::platform {

class HangulWordForms {
public:
  HangulWordForms() = default;
  // From the affix file and the .dic file (its first line the count).
  static HangulWordForms build(std::u16string_view affixFile, std::u16string_view dicFile);

  bool empty() const { return stems_.empty(); }
  // Whether the word (Hangul, composed or in jamo) is a form of the dictionary.
  bool contains(std::u16string_view word) const;
  // The words one slip of a key away from `word`, cheapest slip first; at most `limit`.
  std::vector<std::u16string> guesses(std::u16string_view word, std::size_t limit) const;
  // Every word one slip away with what its slip costs, in no order.
  struct Guess {
    std::u16string word;  // composed
    double cost;
  };
  std::vector<Guess> oneSlipWords(std::u16string_view word) const;

private:
  using Flag = std::uint16_t;
  struct Rule {
    Flag flag;
    std::u16string strip;
    std::uint32_t condition = 0;     // in conditions_ (rules share a few hundred)
    std::uint32_t continuation = 0;  // in continuations_: the flags of endings allowed after it
  };
  struct Condition {
    std::vector<std::u16string> units;  // per unit at the stem's end: its characters
    std::vector<bool> negated;
  };
  std::vector<Condition> conditions_;
  std::vector<std::vector<Flag>> continuations_{1};  // sorted; the first empty
  bool setHas(std::uint32_t set, Flag flag) const;
  // Whether a stem of this flag set is a word (or ends one) alone: neither forbidden nor, when
  // `alone`, only a compound's part.
  bool usable(std::uint32_t set, bool alone) const;
  bool conditionHolds(const Rule& rule, std::u16string_view stem) const;
  // Calls visit(group, endingLength) for the rules of each ending `form` ends with, by what
  // they strip, shortest ending first, until it returns true; whether one did.
  template <typename Visit>
  bool eachEnding(std::u16string_view form, Visit&& visit) const;
  // Calls found(flag set) for each stem entry `form` is a form of (the stem itself, with an
  // ending, or with an ending after an ending), until it returns true; whether one did.
  template <typename Found>
  bool eachRoot(std::u16string_view form, bool alone, Found&& found) const;
  // Whether `form` is stems joined as a compound rule allows, the last one with its endings.
  bool isCompound(std::u16string_view form) const;
  // Where the compound rules stand after some parts: one bit per (rule, next element).
  using RuleStates = std::array<std::uint64_t, 2>;
  RuleStates closure(RuleStates states) const;
  RuleStates step(const RuleStates& states, std::uint64_t partBits) const;
  bool accepts(const RuleStates& states) const;
  // The rules' flags (as compoundBits_) a part may have next.
  std::uint64_t expected(const RuleStates& states) const;
  // The rules' flags of the stems that begin with a unit: no part begins where they miss.
  std::uint64_t firstUnitBits(char16_t unit) const;
  std::array<std::uint64_t, 256> jamoFirstBits_{};  // conjoining jamo, U+1100 on
  std::uint64_t otherFirstBits_ = 0;
  bool containsJamo(std::u16string_view jamo) const;

  std::vector<std::vector<Flag>> flagSets_;                       // sorted, by set
  std::unordered_map<std::u16string, std::vector<std::uint32_t>> stems_;  // jamo -> flag sets
  // A bit per hash of the stems, small enough for the processor's cache: most strings a guess
  // asks about are no stem, and the bit says so without a walk of the table.
  std::vector<std::uint64_t> stemBits_;
  bool maybeStem(std::u16string_view text) const;
  std::vector<Rule> rules_;
  // The endings read from a word's last unit back: node 0 the root, a node's rules those whose
  // ending is the path to it; a child by (node << 16 | unit).
  struct StripGroup {
    std::u16string strip;
    std::vector<std::uint32_t> rules;
  };
  // A trie's edges, (node << 16 | unit) -> child, in one open-addressed table: a guess walks
  // them hundreds of times, and a node-based map costs a cache miss more a step.
  struct Edges {
    std::vector<std::uint64_t> keys;  // key + 1; 0 is a free slot
    std::vector<std::uint32_t> children;
    std::uint64_t mask = 0;
    static Edges of(const std::unordered_map<std::uint64_t, std::uint32_t>& edges);
    // The child, or 0 (the root is nobody's child).
    std::uint32_t find(std::uint32_t node, char16_t unit) const;
  };
  std::vector<std::vector<StripGroup>> endingRules_{1};  // the rules at a node by what they strip
  Edges endingChildren_;
  std::vector<bool> followable_;  // by flag: some ending allows it after itself
  Flag forbidden_ = 0, onlyInCompound_ = 0;
  // Compound rules: each element a flag and how often it comes ('1', '?' or '*').
  struct Element {
    std::uint8_t bit;  // the flag's place among the rules' flags (compoundBits_)
    char times;
  };
  std::vector<Flag> ruleFlags_;              // the rules' flags; a set's bits say which it has
  std::vector<std::uint64_t> compoundBits_;  // by flag set
  std::vector<std::uint8_t> marks_;          // by flag set: 1 forbidden, 2 only in compounds
  std::vector<std::vector<Element>> compoundRules_;
  std::vector<std::size_t> ruleStart_;  // a rule's first state
  // The stems a compound may begin or go on with, read forwards like the endings.
  std::vector<std::vector<std::uint32_t>> partSets_{1};
  Edges partChildren_;
};

}  // namespace orvale::platform
