// A Hangul dictionary's stems and suffix rules, read for telling its words and for guessing
// the word a slip of a key made.

#include "platform/spelling/HangulWordForms.h"

#include "platform/spelling/HangulKeys.h"
#include "platform/spelling/TextCheckerAffixes.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <unordered_set>

namespace orvale::platform {

namespace {

// Lines come without their newline and empty ones are passed on too; a last line with no newline
// still counts. The views point into text.
template <typename Visit>
void eachAffixOrDicLine(std::u16string_view text, Visit&& visit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(u'\n', pos);
    if (end == std::u16string_view::npos) end = text.size();
    visit(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

// Gives 0 for an empty field or one with a character that is no digit, so 0 serves the callers as
// no number.
std::size_t numberOf(std::u16string_view field) {
  std::size_t n = 0;
  for (const char16_t c : field) {
    if (c < u'0' || c > u'9') return 0;
    n = n * 10 + static_cast<std::size_t>(c - u'0');
  }
  return n;
}

// Syllables in conjoining jamo, as the dictionary spells its words.
std::u16string toJamo(std::u16string_view word) {
  std::u16string out;
  out.reserve(word.size() * 3);
  for (const char16_t c : word) {
    // The code is split as in hangulKeys, but a compound stays one unit here: 닭 (code 1773)
    // becomes U+1103, U+1161 and U+11B0. U+11A7 is one below the first final, since final 0 means
    // none.
    if (c >= 0xAC00 && c <= 0xD7A3) {
      const int code = c - 0xAC00;
      out += static_cast<char16_t>(0x1100 + code / 588);
      out += static_cast<char16_t>(0x1161 + (code % 588) / 28);
      if (code % 28) out += static_cast<char16_t>(0x11A7 + code % 28);
    } else {
      out += c;
    }
  }
  return out;
}

bool isLoneJamo(char16_t c) { return c >= 0x3131 && c <= 0x318E; }

constexpr std::size_t kStemBits = std::size_t{1} << 21;

// The shift folds the hash's high bits into the low ones the mask keeps. build and maybeStem must
// both use this function, or stems would seem missing.
std::size_t stemBit(std::u16string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char16_t c : text) h = (h ^ c) * 1099511628211ull;
  return static_cast<std::size_t>(h ^ (h >> 29)) & (kStemBits - 1);
}

}  // namespace

// Reads the affix file twice, then the dictionary, then derives the lookup tables. The first pass
// only learns whether flags are numbers, since the second cannot parse flags without knowing it.
// Endings go into a trie read from the word's end, compound parts into one read from the start,
// and equal flag sets among the stems share one number. The tables indexed by set number come
// after the stems, which still add sets.
HangulWordForms HangulWordForms::build(std::u16string_view affixFile, std::u16string_view dicFile) {
  HangulWordForms forms;
  bool numbers = false;
  eachAffixOrDicLine(affixFile, [&](std::u16string_view line) {
    const auto f = affixFields(line);
    if (f.size() >= 2 && f[0] == u"FLAG" && f[1] == u"num") numbers = true;
  });
  const auto flagList = [&](std::u16string_view field) {
    std::vector<Flag> out;
    if (numbers) {
      std::size_t start = 0;
      while (start < field.size()) {
        std::size_t end = field.find(u',', start);
        if (end == std::u16string_view::npos) end = field.size();
        // Numbers that do not parse, are 0 or exceed 16 bits are dropped: 12,x,70000 leaves only
        // 12.
        if (const std::size_t n = numberOf(field.substr(start, end - start)); n > 0 && n <= 0xFFFF)
          out.push_back(static_cast<Flag>(n));
        start = end + 1;
      }
    } else {
      for (const char16_t c : field) out.push_back(static_cast<Flag>(c));
    }
    // setHas and the follower test in eachRoot use binary_search, so the lists must be sorted;
    // sorting also makes equal sets give equal keys in setIds.
    std::sort(out.begin(), out.end());
    return out;
  };
  // Flags named on a line are an alias's number when the file has aliases.
  const auto flagsOf = [&](std::u16string_view field) -> std::vector<Flag> {
    if (!forms.flagSets_.empty()) {
      const std::size_t n = numberOf(field);
      if (n >= 1 && n <= forms.flagSets_.size()) return forms.flagSets_[n - 1];
    }
    return flagList(field);
  };
  bool aliasHeader = false;
  std::unordered_map<Flag, bool> headerSeen;
  std::unordered_map<std::uint64_t, std::uint32_t> endingEdges, partEdges;
  std::unordered_map<std::u16string, std::uint32_t> conditionIds, continuationIds;
  eachAffixOrDicLine(affixFile, [&](std::u16string_view line) {
    const auto f = affixFields(line);
    if (f.empty() || f[0].front() == u'#') return;
    if (f[0] == u"AF" && f.size() >= 2) {
      // The first AF line is the count and adds no set, so alias 1 lands at index 0.
      if (aliasHeader) forms.flagSets_.push_back(flagList(f[1]));
      aliasHeader = true;
      return;
    }
    if (f[0] == u"FORBIDDENWORD" && f.size() >= 2) {
      const auto flag = flagList(f[1]);
      if (!flag.empty()) forms.forbidden_ = flag.front();
      return;
    }
    if (f[0] == u"ONLYINCOMPOUND" && f.size() >= 2) {
      const auto flag = flagList(f[1]);
      if (!flag.empty()) forms.onlyInCompound_ = flag.front();
      return;
    }
    if (f[0] == u"COMPOUNDRULE" && f.size() >= 2) {
      // The first line is the count; a rule names its flags in parentheses ("(12)*(13)").
      std::vector<Element> rule;
      const std::u16string_view r = f[1];
      for (std::size_t k = 0; k < r.size();) {
        if (r[k] != u'(') return;
        const std::size_t close = r.find(u')', k);
        if (close == std::u16string_view::npos) return;
        const std::size_t n = numberOf(r.substr(k + 1, close - k - 1));
        if (n == 0 || n > 0xFFFF) return;
        k = close + 1;
        char times = '1';
        if (k < r.size() && (r[k] == u'*' || r[k] == u'?')) times = static_cast<char>(r[k++]);
        auto at = std::find(forms.ruleFlags_.begin(), forms.ruleFlags_.end(), static_cast<Flag>(n));
        if (at == forms.ruleFlags_.end()) {
          if (forms.ruleFlags_.size() == 64) return;  // more than a set's bits can say
          at = forms.ruleFlags_.insert(at, static_cast<Flag>(n));
        }
        rule.push_back(Element{static_cast<std::uint8_t>(at - forms.ruleFlags_.begin()), times});
      }
      // A rule takes one state per element and one more for its end. A first rule of two elements
      // holds states 0 to 2, so the next begins at 3.
      const std::size_t states =
          forms.ruleStart_.empty() ? 0 : forms.ruleStart_.back() + forms.compoundRules_.back().size() + 1;
      if (rule.empty() || states + rule.size() + 1 > 128) return;  // more than the states' bits
      forms.ruleStart_.push_back(states);
      forms.compoundRules_.push_back(std::move(rule));
      return;
    }
    if (f[0] != u"SFX" || f.size() < 4) return;
    const auto flag = flagList(f[1]);
    if (flag.empty()) return;
    // The first SFX line of a flag is its header; it can have four fields as well, so only this
    // record tells it from a rule.
    if (!headerSeen[flag.front()]) {
      headerSeen[flag.front()] = true;  // flag, cross product, count
      return;
    }
    Rule rule;
    rule.flag = flag.front();
    if (f[2] != u"0") rule.strip = std::u16string(f[2]);
    std::u16string_view affix = f[3];
    if (const auto slash = affix.find(u'/'); slash != std::u16string_view::npos) {
      const std::u16string field(affix.substr(slash + 1));
      auto [it, added] = continuationIds.try_emplace(field, static_cast<std::uint32_t>(forms.continuations_.size()));
      if (added) forms.continuations_.push_back(flagsOf(field));
      rule.continuation = it->second;
      affix = affix.substr(0, slash);
    }
    if (affix == u"0") affix = {};
    if (affix.empty()) return;  // a form no longer than its stem: the stems are words already
    const std::u16string_view condition = f.size() >= 5 ? f[4] : std::u16string_view(u".");
    auto [known, fresh] =
        conditionIds.try_emplace(std::u16string(condition), static_cast<std::uint32_t>(forms.conditions_.size()));
    if (fresh) {
      // One entry per unit of the stem's end: the characters listed and whether they are barred.
      // [^ab]c gives ab, barred, and then c, allowed.
      Condition parsed;
      for (std::size_t k = 0; k < condition.size(); ++k) {
        if (condition[k] == u'.') {
          parsed.units.emplace_back();
          parsed.negated.push_back(true);  // excludes nothing
        } else if (condition[k] == u'[') {
          std::size_t close = condition.find(u']', k + 1);
          if (close == std::u16string_view::npos) close = condition.size();
          std::u16string_view inside = condition.substr(k + 1, close - k - 1);
          const bool negated = !inside.empty() && inside.front() == u'^';
          if (negated) inside.remove_prefix(1);
          parsed.units.emplace_back(inside);
          parsed.negated.push_back(negated);
          k = close;
        } else {
          parsed.units.emplace_back(1, condition[k]);
          parsed.negated.push_back(false);
        }
      }
      forms.conditions_.push_back(std::move(parsed));
    }
    rule.condition = known->second;
    // Taken before the rule is stored at the end of this step, so nothing may return in between,
    // or the index would name another rule.
    const auto index = static_cast<std::uint32_t>(forms.rules_.size());
    std::uint32_t node = 0;
    // The ending is entered last unit first, because eachEnding walks a word back from its end. An
    // edge's key is the parent node above the 16 bits of the unit.
    for (std::size_t k = affix.size(); k-- > 0;) {
      const std::uint64_t edge = (static_cast<std::uint64_t>(node) << 16) | affix[k];
      auto [child, added] = endingEdges.try_emplace(edge, static_cast<std::uint32_t>(forms.endingRules_.size()));
      if (added) forms.endingRules_.emplace_back();
      node = child->second;
    }
    // Rules with the same ending and strip form one group, so eachRoot rebuilds and looks up their
    // stem once for them all.
    auto& groups = forms.endingRules_[node];
    auto group = std::find_if(groups.begin(), groups.end(), [&](const StripGroup& g) { return g.strip == rule.strip; });
    if (group == groups.end()) group = groups.insert(groups.end(), StripGroup{rule.strip, {}});
    group->rules.push_back(index);
    // Marks the flags that some ending lets follow it; eachRoot skips the search for a second
    // ending when the outer flag is not among them.
    for (const Flag next : forms.continuations_[rule.continuation]) {
      if (forms.followable_.size() <= next) forms.followable_.resize(next + 1u, false);
      forms.followable_[next] = true;
    }
    forms.rules_.push_back(std::move(rule));
  });
  // The stems, each with the sets of flags its lines give it.
  std::unordered_map<std::u16string, std::uint32_t> setIds;
  for (std::uint32_t i = 0; i < forms.flagSets_.size(); ++i) {
    std::u16string key;
    for (Flag fl : forms.flagSets_[i]) key += static_cast<char16_t>(fl);
    setIds.emplace(std::move(key), i);
  }
  bool first = true;
  eachAffixOrDicLine(dicFile, [&](std::u16string_view line) {
    if (first) {
      first = false;
      return;
    }
    std::size_t end = 0;
    while (end < line.size() && line[end] != u'/' && !isAffixBlank(line[end])) ++end;
    if (end == 0) return;
    std::u16string stem(line.substr(0, end));
    std::u16string_view flagField;
    if (end < line.size() && line[end] == u'/') {
      std::size_t stop = end + 1;
      while (stop < line.size() && !isAffixBlank(line[stop])) ++stop;
      flagField = line.substr(end + 1, stop - end - 1);
    }
    std::vector<Flag> flags = flagsOf(flagField);
    std::u16string key;
    for (Flag fl : flags) key += static_cast<char16_t>(fl);
    auto [it, added] = setIds.try_emplace(key, static_cast<std::uint32_t>(forms.flagSets_.size()));
    if (added) forms.flagSets_.push_back(std::move(flags));
    // A stem on several lines keeps one set per line; the checks take each set by itself, so flags
    // of two entries are not combined.
    forms.stems_[std::move(stem)].push_back(it->second);
  });
  forms.stemBits_.assign(kStemBits / 64, 0);
  for (const auto& [stem, sets] : forms.stems_) {
    const std::size_t bit = stemBit(stem);
    forms.stemBits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  for (std::uint32_t set = 0; set < forms.flagSets_.size(); ++set) {
    std::uint64_t bits = 0;
    // Bit k says that the set holds ruleFlags_[k], the numbering the rule elements use, so
    // matching a part against an element is one bit test.
    for (std::size_t k = 0; k < forms.ruleFlags_.size(); ++k)
      if (forms.setHas(set, forms.ruleFlags_[k])) bits |= std::uint64_t{1} << k;
    forms.compoundBits_.push_back(bits);
    // 1 marks a forbidden word, 2 one allowed only inside a compound; usable reads these. A flag
    // of 0 turns its mark off.
    forms.marks_.push_back(static_cast<std::uint8_t>((forms.forbidden_ && forms.setHas(set, forms.forbidden_) ? 1 : 0) |
                                                     (forms.onlyInCompound_ && forms.setHas(set, forms.onlyInCompound_) ? 2 : 0)));
  }
  // The stems a compound begins or goes on with: those with a flag of a rule's.
  for (const auto& [stem, sets] : forms.stems_)
    for (const std::uint32_t set : sets) {
      if (forms.compoundBits_[set] == 0 || stem.empty()) continue;
      // Conjoining jamo have a mask per first unit; other first characters share one, which can
      // let too much through but not too little.
      if (stem[0] >= 0x1100 && stem[0] < 0x1200)
        forms.jamoFirstBits_[stem[0] - 0x1100u] |= forms.compoundBits_[set];
      else
        forms.otherFirstBits_ |= forms.compoundBits_[set];
      std::uint32_t node = 0;
      for (const char16_t c : stem) {
        auto [child, added] = partEdges.try_emplace((static_cast<std::uint64_t>(node) << 16) | c,
                                                     static_cast<std::uint32_t>(forms.partSets_.size()));
        if (added) forms.partSets_.emplace_back();
        node = child->second;
      }
      forms.partSets_[node].push_back(set);
    }
  forms.endingChildren_ = Edges::of(endingEdges);
  forms.partChildren_ = Edges::of(partEdges);
  return forms;
}

namespace {
std::uint64_t edgeSlot(std::uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> 20; }
}  // namespace

HangulWordForms::Edges HangulWordForms::Edges::of(const std::unordered_map<std::uint64_t, std::uint32_t>& edges) {
  Edges out;
  // The size is a power of two for the mask and at least twice the number of edges (100 edges take
  // 256 slots), so free slots remain and a probe in find comes to an end.
  std::size_t size = 16;
  while (size < edges.size() * 2) size *= 2;
  out.keys.assign(size, 0);
  out.children.assign(size, 0);
  out.mask = size - 1;
  for (const auto& [key, child] : edges) {
    std::uint64_t slot = edgeSlot(key) & out.mask;
    while (out.keys[slot] != 0) slot = (slot + 1) & out.mask;
    // Stored plus one, since 0 marks a free slot and an edge from node 0 on unit 0 has key 0.
    out.keys[slot] = key + 1;
    out.children[slot] = child;
  }
  return out;
}

// Gives 0 where no edge leads on; the callers take that as the end of their walk, node 0 being the
// root.
std::uint32_t HangulWordForms::Edges::find(std::uint32_t node, char16_t unit) const {
  if (keys.empty()) return 0;
  const std::uint64_t key = ((static_cast<std::uint64_t>(node) << 16) | unit) + 1;
  for (std::uint64_t slot = edgeSlot(key - 1) & mask;; slot = (slot + 1) & mask) {
    if (keys[slot] == key) return children[slot];
    if (keys[slot] == 0) return 0;
  }
}

// False is certain, true only likely: different texts can share a bit, so the caller still looks
// in stems_.
bool HangulWordForms::maybeStem(std::u16string_view text) const {
  if (stemBits_.empty()) return false;
  const std::size_t bit = stemBit(text);
  return (stemBits_[bit / 64] >> (bit % 64)) & 1u;
}

bool HangulWordForms::setHas(std::uint32_t set, Flag flag) const {
  const auto& flags = flagSets_[set];
  return std::binary_search(flags.begin(), flags.end(), flag);
}

// Mask 3 bars both marks for a word standing alone; mask 1 bars only forbidden ones, so that a
// compound may use the others.
bool HangulWordForms::usable(std::uint32_t set, bool alone) const {
  return (marks_[set] & (alone ? 3 : 1)) == 0;
}

// Compares the condition with the last units of the stem, its stripped part already put back. A
// dot is an empty barred set: in is false and negated is true, so it passes.
bool HangulWordForms::conditionHolds(const Rule& rule, std::u16string_view stem) const {
  const Condition& condition = conditions_[rule.condition];
  const std::size_t n = condition.units.size();
  if (stem.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const bool in = condition.units[i].find(stem[stem.size() - n + i]) != std::u16string::npos;
    if (in == condition.negated[i]) return false;
  }
  return true;
}

// Calls visit for each ending of the form that some rule has, shortest first, with the rules
// grouped by strip, and stops with true when visit returns true. The ending may be the whole form,
// which the callers turn away.
template <typename Visit>
bool HangulWordForms::eachEnding(std::u16string_view form, Visit&& visit) const {
  std::uint32_t node = 0;
  for (std::size_t a = 1; a <= form.size(); ++a) {
    node = endingChildren_.find(node, form[form.size() - a]);
    if (node == 0) return false;
    for (const StripGroup& group : endingRules_[node])
      if (visit(group, a)) return true;
  }
  return false;
}

// Undoes up to two endings to find stems that give the form, and hands each matching flag set to
// found until that returns true. The form is tried as a stem itself, then with one ending taken
// off, then with two. A rule counts only if its condition holds on the text it was added to, and
// its flag is on the stem's set or, for an outer ending, among the inner one's followers.
template <typename Found>
bool HangulWordForms::eachRoot(std::u16string_view form, bool alone, Found&& found) const {
  // A guess asks this of hundreds of strings: the buffers stay (no call nests in another).
  thread_local std::u16string stem, inner;
  // The flag sets of `stem`, nothing when it is no stem.
  const auto setsOf = [&]() -> const std::vector<std::uint32_t>* {
    if (!maybeStem(stem)) return nullptr;
    const auto it = stems_.find(stem);
    return it == stems_.end() ? nullptr : &it->second;
  };
  stem.assign(form);
  if (const auto* sets = stem.empty() ? nullptr : setsOf())
    for (const std::uint32_t set : *sets)
      if (usable(set, alone) && found(set)) return true;
  // An ending never takes the whole word: something of the stem stays before it.
  return eachEnding(form, [&](const StripGroup& outer, std::size_t length) {
    if (length >= form.size()) return false;
    inner.assign(form.substr(0, form.size() - length));
    inner += outer.strip;
    if (inner.empty()) return false;
    // setsOf reads stem, while inner keeps this text for the conditions and for body below. The
    // search for a second ending overwrites stem, so the two must stay apart.
    stem = inner;
    if (const auto* sets = setsOf())
      for (const std::uint32_t r : outer.rules) {
        const Rule& rule = rules_[r];
        if (!conditionHolds(rule, inner)) continue;
        for (const std::uint32_t set : *sets)
          if (setHas(set, rule.flag) && usable(set, alone) && found(set)) return true;
      }
    // An ending after another: the outer one's flag among the inner one's followers.
    const std::u16string_view body = inner;
    // Runs even when inner is no stem, because a form between two endings need not be in the
    // dictionary.
    for (const std::uint32_t r : outer.rules) {
      const Rule& rule = rules_[r];
      if (rule.flag >= followable_.size() || !followable_[rule.flag] || !conditionHolds(rule, inner)) continue;
      const bool done = eachEnding(body, [&](const StripGroup& first, std::size_t firstLength) {
        if (firstLength >= body.size()) return false;
        stem.assign(body.substr(0, body.size() - firstLength));
        stem += first.strip;
        if (stem.empty()) return false;
        const auto* sets = setsOf();
        if (!sets) return false;
        for (const std::uint32_t f : first.rules) {
          const Rule& firstRule = rules_[f];
          const auto& followers = continuations_[firstRule.continuation];
          if (!std::binary_search(followers.begin(), followers.end(), rule.flag) ||
              !conditionHolds(firstRule, stem))
            continue;
          for (const std::uint32_t set : *sets)
            if (setHas(set, firstRule.flag) && usable(set, alone) && found(set)) return true;
        }
        return false;
      });
      if (done) return true;
    }
    return false;
  });
}

namespace {
bool stateSet(const std::array<std::uint64_t, 2>& s, std::size_t i) { return (s[i / 64] >> (i % 64)) & 1u; }
void setState(std::array<std::uint64_t, 2>& s, std::size_t i) { s[i / 64] |= std::uint64_t{1} << (i % 64); }
}  // namespace

// One pass upwards is enough, as a state set at i + 1 is looked at next. For a rule A*B the start
// 0 becomes 0 and 1.
HangulWordForms::RuleStates HangulWordForms::closure(RuleStates states) const {
  // An optional or repeated element may be passed over.
  for (std::size_t r = 0; r < compoundRules_.size(); ++r)
    for (std::size_t i = 0; i < compoundRules_[r].size(); ++i)
      if (stateSet(states, ruleStart_[r] + i) && compoundRules_[r][i].times != '1') setState(states, ruleStart_[r] + i + 1);
  return states;
}

// Moves on each live state whose element takes the part. For A*B with states 0 and 1, an A keeps 0
// and closure adds 1 again; a B leads to 2, the rule's end.
HangulWordForms::RuleStates HangulWordForms::step(const RuleStates& states, std::uint64_t partBits) const {
  RuleStates next{};
  for (std::size_t r = 0; r < compoundRules_.size(); ++r)
    for (std::size_t i = 0; i < compoundRules_[r].size(); ++i) {
      const Element& e = compoundRules_[r][i];
      if (stateSet(states, ruleStart_[r] + i) && ((partBits >> e.bit) & 1u))
        setState(next, ruleStart_[r] + (e.times == '*' ? i : i + 1));
    }
  return closure(next);
}

bool HangulWordForms::accepts(const RuleStates& states) const {
  for (std::size_t r = 0; r < compoundRules_.size(); ++r)
    if (stateSet(states, ruleStart_[r] + compoundRules_[r].size())) return true;
  return false;
}

std::uint64_t HangulWordForms::expected(const RuleStates& states) const {
  std::uint64_t bits = 0;
  for (std::size_t r = 0; r < compoundRules_.size(); ++r)
    for (std::size_t i = 0; i < compoundRules_[r].size(); ++i)
      if (stateSet(states, ruleStart_[r] + i)) bits |= std::uint64_t{1} << compoundRules_[r][i].bit;
  return bits;
}

std::uint64_t HangulWordForms::firstUnitBits(char16_t unit) const {
  return unit >= 0x1100 && unit < 0x1200 ? jamoFirstBits_[unit - 0x1100u] : otherFirstBits_;
}

// Goes through the form left to right, keeping at each place the rule states reached by the splits
// that end a part there. Parts only lead to later places, so at[p] is complete when the loop gets
// to p. The form is a compound if what is left after some place has a root that brings a rule to
// its end.
bool HangulWordForms::isCompound(std::u16string_view form) const {
  if (compoundRules_.empty() || form.size() < 2) return false;
  // The rules' states at each place a part may end, from the first part on; the last part is
  // a form of its stem, the others stems as they are.
  thread_local std::vector<RuleStates> at;
  at.assign(form.size(), RuleStates{});
  RuleStates start{};
  for (std::size_t r = 0; r < compoundRules_.size(); ++r) setState(start, ruleStart_[r]);
  at[0] = closure(start);
  for (std::size_t p = 0; p < form.size(); ++p) {
    const RuleStates states = at[p];
    if (states[0] == 0 && states[1] == 0) continue;
    if ((expected(states) & firstUnitBits(form[p])) == 0) continue;  // no part the rules want begins here
    const auto ends = [&](std::uint32_t last) { return accepts(step(states, compoundBits_[last])); };
    // Asking for p > 0 means at least one part comes before the last, so a single word is not
    // taken for a compound.
    if (p > 0 && eachRoot(form.substr(p), false, ends)) return true;
    std::uint32_t node = 0;
    // Stops one unit short of the form's end, which is left to the last part.
    for (std::size_t end = p; end + 1 < form.size(); ++end) {
      node = partChildren_.find(node, form[end]);
      if (node == 0) break;
      for (const std::uint32_t set : partSets_[node]) {
        if (!usable(set, false)) continue;
        const RuleStates next = step(states, compoundBits_[set]);
        at[end + 1][0] |= next[0];
        at[end + 1][1] |= next[1];
      }
    }
  }
  return false;
}

bool HangulWordForms::containsJamo(std::u16string_view jamo) const {
  if (jamo.empty()) return false;
  // alone is true here, so a stem meant only for compounds does not pass by itself.
  return eachRoot(jamo, true, [](std::uint32_t) { return true; }) || isCompound(jamo);
}

bool HangulWordForms::contains(std::u16string_view word) const { return containsJamo(toJamo(word)); }

// Makes the strings one slip away from the word's keys, composes them back and keeps those the
// dictionary accepts. From 한구거, an ㅇ put in before the last key gives 한국어, which is kept at cost
// 0.55 if it is a word. Gives nothing for an empty word, one over 32 characters or a dictionary
// without stems.
std::vector<HangulWordForms::Guess> HangulWordForms::oneSlipWords(std::u16string_view word) const {
  std::vector<Guess> out;
  if (stems_.empty() || word.empty() || word.size() > 32) return out;
  const std::u16string keys = hangulKeys(word);
  const std::u16string typed = composeHangulKeys(keys);
  std::unordered_set<std::u16string> tried;
  tried.reserve(keys.size() * 48);
  const auto consider = [&](const std::u16string& edited) {
    std::u16string candidate = composeHangulKeys(edited);
    if (candidate == typed || candidate.empty()) return;
    if (std::any_of(candidate.begin(), candidate.end(), isLoneJamo)) return;  // no syllable: no word
    // Rejected candidates are remembered too, so a string that several edits make is looked up
    // once.
    if (!tried.insert(candidate).second) return;
    if (!containsJamo(toJamo(candidate))) return;
    // The cost comes from the finished candidate, not from the edit that led here, so it does not
    // depend on which edit was first.
    const double cost = hangulSlipCost(keys, hangulKeys(candidate));
    out.push_back(Guess{std::move(candidate), cost});
  };
  const std::u16string_view layout = hangulLayoutKeys();
  std::u16string edited;
  // i reaches keys.size() so that a key can be added after the last one.
  for (std::size_t i = 0; i <= keys.size(); ++i) {
    // A key left out before i.
    for (const char16_t key : layout) {
      edited = keys;
      edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(i), key);
      consider(edited);
    }
    if (i == keys.size() || !isHangulKey(keys[i])) continue;
    // Key i typed too many.
    edited = keys;
    edited.erase(i, 1);
    consider(edited);
    // Key i beside the right one, or its shift twin.
    for (const char16_t key : hangulNeighbourKeys(keys[i])) {
      edited = keys;
      edited[i] = key;
      consider(edited);
    }
    // The neighbour list keeps the key's shift state, so the twin needs a step of its own.
    if (const char16_t twin = hangulShiftTwin(keys[i]); twin != keys[i]) {
      edited = keys;
      edited[i] = twin;
      consider(edited);
    }
    // Keys i and i + 1 swapped.
    if (i + 1 < keys.size() && keys[i + 1] != keys[i]) {
      edited = keys;
      std::swap(edited[i], edited[i + 1]);
      consider(edited);
    }
  }
  return out;
}

std::vector<std::u16string> HangulWordForms::guesses(std::u16string_view word, std::size_t limit) const {
  std::vector<Guess> found = oneSlipWords(word);
  // Equal costs are ordered by the word, so that the cut at limit does not depend on the order the
  // edits were tried in.
  std::sort(found.begin(), found.end(), [](const Guess& a, const Guess& b) {
    if (a.cost != b.cost) return a.cost < b.cost;
    return a.word < b.word;
  });
  std::vector<std::u16string> out;
  for (auto& g : found) {
    if (out.size() >= limit) break;
    out.push_back(std::move(g.word));
  }
  return out;
}

}  // namespace orvale::platform
