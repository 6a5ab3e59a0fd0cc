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
    std::vector<std::u16string> condition;  // per unit at the stem's end: its characters
    std::vector<bool> negated;
    std::vector<Flag> continuation;  // sorted: endings allowed after this one
  };
  bool stemHas(const std::u16string& stem, Flag flag) const;
  bool conditionHolds(const Rule& rule, std::u16string_view stem) const;
  // Whether `form` is a stem with one ending whose rule carries `flag` among its endings
  // that may follow (`flag` 0: any ending).
  bool endsWithOneEnding(std::u16string_view form, Flag following, std::u16string& stem) const;
  // Calls visit(rule, endingLength) for each ending `form` ends with, shortest first, until
  // it returns true; whether one did.
  template <typename Visit>
  bool eachEnding(std::u16string_view form, Visit&& visit) const;
  bool containsJamo(std::u16string_view jamo) const;

  std::vector<std::vector<Flag>> flagSets_;                       // sorted, by set
  std::unordered_map<std::u16string, std::vector<std::uint32_t>> stems_;  // jamo -> flag sets
  std::vector<Rule> rules_;
  // The endings read from a word's last unit back: node 0 the root, a node's rules those whose
  // ending is the path to it; a child by (node << 16 | unit).
  std::vector<std::vector<std::uint32_t>> endingRules_{1};
  std::unordered_map<std::uint64_t, std::uint32_t> endingChildren_;
  std::vector<bool> followable_;  // by flag: some ending allows it after itself
  Flag forbidden_ = 0;
};

}  // namespace orvale::platform
