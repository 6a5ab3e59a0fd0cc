/*
 * Turns a Hunspell affix file into prefix and suffix rule sets, then uses them to spell out the
 * word forms of dictionary lines. parse() splits the file into fields and goes over them in
 * several passes, so a setting takes effect wherever its line stands; it then prunes the flags
 * that suffixes name, gathers the detachable prefixes and indexes the rules. expand() resolves a
 * line's flag field through a cache kept in the object and hands the forms to the caller, where
 * candidates() narrows the rules to try and applies() decides on each.
 */
#include "platform/spelling/TextCheckerAffixes.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <tuple>

namespace orvale::platform {

namespace {

std::string asciiOf(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Gives 0 when the field does not start with a number or the number overflows, because from_chars
// then leaves n untouched. flagsOf() relies on this: aliases count from 1, so 0 means "no alias".
std::size_t countOf(std::u16string_view field) {
  const std::string digits = asciiOf(field);
  std::size_t n = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return n;
}

// "0" stands for nothing in the strip and affix fields.
std::u16string affixText(std::u16string_view field) {
  if (field == u"0") return {};
  return std::u16string(field);
}

}  // namespace

// Tests exactly one UTF-16 unit. An empty set matches nothing, and an empty negated set matches
// everything.
bool TextCheckerAffixes::ConditionPart::matches(char16_t c) const {
  if (any) return true;
  const bool in = characters.find(c) != std::u16string::npos;
  return negated ? !in : in;
}

std::u16string TextCheckerAffixes::stemOf(std::u16string_view line) {
  std::u16string stem;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char16_t c = line[i];
    // Only a backslash directly before a slash is an escape, so "and\/or" gives "and/or"; any
    // other backslash stays in the stem.
    if (c == u'\\' && i + 1 < line.size() && line[i + 1] == u'/') {
      stem += u'/';
      ++i;
      continue;
    }
    if (c == u'/' || isAffixBlank(c)) break;
    stem += c;
  }
  return stem;
}

std::vector<TextCheckerAffixes::Flag> TextCheckerAffixes::flagsOf(std::u16string_view field, bool aliased) const {
  std::vector<Flag> out;
  if (field.empty()) return out;
  if (aliased && !aliases_.empty()) {
    // With aliases a line names its flags by the alias's number.
    const std::size_t n = countOf(field);
    // The alias text is read with aliased off, so digits inside it are flags and not another
    // alias. With "FLAG num" and the aliases "101,202" and "202", field "2" becomes flag 202 and
    // the lookup ends there.
    if (n >= 1 && n <= aliases_.size()) return flagsOf(aliases_[n - 1], false);
    // A number beyond the alias table yields no flags: "9" with two aliases must not be read as a
    // flag called 9. A field with other characters in it goes on to be read as plain flags.
    if (std::all_of(field.begin(), field.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) return out;
  }
  switch (form_) {
    case FlagForm::single:
      for (char16_t c : field) out.push_back(Flag(1, c));
      break;
    case FlagForm::pairs:
      // Stepping by two with i + 1 in bounds drops an odd last unit instead of reading past the
      // field.
      for (std::size_t i = 0; i + 1 < field.size(); i += 2) out.push_back(Flag{field[i], field[i + 1]});
      break;
    case FlagForm::numbers: {
      std::size_t start = 0;
      while (start < field.size()) {
        std::size_t end = field.find(u',', start);
        if (end == std::u16string_view::npos) end = field.size();
        if (end > start) {
          Flag f;
          for (char16_t c : field.substr(start, end - start)) f += c;
          out.push_back(std::move(f));
        }
        start = end + 1;
      }
      break;
    }
  }
  return out;
}

TextCheckerAffixes TextCheckerAffixes::parse(std::u16string_view file) {
  TextCheckerAffixes affixes;
  // The fields are views into the caller's text and serve only during parsing; whatever the result
  // keeps is copied into its own strings.
  std::vector<std::vector<std::u16string_view>> lines;
  std::size_t pos = 0;
  while (pos < file.size()) {
    std::size_t end = file.find(u'\n', pos);
    if (end == std::u16string_view::npos) end = file.size();
    auto fields = affixFields(file.substr(pos, end - pos));
    // Blank lines are dropped here as well as comments, which lets the later passes read f[0]
    // without a check.
    if (!fields.empty() && fields[0].front() != u'#') lines.push_back(std::move(fields));
    pos = end + 1;
  }
  // The flag form decides how every other flag reads, wherever its line stands.
  for (const auto& f : lines) {
    if (f.size() >= 2 && f[0] == u"FLAG") {
      if (f[1] == u"long") affixes.form_ = FlagForm::pairs;
      if (f[1] == u"num") affixes.form_ = FlagForm::numbers;
    }
  }
  // A flag named on an affix-file line is always the flag itself, never an alias number.
  const auto rawFlag = [form = affixes.form_](std::u16string_view field) {
    Flag flag;
    // One unit, two units, or all up to a comma. Without a comma find() gives npos, and substr()
    // then takes the whole field.
    const std::size_t length = form == FlagForm::single ? 1 : form == FlagForm::pairs ? 2 : field.find(u',');
    for (char16_t c : field.substr(0, length)) flag += c;
    return flag;
  };
  // "AF n" opens the aliases; each further AF line is one, numbered from 1.
  bool aliasCount = false;
  for (const auto& f : lines) {
    const std::u16string_view name = f[0];
    if (name == u"AF" && f.size() >= 2) {
      if (aliasCount)
        affixes.aliases_.emplace_back(f[1]);
      else
        aliasCount = true;
      continue;
    }
    if (f.size() >= 2 && name == u"NEEDAFFIX") affixes.needAffix_ = rawFlag(f[1]);
    if (f.size() >= 2 && name == u"ONLYINCOMPOUND") affixes.onlyInCompound_ = rawFlag(f[1]);
    if (f.size() >= 2 && name == u"FORBIDDENWORD") affixes.forbidden_ = rawFlag(f[1]);
    if (f.size() >= 2 && name == u"CIRCUMFIX") affixes.circumfix_ = rawFlag(f[1]);
    // "REP n" opens the table; each further REP line is one pair.
    if (name == u"REP" && f.size() >= 3) {
      // The table's opening line has just two fields, so the test for three has already passed
      // over it.
      std::pair<std::u16string, std::u16string> pair{std::u16string(f[1]), std::u16string(f[2])};
      for (auto* side : {&pair.first, &pair.second}) std::replace(side->begin(), side->end(), u'_', u' ');
      affixes.replacements_.push_back(std::move(pair));
    }
  }
  // Rules need their own pass after the one above: their continuation flags may be alias numbers
  // and are compared with the marker flags, and either may be defined further down the file.
  for (const auto& f : lines) {
    const bool prefix = f[0] == u"PFX";
    if (!prefix && f[0] != u"SFX") continue;
    if (f.size() < 4) continue;
    const Flag flag = rawFlag(f[1]);
    // A flag's first line is its header (flag, cross product, count); each further line one
    // rule (flag, strip, affix, condition).
    auto [it, header] = affixes.sets_.try_emplace(flag);
    // try_emplace reports an insertion only the first time a flag is seen, which is what marks a
    // line as the header. A second header for the same flag would be read as a rule.
    RuleSet& set = it->second;
    if (header) {
      set.prefix = prefix;
      set.crossProduct = f[2] == u"Y";
      continue;
    }
    Rule rule;
    rule.strip = affixText(f[2]);
    std::u16string_view affix = f[3];
    if (auto slash = affix.find(u'/'); slash != std::u16string_view::npos) {
      // The continuation flags: a form marked as a compound part (a German noun's lower-case
      // joining form, "welt" of "Weltreise"), as needing a further affix or as one half of a
      // circumfix is no word alone.
      const auto continuation = affixes.flagsOf(affix.substr(slash + 1));
      // A marker the file never defines is an empty flag and is skipped. With "ONLYINCOMPOUND C",
      // the affix "0/CY" has the flags C and Y, so the C sets noWordAlone.
      for (const Flag* marker : {&affixes.onlyInCompound_, &affixes.needAffix_, &affixes.circumfix_})
        if (!marker->empty() && std::find(continuation.begin(), continuation.end(), *marker) != continuation.end())
          rule.noWordAlone = true;
      if (!prefix) rule.prefixesAfter = continuation;  // kept below only where they name prefixes
      // The slash part has to go before affixText() runs, or "0/CY" would not be recognised as an
      // empty affix.
      affix = affix.substr(0, slash);
    }
    rule.affix = affixText(affix);
    const std::u16string_view condition = f.size() >= 5 ? f[4] : std::u16string_view(u".");
    // Each part stands for one character of the stem, so the number of parts is the length
    // applies() compares: "[^aeiou]y" becomes two parts, a negated set and a "y". A bracket that
    // is never closed takes in the rest of the condition.
    for (std::size_t k = 0; k < condition.size(); ++k) {
      ConditionPart part;
      if (condition[k] == u'.') {
        part.any = true;
      } else if (condition[k] == u'[') {
        std::size_t close = condition.find(u']', k + 1);
        if (close == std::u16string_view::npos) close = condition.size();
        std::u16string_view inside = condition.substr(k + 1, close - k - 1);
        if (!inside.empty() && inside.front() == u'^') {
          part.negated = true;
          inside.remove_prefix(1);
        }
        part.characters = std::u16string(inside);
        k = close;
      } else {
        part.characters = std::u16string(1, condition[k]);
      }
      rule.condition.push_back(std::move(part));
    }
    set.rules.push_back(std::move(rule));
  }
  // An elided article or pronoun ("l'", "qu'") is a word of its own, corrected apart from the
  // word after it: French names them after every verb form, and listing each form so would
  // crowd the forms people write out of the lexicon's budget.
  const auto elides = [](const RuleSet& set) {
    return std::any_of(set.rules.begin(), set.rules.end(), [](const Rule& r) {
      return !r.affix.empty() && (r.affix.back() == u'\'' || r.affix.back() == u'\u2019');
    });
  };
  // Runs once all sets are known, since a suffix may name a prefix defined after it. From here on
  // each flag left in prefixesAfter is a key of sets_, and both the loop below and expand()
  // dereference find() on the strength of that.
  for (auto& [flag, set] : affixes.sets_)
    for (Rule& rule : set.rules)
      std::erase_if(rule.prefixesAfter, [&](const Flag& f) {
        const auto it = affixes.sets_.find(f);
        return it == affixes.sets_.end() || !it->second.prefix || !it->second.crossProduct || !set.crossProduct ||
               elides(it->second);
      });
  for (const auto& [flag, set] : affixes.sets_)
    for (const Rule& rule : set.rules)
      for (const Flag& f : rule.prefixesAfter)
        for (const Rule& prefix : affixes.sets_.find(f)->second.rules)
          if (!prefix.noWordAlone && !prefix.affix.empty() &&
              std::none_of(affixes.detached_.begin(), affixes.detached_.end(), [&](const Detached& d) {
                return d.strip == prefix.strip && d.affix == prefix.affix;
              }))
            affixes.detached_.push_back(Detached{prefix.strip, prefix.affix});
  std::sort(affixes.detached_.begin(), affixes.detached_.end(), [](const Detached& a, const Detached& b) {
    // Comparing affix and strip after the length settles every tie, as each pair is stored once.
    // The list therefore does not depend on the iteration order of the unordered sets_.
    return a.affix.size() != b.affix.size() ? a.affix.size() > b.affix.size()
                                            : std::tie(a.affix, a.strip) < std::tie(b.affix, b.strip);
  });
  for (auto& [flag, set] : affixes.sets_) {
    for (std::uint32_t i = 0; i < set.rules.size(); ++i) {
      const Rule& r = set.rules[i];
      // The edge is the one character a stem must have at the end the affix changes. For "y ies
      // [^aeiou]y" it is the "y" of the strip, for "0 s [aeiou]y" the "y" closing the condition;
      // "0 s [^y]" names no single character and goes to anyEdge.
      std::optional<char16_t> edge;
      if (!r.strip.empty()) {
        edge = set.prefix ? r.strip.front() : r.strip.back();
      } else if (!r.condition.empty()) {
        const ConditionPart& part = set.prefix ? r.condition.front() : r.condition.back();
        if (!part.any && !part.negated && part.characters.size() == 1) edge = part.characters.front();
      }
      if (edge)
        set.byEdge[*edge].push_back(i);
      else
        set.anyEdge.push_back(i);
    }
  }
  return affixes;
}

void TextCheckerAffixes::RuleSet::candidates(std::u16string_view stem, std::vector<std::uint32_t>& out) const {
  out.clear();
  if (stem.empty()) return;
  const auto it = byEdge.find(prefix ? stem.front() : stem.back());
  if (it == byEdge.end()) {
    out = anyEdge;
    return;
  }
  // Both lists hold ascending rule numbers because parse() fills them in rule order, so the merge
  // restores the file's order. That order decides which forms survive when expand() reaches its
  // limit.
  out.resize(it->second.size() + anyEdge.size());
  std::merge(it->second.begin(), it->second.end(), anyEdge.begin(), anyEdge.end(), out.begin());
}

std::size_t TextCheckerAffixes::ruleCount() const {
  std::size_t n = 0;
  for (const auto& [flag, set] : sets_) n += set.rules.size();
  return n;
}

bool TextCheckerAffixes::applies(const Rule& rule, std::u16string_view stem, bool prefix) const {
  const std::size_t n = rule.condition.size();
  // These lengths guard the comparisons and indexing below, which would otherwise reach outside
  // the stem.
  if (stem.size() < n || stem.size() < rule.strip.size()) return false;
  // A rule that strips the whole stem leaves no word behind it.
  if (rule.strip.size() == stem.size() && rule.affix.empty()) return false;
  if (prefix) {
    if (stem.compare(0, rule.strip.size(), rule.strip) != 0) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (!rule.condition[i].matches(stem[i])) return false;
  } else {
    if (stem.compare(stem.size() - rule.strip.size(), rule.strip.size(), rule.strip) != 0) return false;
    // The condition is lined up with the end of the stem as it was before stripping. For "family"
    // and "[^aeiou]y" the two parts meet "l" and "y", so the rule applies; for "day" the "a"
    // refuses it.
    for (std::size_t i = 0; i < n; ++i)
      if (!rule.condition[i].matches(stem[stem.size() - n + i])) return false;
  }
  return true;
}

void TextCheckerAffixes::expand(std::u16string_view line, const std::function<void(std::u16string_view)>& emit,
                                std::size_t maxForms, bool detached) const {
  const std::u16string stem = stemOf(line);
  if (stem.empty() || maxForms == 0) return;
  // The flags follow the stem's first unescaped "/".
  std::u16string_view flagField;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == u'\\' && i + 1 < line.size()) {
      ++i;
      continue;
    }
    if (isAffixBlank(line[i])) break;
    if (line[i] == u'/') {
      std::size_t end = i + 1;
      while (end < line.size() && !isAffixBlank(line[end])) ++end;
      flagField = line.substr(i + 1, end - i - 1);
      break;
    }
  }
  // The key is the raw field text, so lines with the same flags share one entry, and lines without
  // flags share the one under the empty key.
  auto found = resolved_.map.find(std::u16string(flagField));
  if (found == resolved_.map.end()) {
    const std::vector<Flag> flags = flagsOf(flagField);
    const auto has = [&](const Flag& f) { return !f.empty() && std::find(flags.begin(), flags.end(), f) != flags.end(); };
    Resolved r;
    r.forbidden = has(forbidden_);
    r.needsAffix = has(needAffix_);
    r.onlyInCompound = has(onlyInCompound_);
    for (const auto& f : flags) {
      auto it = sets_.find(f);
      if (it == sets_.end()) continue;
      (it->second.prefix ? r.prefixes : r.suffixes).push_back(&it->second);
    }
    found = resolved_.map.emplace(std::u16string(flagField), std::move(r)).first;
  }
  const Resolved& flags = found->second;
  // Every form of a compound-only stem is a compound part too.
  if (flags.forbidden || flags.onlyInCompound) return;
  std::size_t emitted = 0;
  const auto give = [&](std::u16string_view form) {
    // Since applies() refuses a rule that would leave nothing, a false result in the loops below
    // means the limit is reached, and they stop the whole expansion.
    if (emitted >= maxForms || form.empty()) return false;
    ++emitted;
    // The view points into a buffer that the next form overwrites, so a receiver that keeps a form
    // must copy it.
    emit(form);
    return true;
  };
  if (!flags.needsAffix) give(stem);

  const auto& prefixes = flags.prefixes;
  const auto& suffixes = flags.suffixes;
  // Suffixed forms a cross-product prefix may take, one after another.
  std::u16string crossText;
  // The forms lie end to end in crossText, and entry c is where form c stops; it starts where form
  // c - 1 stopped, or at 0.
  std::vector<std::size_t> crossEnds;
  std::u16string form;
  std::vector<std::uint32_t> candidates;
  // Suffixed forms whose suffix names prefixes of its own, with the suffix rule: after the
  // stem's own forms.
  std::vector<std::pair<std::size_t, const Rule*>> ownPrefixed;
  for (const RuleSet* set : suffixes) {
    set->candidates(stem, candidates);
    for (const std::uint32_t r : candidates) {
      const Rule& rule = set->rules[r];
      if (rule.noWordAlone || !applies(rule, stem, false)) continue;
      form.assign(stem, 0, stem.size() - rule.strip.size());
      form += rule.affix;
      if (!give(form)) return;
      if (set->crossProduct || !rule.prefixesAfter.empty()) {
        crossText += form;
        crossEnds.push_back(crossText.size());
        // With detached set, the suffixed form itself has still been given; only its own prefixes
        // are left out.
        if (!rule.prefixesAfter.empty() && !detached) ownPrefixed.emplace_back(crossEnds.size() - 1, &rule);
      }
    }
  }
  for (const RuleSet* set : prefixes) {
    set->candidates(stem, candidates);
    for (const std::uint32_t r : candidates) {
      const Rule& rule = set->rules[r];
      if (rule.noWordAlone || !applies(rule, stem, true)) continue;
      form = rule.affix;
      form.append(stem, rule.strip.size());
      if (!give(form)) return;
      if (!set->crossProduct) continue;
      for (std::size_t c = 0; c < crossEnds.size(); ++c) {
        const std::size_t start = c == 0 ? 0 : crossEnds[c - 1];
        const std::u16string_view suffixed = std::u16string_view(crossText).substr(start, crossEnds[c] - start);
        // The prefix rule is checked again, because the suffixed form may begin or measure
        // differently from the stem. For "lock/SU" the order is lock, locks, unlock, unlocks.
        if (!applies(rule, suffixed, true)) continue;
        form = rule.affix;
        form.append(suffixed, rule.strip.size());
        if (!give(form)) return;
      }
    }
  }
  for (const auto& [c, suffix] : ownPrefixed) {
    // Looked up once per suffix rule and kept under the rule's address, which holds because the
    // rules do not change after parsing.
    auto [named, fresh] = resolved_.prefixesAfter.try_emplace(suffix);
    if (fresh)
      for (const Flag& f : suffix->prefixesAfter) named->second.push_back(&sets_.find(f)->second);
    const std::size_t start = c == 0 ? 0 : crossEnds[c - 1];
    const std::u16string_view suffixed = std::u16string_view(crossText).substr(start, crossEnds[c] - start);
    for (const RuleSet* set : named->second) {
      // The stem's own flags gave this prefix already.
      if (std::find(prefixes.begin(), prefixes.end(), set) != prefixes.end()) continue;
      set->candidates(suffixed, candidates);
      for (const std::uint32_t r : candidates) {
        const Rule& rule = set->rules[r];
        if (rule.noWordAlone || !applies(rule, suffixed, true)) continue;
        form = rule.affix;
        form.append(suffixed, rule.strip.size());
        if (!give(form)) return;
      }
    }
  }
}

std::vector<std::u16string_view> affixFields(std::u16string_view line) {
  std::vector<std::u16string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isAffixBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isAffixBlank(line[i])) ++i;
    // Runs of blanks produce no empty fields, and a line of blanks alone gives an empty list. The
    // results are views into the line.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace orvale::platform
