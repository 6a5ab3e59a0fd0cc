#include "platform/spelling/TextCheckerAffixes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

using orvale::platform::TextCheckerAffixes;

namespace {

std::set<std::u16string> formsOf(const TextCheckerAffixes& affixes, std::u16string_view line, std::size_t most = 4096,
                                 bool detached = false) {
  std::set<std::u16string> out;
  affixes.expand(line, [&](std::u16string_view form) { out.emplace(form); }, most, detached);
  return out;
}

using Forms = std::set<std::u16string>;

}  // namespace

TEST(TextCheckerAffixes, SuffixesAndPrefixesFollowTheirConditionsAndStrips) {
  const auto affixes = TextCheckerAffixes::parse(
      u"SET UTF-8\n"
      u"# plurals\n"
      u"SFX S Y 3\n"
      u"SFX S   y     ies        [^aeiou]y\n"
      u"SFX S   0     s          [aeiou]y\n"
      u"SFX S   0     s          [^y]\n"
      u"SFX D N 2\n"
      u"SFX D   0     d          e\n"
      u"SFX D   0     ed         [^e]\n"
      u"PFX U Y 1\n"
      u"PFX U   0     un         .\n");
  EXPECT_EQ(affixes.ruleCount(), 6u);
  EXPECT_EQ(formsOf(affixes, u"family/S"), (Forms{u"family", u"families"}));
  EXPECT_EQ(formsOf(affixes, u"day/S"), (Forms{u"day", u"days"}));
  EXPECT_EQ(formsOf(affixes, u"cat/S"), (Forms{u"cat", u"cats"}));
  EXPECT_EQ(formsOf(affixes, u"hope/D"), (Forms{u"hope", u"hoped"}));
  // Both marked for the cross product: the prefix also goes before the suffixed forms.
  EXPECT_EQ(formsOf(affixes, u"lock/SU"), (Forms{u"lock", u"locks", u"unlock", u"unlocks"}));
  // D is not: no "unhoped".
  EXPECT_EQ(formsOf(affixes, u"hope/DU"), (Forms{u"hope", u"hoped", u"unhope"}));
  // No flags, unknown flags, morphological fields and an escaped slash.
  EXPECT_EQ(formsOf(affixes, u"dog"), (Forms{u"dog"}));
  EXPECT_EQ(formsOf(affixes, u"dog/QZ"), (Forms{u"dog"}));
  EXPECT_EQ(formsOf(affixes, u"cat/S po:noun"), (Forms{u"cat", u"cats"}));
  EXPECT_EQ(formsOf(affixes, u"and\\/or"), (Forms{u"and/or"}));
  EXPECT_EQ(formsOf(affixes, u""), Forms{});
  // At most as many as asked for.
  EXPECT_EQ(formsOf(affixes, u"lock/SU", 2).size(), 2u);
}

// A stem that needs an affix gives only its affixed forms; a compound-only or forbidden stem
// gives none (its forms are compound parts too), and an affix marked as making a compound
// part, needing a further affix or being half a circumfix gives no form. That is how a German
// dictionary lists the lower-case joining form of almost every noun ("welt" of "Weltreise"
// beside "Welt"): its forms must not stand for the noun.
TEST(TextCheckerAffixes, FormsThatAreNoWordAloneAreLeftOut) {
  const auto affixes = TextCheckerAffixes::parse(
      u"NEEDAFFIX X\nONLYINCOMPOUND C\nFORBIDDENWORD F\nCIRCUMFIX Z\n"
      u"SFX S Y 1\nSFX S 0 s .\n"
      u"SFX P Y 1\nSFX P 0 en .\n"
      u"SFX J Y 3\nSFX J 0 0/CY .\nSFX J 0 -/C .\nSFX J 0 s/X .\n"
      u"SFX K Y 1\nSFX K 0 st/Z .\n"
      u"PFX G Y 1\nPFX G 0 ge/Z .\n");
  EXPECT_EQ(formsOf(affixes, u"zebra/XS"), (Forms{u"zebras"}));
  EXPECT_EQ(formsOf(affixes, u"foo/CS"), Forms{});
  EXPECT_EQ(formsOf(affixes, u"bad/FS"), Forms{});
  // German's pair: the noun with its plural and joining forms, its lower-case twin only in
  // compounds.
  EXPECT_EQ(formsOf(affixes, u"Welt/PJ"), (Forms{u"Welt", u"Welten"}));
  EXPECT_EQ(formsOf(affixes, u"welt/PC"), Forms{});
  EXPECT_EQ(formsOf(affixes, u"welt/XJ"), Forms{});
  EXPECT_EQ(formsOf(affixes, u"lauf/KG"), (Forms{u"lauf"}));
}

TEST(TextCheckerAffixes, LongAndNumberedFlagsAndAliases) {
  const auto pairs = TextCheckerAffixes::parse(
      u"FLAG long\n"
      u"SFX Aa Y 1\nSFX Aa 0 s .\n"
      u"SFX Bb Y 1\nSFX Bb 0 er .\n");
  EXPECT_EQ(formsOf(pairs, u"walk/AaBb"), (Forms{u"walk", u"walks", u"walker"}));
  EXPECT_EQ(formsOf(pairs, u"walk/Aa"), (Forms{u"walk", u"walks"}));

  const auto numbers = TextCheckerAffixes::parse(
      u"FLAG num\n"
      u"AF 2\nAF 101,202\nAF 202\n"
      u"SFX 101 Y 1\nSFX 101 0 s .\n"
      u"SFX 202 Y 1\nSFX 202 0 ing .\n");
  // With aliases a line names its flags by number: 1 is "101,202", 2 is "202".
  EXPECT_EQ(formsOf(numbers, u"walk/1"), (Forms{u"walk", u"walks", u"walking"}));
  EXPECT_EQ(formsOf(numbers, u"walk/2"), (Forms{u"walk", u"walking"}));
  EXPECT_EQ(formsOf(numbers, u"walk/9"), (Forms{u"walk"}));
}

TEST(TextCheckerAffixes, PrefixStripsAndNonLatinLetters) {
  const auto affixes = TextCheckerAffixes::parse(
      u"PFX R Y 1\nPFX R a re a\n"
      u"SFX Ą Y 1\nSFX Ą a ą [^ą]a\n");
  EXPECT_EQ(formsOf(affixes, u"abc/R"), (Forms{u"abc", u"rebc"}));
  EXPECT_EQ(formsOf(affixes, u"xbc/R"), (Forms{u"xbc"}));
  EXPECT_EQ(formsOf(affixes, u"kobieta/Ą"), (Forms{u"kobieta", u"kobietą"}));
}

// A suffix may name prefixes among its continuation flags: the prefix then goes before that
// suffix's form, though the stem's own flags name none. Arabic's dictionary gives every word its
// article and conjunctions so ("كتاب" → "والكتاب"), and its frequent words were missing without.
TEST(TextCheckerAffixes, PrefixesASuffixNamesGoBeforeItsForm) {
  const auto affixes = TextCheckerAffixes::parse(
      u"FLAG long\n"
      u"AF 1\nAF PaPb\n"
      u"SFX Sa Y 2\nSFX Sa 0 0/1 .\nSFX Sa 0 ات/Pa .\n"
      u"SFX Sn N 1\nSFX Sn 0 ين/Pa .\n"
      u"PFX Pa Y 2\nPFX Pa 0 ال .\nPFX Pa 0 وال .\n"
      u"PFX Pb Y 1\nPFX Pb 0 ب [^ب]\n");
  EXPECT_EQ(formsOf(affixes, u"كتاب/Sa"),
            (Forms{u"كتاب", u"الكتاب", u"والكتاب", u"بكتاب", u"كتابات", u"الكتابات", u"والكتابات"}));
  // The prefix's condition holds for the suffixed form: no "ب" before a "ب".
  EXPECT_EQ(formsOf(affixes, u"باب/Sa").count(u"بباب"), 0u);
  // Both must be marked for the cross product, as with a stem's own pair.
  EXPECT_EQ(formsOf(affixes, u"معلم/Sn"), (Forms{u"معلم", u"معلمين"}));
  // An elided article is a word of its own: no "l'exécutés" from a suffix naming it.
  const auto french = TextCheckerAffixes::parse(
      u"FLAG long\nSFX Ss Y 1\nSFX Ss 0 s/L' .\nPFX L' Y 1\nPFX L' 0 l' .\n");
  EXPECT_EQ(formsOf(french, u"exécuté/Ss"), (Forms{u"exécuté", u"exécutés"}));
}

TEST(TextCheckerAffixes, PrefixesOnlyASuffixNamesCanBeLeftOutOfTheForms) {
  const auto affixes = TextCheckerAffixes::parse(
      u"FLAG long\n"
      u"AF 1\nAF PaPb\n"
      u"SFX Sa Y 2\nSFX Sa 0 0/1 .\nSFX Sa 0 ات/Pa .\n"
      u"PFX Pa Y 3\nPFX Pa 0 ال .\nPFX Pa 0 وال .\nPFX Pa ل لل ل\n"
      u"PFX Pb Y 1\nPFX Pb 0 ب [^ب]\n"
      u"PFX Pc Y 1\nPFX Pc 0 س .\n");
  // Each pair once, longest first; a prefix the stems name themselves (Pc) is no such prefix.
  const auto& detached = affixes.detachedPrefixes();
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  for (const auto& d : detached) pairs.emplace_back(d.strip, d.affix);
  EXPECT_EQ(pairs, (std::vector<std::pair<std::u16string, std::u16string>>{
                       {u"", u"وال"}, {u"", u"ال"}, {u"ل", u"لل"}, {u"", u"ب"}}));
  EXPECT_EQ(formsOf(affixes, u"كتاب/Sa", 4096, true), (Forms{u"كتاب", u"كتابات"}));
  EXPECT_EQ(formsOf(affixes, u"كتاب/SaPc", 4096, true), (Forms{u"كتاب", u"كتابات", u"سكتاب", u"سكتابات"}));
  // Without, as before.
  EXPECT_EQ(formsOf(affixes, u"كتاب/Sa").count(u"والكتابات"), 1u);
  // A dictionary whose stems name every prefix has none to leave out.
  EXPECT_TRUE(TextCheckerAffixes::parse(u"SFX S Y 1\nSFX S 0 s .\nPFX U Y 1\nPFX U 0 un .\n").detachedPrefixes().empty());
}
