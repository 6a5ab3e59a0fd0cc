// A Hangul dictionary's stems and suffix rules, read for telling its words and for guessing
// the word a slip of a key made.

#include "platform/spelling/HangulWordForms.h"

#include "platform/spelling/HangulKeys.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace orvale::platform {

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

std::vector<std::u16string_view> fieldsOf(std::u16string_view line) {
  std::vector<std::u16string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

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

}  // namespace

HangulWordForms HangulWordForms::build(std::u16string_view affixFile, std::u16string_view dicFile) {
  HangulWordForms forms;
  bool numbers = false;
  eachAffixOrDicLine(affixFile, [&](std::u16string_view line) {
    const auto f = fieldsOf(line);
    if (f.size() >= 2 && f[0] == u"FLAG" && f[1] == u"num") numbers = true;
  });
  const auto flagList = [&](std::u16string_view field) {
    std::vector<Flag> out;
    if (numbers) {
      std::size_t start = 0;
      while (start < field.size()) {
        std::size_t end = field.find(u',', start);
        if (end == std::u16string_view::npos) end = field.size();
        if (const std::size_t n = numberOf(field.substr(start, end - start)); n > 0 && n <= 0xFFFF)
          out.push_back(static_cast<Flag>(n));
        start = end + 1;
      }
    } else {
      for (const char16_t c : field) out.push_back(static_cast<Flag>(c));
    }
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
  eachAffixOrDicLine(affixFile, [&](std::u16string_view line) {
    const auto f = fieldsOf(line);
    if (f.empty() || f[0].front() == u'#') return;
    if (f[0] == u"AF" && f.size() >= 2) {
      if (aliasHeader) forms.flagSets_.push_back(flagList(f[1]));
      aliasHeader = true;
      return;
    }
    if (f[0] == u"FORBIDDENWORD" && f.size() >= 2) {
      const auto flag = flagList(f[1]);
      if (!flag.empty()) forms.forbidden_ = flag.front();
      return;
    }
    if (f[0] != u"SFX" || f.size() < 4) return;
    const auto flag = flagList(f[1]);
    if (flag.empty()) return;
    if (!headerSeen[flag.front()]) {
      headerSeen[flag.front()] = true;  // flag, cross product, count
      return;
    }
    Rule rule;
    rule.flag = flag.front();
    if (f[2] != u"0") rule.strip = std::u16string(f[2]);
    std::u16string_view affix = f[3];
    if (const auto slash = affix.find(u'/'); slash != std::u16string_view::npos) {
      rule.continuation = flagsOf(affix.substr(slash + 1));
      affix = affix.substr(0, slash);
    }
    if (affix == u"0") affix = {};
    if (affix.empty()) return;  // a form no longer than its stem: the stems are words already
    const std::u16string_view condition = f.size() >= 5 ? f[4] : std::u16string_view(u".");
    for (std::size_t k = 0; k < condition.size(); ++k) {
      if (condition[k] == u'.') {
        rule.condition.emplace_back();
        rule.negated.push_back(true);  // excludes nothing
      } else if (condition[k] == u'[') {
        std::size_t close = condition.find(u']', k + 1);
        if (close == std::u16string_view::npos) close = condition.size();
        std::u16string_view inside = condition.substr(k + 1, close - k - 1);
        const bool negated = !inside.empty() && inside.front() == u'^';
        if (negated) inside.remove_prefix(1);
        rule.condition.emplace_back(inside);
        rule.negated.push_back(negated);
        k = close;
      } else {
        rule.condition.emplace_back(1, condition[k]);
        rule.negated.push_back(false);
      }
    }
    const auto index = static_cast<std::uint32_t>(forms.rules_.size());
    std::uint32_t node = 0;
    for (std::size_t k = affix.size(); k-- > 0;) {
      const std::uint64_t edge = (static_cast<std::uint64_t>(node) << 16) | affix[k];
      auto [child, added] = forms.endingChildren_.try_emplace(edge, static_cast<std::uint32_t>(forms.endingRules_.size()));
      if (added) forms.endingRules_.emplace_back();
      node = child->second;
    }
    forms.endingRules_[node].push_back(index);
    for (const Flag next : rule.continuation) {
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
    while (end < line.size() && line[end] != u'/' && !isBlank(line[end])) ++end;
    if (end == 0) return;
    std::u16string stem(line.substr(0, end));
    std::u16string_view flagField;
    if (end < line.size() && line[end] == u'/') {
      std::size_t stop = end + 1;
      while (stop < line.size() && !isBlank(line[stop])) ++stop;
      flagField = line.substr(end + 1, stop - end - 1);
    }
    std::vector<Flag> flags = flagsOf(flagField);
    std::u16string key;
    for (Flag fl : flags) key += static_cast<char16_t>(fl);
    auto [it, added] = setIds.try_emplace(key, static_cast<std::uint32_t>(forms.flagSets_.size()));
    if (added) forms.flagSets_.push_back(std::move(flags));
    forms.stems_[std::move(stem)].push_back(it->second);
  });
  return forms;
}

bool HangulWordForms::stemHas(const std::u16string& stem, Flag flag) const {
  const auto it = stems_.find(stem);
  if (it == stems_.end()) return false;
  for (const std::uint32_t set : it->second) {
    const auto& flags = flagSets_[set];
    if (forbidden_ && std::binary_search(flags.begin(), flags.end(), forbidden_)) continue;
    if (std::binary_search(flags.begin(), flags.end(), flag)) return true;
  }
  return false;
}

bool HangulWordForms::conditionHolds(const Rule& rule, std::u16string_view stem) const {
  const std::size_t n = rule.condition.size();
  if (stem.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const bool in = rule.condition[i].find(stem[stem.size() - n + i]) != std::u16string::npos;
    if (in == rule.negated[i]) return false;
  }
  return true;
}

template <typename Visit>
bool HangulWordForms::eachEnding(std::u16string_view form, Visit&& visit) const {
  std::uint32_t node = 0;
  for (std::size_t a = 1; a <= form.size(); ++a) {
    const auto child = endingChildren_.find((static_cast<std::uint64_t>(node) << 16) | form[form.size() - a]);
    if (child == endingChildren_.end()) return false;
    node = child->second;
    for (const std::uint32_t r : endingRules_[node])
      if (visit(rules_[r], a)) return true;
  }
  return false;
}

bool HangulWordForms::endsWithOneEnding(std::u16string_view form, Flag following, std::u16string& stem) const {
  return eachEnding(form, [&](const Rule& rule, std::size_t length) {
    if (following && !std::binary_search(rule.continuation.begin(), rule.continuation.end(), following)) return false;
    stem.assign(form.substr(0, form.size() - length));
    stem += rule.strip;
    return !stem.empty() && conditionHolds(rule, stem) && stemHas(stem, rule.flag);
  });
}

bool HangulWordForms::containsJamo(std::u16string_view jamo) const {
  if (jamo.empty()) return false;
  std::u16string stem(jamo);
  if (const auto it = stems_.find(stem); it != stems_.end())
    for (const std::uint32_t set : it->second) {
      const auto& flags = flagSets_[set];
      if (!forbidden_ || !std::binary_search(flags.begin(), flags.end(), forbidden_)) return true;
    }
  if (endsWithOneEnding(jamo, 0, stem)) return true;
  // An ending after another: the outer one's flag among the inner one's followers.
  std::u16string inner;
  return eachEnding(jamo, [&](const Rule& rule, std::size_t length) {
    if (length >= jamo.size() || rule.flag >= followable_.size() || !followable_[rule.flag]) return false;
    inner.assign(jamo.substr(0, jamo.size() - length));
    inner += rule.strip;
    return conditionHolds(rule, inner) && endsWithOneEnding(inner, rule.flag, stem);
  });
}

bool HangulWordForms::contains(std::u16string_view word) const { return containsJamo(toJamo(word)); }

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
    if (!tried.insert(candidate).second) return;
    if (!containsJamo(toJamo(candidate))) return;
    const double cost = hangulSlipCost(keys, hangulKeys(candidate));
    out.push_back(Guess{std::move(candidate), cost});
  };
  const std::u16string_view layout = hangulLayoutKeys();
  std::u16string edited;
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
