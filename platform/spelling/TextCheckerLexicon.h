#pragma once
// The word list behind the text checker's guesses and completions: every word of one
// language with its frequency, searched without asking the spelling engine for suggestions
// (that engine takes milliseconds per word, far too long for a key press).
//
// Words are keyed in lower case, as UTF-16 code units (NFC; NFD for Hangul, whose
// dictionaries work in jamo, so a syllable typed half-way is a prefix of the whole one).
// The keys are sorted in one flat buffer (the words under a prefix are one contiguous run, which
// completions take with a binary search); the guesses walk a trie of the keys kept as one array
// in depth-first order, so a walk reads forwards and leaves a pruned prefix's words with one
// jump. Nothing is allocated per word or node after building.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvale::platform {

class TextCheckerLexicon {
public:
  enum class KeyForm { composed, jamo };

  // Collects the words; a word added twice (in any case) keeps its highest frequency and, for
  // display, the spelling it was added with no frequency in (the dictionary's own form), before
  // one it was counted in, and of those its lower-case spelling when it was added in lower case.
  class Builder {
  public:
    explicit Builder(KeyForm form = KeyForm::composed) : form_(form) {}
    void reserve(std::size_t words);
    // The word in any normalisation form; empty words are skipped.
    void add(std::u16string_view word, std::uint32_t frequency);
    void add(std::string_view utf8Word, std::uint32_t frequency);
    // A spelling of the language's table of replacements that writes one letter out in others
    // ("daß" for "dass", "Maedchen" for "Mädchen"): a word with `typed` in it is also taken as
    // the word with `meant` there, at the cost of a missing accent or little more. Pairs of
    // other kinds are ignored; see respelling().
    void respell(std::u16string_view typed, std::u16string_view meant);
    TextCheckerLexicon build();

  private:
    struct Pending {
      std::uint32_t keyOffset;
      std::uint32_t displayOffset;
      std::uint32_t frequency;
      std::uint16_t keyLength;
      std::uint16_t displayLength;
      bool displayIsLower;
    };
    KeyForm form_;
    std::vector<std::pair<std::u16string, std::u16string>> respellings_;
    std::vector<Pending> words_;
    std::u16string keys_;
    std::string displays_;
  };

  TextCheckerLexicon() = default;

  // Whether a pair of the replacement table (in any case) writes one letter out in plain ones,
  // or the plain ones as the letter: "ß"/"ss", "ä"/"ae", "ö"/"oe", "ü"/"ue", "æ"/"ae", "œ"/"oe".
  // Those are spellings people choose, where the keyboard lacks the letter or an older rule
  // wrote it so; the table's other pairs are sound-alike guesses, left to the slip costs.
  static bool isRespelling(std::u16string_view typed, std::u16string_view meant);

  // Words that accept() takes, within Damerau-Levenshtein distance 1 (an adjacent swap counts
  // 1) and, for a word of five characters or more, distance 2 with the same first letter, and
  // the word with one of the language's respellings undone ("daß" -> "dass");
  // best first by guessScore (the likelier slip of a more frequent word), then more frequent,
  // then nearer in length, then in key order. At most `limit`: accept() is asked only until
  // that many are taken.
  // The words two edits away are looked for only when no word one edit away that accept() takes
  // is one cheap slip from it (kCheapSlip: a letter doubled or left out, two swapped, a
  // neighbouring key or a vowel): a word that near a word is that word far more often than one
  // two slips from another (on the spelling bench's tuning half that put more slips right), and
  // the search two edits away takes most of a correction's time in the larger dictionaries.
  // With `alwaysTwoEdits` they are looked for all the same (English, whose real misspellings of
  // long words are often two slips away).
  static constexpr double kCheapSlip = 0.8;
  using Accept = std::function<bool(std::string_view word)>;
  // With `oneEditOnly`, never (for a caller that looks further in its own way).
  std::vector<std::string> guesses(std::string_view word, std::size_t limit, const Accept& accept,
                                   bool alwaysTwoEdits = false, bool oneEditOnly = false) const;

  // How far `typed` is from `meant` (both search keys) as a slip of a typist: an edit distance
  // whose steps cost by how often people make them. A missing accent is almost free; a letter
  // doubled or not, two letters swapped, a sound spelt another way (b/v, c/s, s/z, c/k, i/y,
  // g/j, m/n), a silent "h" left out or added, or a letter left out (a vowel least) cost about
  // half an edit; a vowel for another vowel or a neighbouring key a little less than an edit,
  // a little less a letter typed too many beside a neighbouring key's letter (two keys struck at
  // once), any other letter typed too many one; a wrong first letter (another letter that is no
  // neighbouring key, one too many or one left out before the rest, unless it only doubles the
  // next) or a changed final "s" (where a word's ending was typed on purpose) more. A letter written out ("ss" for "ß", "ae"
  // for "ä", "oe" for "ö" or "œ", "ue" for "ü", "ae" for "æ"), or the other way round, costs
  // little more than an accent. Hangul is measured in the keys of its layout instead
  // (hangulSlipCost).
  static double correctionCost(std::u16string_view typed, std::u16string_view meant);
  // Whether two letters' keys are neighbours on the keyboard's Latin layout (case aside).
  static bool neighbouringKeys(char32_t a, char32_t b);
  // The rank of a guess: its cost less the weight of its frequency (lower is better).
  static double guessScore(double cost, std::uint32_t frequency);
  // Words that begin with `prefix` (ignoring case) and that accept() takes, most frequent
  // first, then shorter, then in key order. At most `limit`. The prefix itself may be one.
  std::vector<std::string> completions(std::string_view prefix, std::size_t limit, const Accept& accept) const;

  // How many units of the search key `key` some word's key begins with; whether it is a
  // word's key; the units that follow `prefix` in the keys that begin with it. A walk down the
  // trie each, without allocating (but the answer).
  std::size_t knownPrefixLength(std::u16string_view key) const;
  bool hasKey(std::u16string_view key) const;
  // The frequency of the word whose search key is `key`: 0 for a word never counted, or none.
  std::uint32_t frequencyOf(std::u16string_view key) const;
  std::u16string following(std::u16string_view prefix) const;

  // The respellings the lexicon takes, as search keys (lower case).
  const std::vector<std::pair<std::u16string, std::u16string>>& respellings() const { return respellings_; }

  std::size_t size() const { return entries_.size(); }
  // The bytes held by the index (keys, spellings and entries).
  std::size_t memoryBytes() const;
  // The search key of a word: lower case, in this lexicon's normal form.
  std::u16string keyOf(std::string_view utf8Word) const;

private:
  struct Entry {
    std::uint32_t keyOffset;
    std::uint32_t displayOffset;
    std::uint32_t frequency;
    std::uint16_t keyLength;
    std::uint16_t displayLength;
  };

  std::u16string_view keyAt(std::size_t i) const { return {keys_.data() + entries_[i].keyOffset, entries_[i].keyLength}; }
  std::string_view displayAt(std::size_t i) const {
    return {displays_.data() + entries_[i].displayOffset, entries_[i].displayLength};
  }
  // The first entry after `from` whose key does not begin with `prefix` (keys from `from`
  // on that do begin with it are one run).
  std::size_t endOfRun(std::size_t from, std::u16string_view prefix) const;
  struct Found {
    std::size_t entry;
    int distance;
    bool respelt = false;  // the typed word with a respelling undone
  };
  // The entry of a key, or size() when none has it.
  std::size_t entryOf(std::u16string_view key) const;
  // Appends the entries under the trie nodes [node, nodeEnd) within `maxDistance` of the
  // query, the nodes' parents being `parents` (the units of the path to them, root first);
  // `entry` is the first entry at or after `node`.
  void search(std::u16string_view query, int maxDistance, std::u16string_view parents, std::size_t node,
              std::size_t nodeEnd, std::size_t entry, std::vector<Found>& found) const;
  // Appends the words of `ranked` that accept() takes, in order, until `out` holds `limit`;
  // no word is confirmed once it does.
  void accepted(const std::vector<std::size_t>& ranked, std::size_t limit, const Accept& accept,
                std::vector<std::string>& out) const;

  KeyForm form_ = KeyForm::composed;
  std::vector<std::pair<std::u16string, std::u16string>> respellings_;  // search keys
  std::u16string keys_;
  std::string displays_;
  std::vector<Entry> entries_;  // sorted by key
  // The trie of the keys, its nodes in depth-first order (a node's children follow it), so a
  // search reads them forwards and skips a pruned node's whole subtree with one jump.
  struct TrieNode {
    std::uint32_t endNode;   // the node after its subtree
    std::uint32_t endEntry;  // the entry after the keys under it
    char16_t unit;
    std::uint8_t depth;      // 1 for the root's children
    bool terminal;           // a key ends here
  };
  std::vector<TrieNode> nodes_;
  std::size_t longestKey_ = 0;
};

}  // namespace orvale::platform
