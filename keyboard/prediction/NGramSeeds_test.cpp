/*
 * Pins the built-in seeds of the languages that have them: row numbers, count ranges, chosen rows
 * and the order of the first ones. It then checks how the rows add up in a model and which lines
 * the parser rejects. The tests read the parsed tables through table(), and the words() overloads
 * give the three row kinds one shape, so the same comparisons serve them all. Some rows are pinned
 * because the predictor's own tests depend on their exact counts and order.
 */
#include "keyboard/prediction/NGramSeeds.h"

#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvale::keyboard {
namespace {

// The exact number of rows per kind. The parser skips a malformed line without a word, so a
// damaged seed line shows up as a number that is too low.
struct Sizes {
  const char* code;
  std::size_t bigrams, trigrams, unigrams;
};
// Only "zh" and "ja" have unigram rows; the other languages get their word counts from their
// bigram rows alone.
const std::vector<Sizes> kSizes = {
    {"en", 219, 87, 0},  {"pl", 298, 118, 0}, {"es", 89, 23, 0},  {"fr", 79, 23, 0},   {"de", 75, 23, 0},
    {"it", 143, 54, 0},  {"pt", 193, 76, 0},  {"ru", 221, 74, 0}, {"ar", 97, 36, 0},   {"arz", 124, 34, 0},
    {"zh", 139, 40, 75}, {"ja", 198, 70, 57}, {"ko", 192, 74, 0},
};

// A row as quoted: two words and a count for a bigram, three for a trigram, one for a unigram.
struct Row {
  const char* code;
  std::vector<std::string> words;
  std::int64_t count;
};

// Puts a row into the form of Row::words, in file order, so one vector comparison covers each kind
// of row.
std::vector<std::string> words(const NGramSeedTable::Bigram& r) { return {r.word, r.next}; }
std::vector<std::string> words(const NGramSeedTable::Trigram& r) { return {r.first, r.second, r.next}; }
std::vector<std::string> words(const NGramSeedTable::Unigram& r) { return {r.word}; }

template <class Rows>
bool contains(const Rows& rows, const Row& quoted) {
  // Word and count must match in the same row. Looking for the words alone would stop at the first
  // of two rows for one pair, such as "can you" with 400 and 250.
  return std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return words(r) == quoted.words && r.count == quoted.count; });
}
// The number of quoted words picks the row kind: one for a unigram, two for a bigram, three for a
// trigram.
bool contains(const NGramSeedTable& t, const Row& quoted) {
  switch (quoted.words.size()) {
    case 1: return contains(t.unigrams, quoted);
    case 2: return contains(t.bigrams, quoted);
    default: return contains(t.trigrams, quoted);
  }
}

// On an unknown code the test is marked as failed, but the caller gets an empty table instead of a
// null dereference. An ASSERT macro cannot be used here, because it returns without a value.
const NGramSeedTable& table(const char* code) {
  const auto* t = seedTable(code);
  EXPECT_NE(t, nullptr) << code;
  static const NGramSeedTable empty;
  return t ? *t : empty;
}

TEST(NGramSeeds, EveryLanguageHasItsRowCountsAndCountsInRange) {
  for (const auto& s : kSizes) {
    SCOPED_TRACE(s.code);
    const auto& t = table(s.code);
    EXPECT_EQ(t.bigrams.size(), s.bigrams);
    EXPECT_EQ(t.trigrams.size(), s.trigrams);
    EXPECT_EQ(t.unigrams.size(), s.unigrams);
    // Both ends are included and counts must be multiples of ten: 110 and 700 pass for a bigram,
    // 115 and 710 do not.
    auto inRange = [](std::int64_t c, std::int64_t low, std::int64_t high) { return c % 10 == 0 && c >= low && c <= high; };
    for (const auto& r : t.bigrams) EXPECT_TRUE(inRange(r.count, 110, 700)) << r.word << " " << r.next << " " << r.count;
    for (const auto& r : t.trigrams) EXPECT_TRUE(inRange(r.count, 130, 600)) << r.first << " " << r.second << " " << r.count;
    for (const auto& r : t.unigrams) EXPECT_TRUE(inRange(r.count, 180, 1000)) << r.word << " " << r.count;
    // Written in lower case, with the one Portuguese exception.
    auto lower = [](const std::string& w) { return w == "Brasil" || platform::text::lowercased(w) == w; };
    // The predictor lower-cases the context words it looks up, so a seed word with a capital could
    // not be found as context. "Brasil" is quoted below as the word that follows "no".
    for (const auto& r : t.bigrams) EXPECT_TRUE(lower(r.word) && lower(r.next)) << r.word << " " << r.next;
    for (const auto& r : t.trigrams) EXPECT_TRUE(lower(r.first) && lower(r.second) && lower(r.next)) << r.first;
  }
  // The predictor gives "nl" the English seeds itself; the seed lookup makes no such replacement
  // and returns nullptr.
  EXPECT_EQ(seedTable("nl"), nullptr);
}

TEST(NGramSeeds, TheQuotedRowsAreThere) {
  // Some pairs stand here twice with different counts, such as "would you" with 380 and 190. Both
  // rows must be in the table, since the parser keeps repeated rows apart and they are summed only
  // when added to a model.
  const std::vector<Row> rows = {
      {"en", {"thank", "you"}, 600}, {"en", {"i", "want", "to"}, 300}, {"en", {"i", "need", "to"}, 280},
      {"en", {"see", "you"}, 250}, {"en", {"at", "the", "end"}, 150}, {"en", {"can", "you"}, 400},
      {"en", {"can", "you"}, 250}, {"en", {"would", "you"}, 380}, {"en", {"would", "you"}, 190},
      {"en", {"could", "you"}, 360}, {"en", {"could", "you"}, 200}, {"en", {"have", "to"}, 280},
      {"en", {"have", "to"}, 300},
      {"pl", {"dziekuje", "bardzo"}, 600}, {"pl", {"jak", "sie", "masz"}, 500}, {"pl", {"co", "sie", "dzieje"}, 400},
      {"es", {"muchas", "gracias"}, 600}, {"es", {"muchas", "gracias", "por"}, 350}, {"es", {"de", "nada", "adiós"}, 200},
      {"fr", {"merci", "beaucoup"}, 600}, {"fr", {"merci", "beaucoup", "madame"}, 280}, {"fr", {"de", "rien", "au"}, 200},
      {"fr", {"s'il", "vous", "plaît"}, 450},
      {"de", {"vielen", "dank"}, 580}, {"de", {"vielen", "dank", "für"}, 320}, {"de", {"bitte", "schön", "gern"}, 240},
      {"de", {"wie", "geht", "es"}, 380},
      {"it", {"grazie", "mille"}, 600}, {"it", {"come", "stai", "tu"}, 400}, {"it", {"come", "va", "oggi"}, 350},
      {"it", {"non", "lo", "so"}, 450},
      {"pt", {"muito", "obrigado"}, 600}, {"pt", {"como", "você", "está"}, 400}, {"pt", {"como", "você", "vai"}, 350},
      {"pt", {"muito", "obrigado", "por"}, 400}, {"pt", {"no", "Brasil"}, 400},
      {"ru", {"спасибо", "большое"}, 600}, {"ru", {"как", "у", "тебя"}, 400}, {"ru", {"у", "тебя", "дела"}, 380},
      {"ru", {"я", "не", "знаю"}, 450},
      {"ar", {"شكراً", "جزيلاً"}, 600}, {"ar", {"كيف", "حالك", "اليوم"}, 350}, {"ar", {"شكراً", "جزيلاً", "لك"}, 400},
      {"ar", {"إن", "شاء", "الله"}, 500},
      {"arz", {"عامل", "ايه"}, 600}, {"arz", {"ازيك", "عامل", "ايه"}, 500}, {"arz", {"انا", "كويس", "الحمدلله"}, 450},
      {"arz", {"ان", "شاء", "الله"}, 500},
      {"zh", {"你", "好"}, 700}, {"zh", {"你", "好", "吗"}, 500}, {"zh", {"谢", "谢", "你"}, 480},
      {"zh", {"为", "什", "么"}, 500},
      {"ja", {"ありがとう", "ございます"}, 600}, {"ja", {"ありがとう", "ござい", "ます"}, 600},
      {"ja", {"おはよう", "ござい", "ます"}, 550}, {"ja", {"の"}, 950},
      {"ko", {"감사", "합니다"}, 600}, {"ko", {"안녕", "하세요"}, 600}, {"ko", {"안녕", "하세요", "처음"}, 300},
      {"ko", {"처음", "뵙겠습니다", "잘"}, 280}, {"ko", {"정말", "감사", "합니다"}, 400}, {"ko", {"네", "알겠", "습니다"}, 400},
  };
  for (const auto& r : rows) {
    // Language, first word and count name the quoted row in a failure message, because contains()
    // only answers true or false.
    SCOPED_TRACE(std::string(r.code) + " " + r.words.front() + " " + std::to_string(r.count));
    EXPECT_TRUE(contains(table(r.code), r));
  }
}

TEST(NGramSeeds, FirstAndHighestRowsAreAsQuoted) {
  // One language's expected start and maxima. Counts of bigrams and trigrams are written as
  // strings so that a whole row fits in one vector; they are the last element and are converted
  // when compared.
  struct Telling {
    const char* code;
    std::vector<std::vector<std::string>> firstBigrams;  // word, next, count
    std::int64_t highestBigram;
    std::vector<std::vector<std::string>> firstTrigrams;
    std::int64_t highestTrigram;
    // Left empty for languages without unigram rows, in which case the last loop below does
    // nothing.
    std::vector<std::pair<std::string, std::int64_t>> firstUnigrams;
  };
  const std::vector<Telling> cases = {
      {"en", {{"i", "am", "500"}, {"i", "have", "400"}, {"i", "will", "350"}}, 600,
       {{"i", "want", "to", "300"}, {"i", "need", "to", "280"}}, 350, {}},
      {"pl", {{"ja", "jestem", "500"}, {"ja", "mam", "400"}, {"ja", "bede", "300"}}, 600,
       {{"jak", "sie", "masz", "500"}, {"co", "sie", "dzieje", "400"}}, 500, {}},
      {"es", {{"yo", "soy", "500"}, {"yo", "tengo", "400"}, {"yo", "estoy", "350"}}, 600,
       {{"muchas", "gracias", "por", "350"}, {"de", "nada", "adiós", "200"}}, 350, {}},
      {"fr", {{"je", "suis", "500"}, {"j'ai", "besoin", "400"}, {"je", "vais", "350"}}, 600,
       {{"merci", "beaucoup", "madame", "280"}, {"de", "rien", "au", "200"}}, 450, {}},
      {"de", {{"ich", "bin", "500"}, {"ich", "habe", "450"}, {"ich", "kann", "400"}}, 580,
       {{"vielen", "dank", "für", "320"}, {"bitte", "schön", "gern", "240"}}, 380, {}},
      {"it", {{"io", "sono", "500"}, {"io", "ho", "450"}, {"io", "voglio", "400"}}, 600,
       {{"come", "stai", "tu", "400"}, {"come", "va", "oggi", "350"}}, 450, {}},
      {"pt", {{"eu", "sou", "500"}, {"eu", "estou", "480"}, {"eu", "tenho", "450"}}, 600,
       {{"como", "você", "está", "400"}, {"como", "você", "vai", "350"}}, 400, {}},
      {"ru", {{"я", "есть", "400"}, {"я", "хочу", "500"}, {"я", "могу", "450"}}, 600,
       {{"как", "у", "тебя", "400"}, {"у", "тебя", "дела", "380"}}, 450, {}},
      {"ar", {{"أنا", "أريد", "500"}, {"أنا", "أستطيع", "450"}, {"أنا", "أعرف", "400"}}, 600,
       {{"كيف", "حالك", "اليوم", "350"}, {"شكراً", "جزيلاً", "لك", "400"}}, 500, {}},
      {"arz", {{"انا", "عايز", "500"}, {"انا", "عايزة", "480"}, {"انا", "عندي", "450"}}, 600,
       {{"ازيك", "عامل", "ايه", "500"}, {"انا", "كويس", "الحمدلله", "450"}}, 500, {}},
      {"zh", {{"我", "是", "600"}, {"我", "要", "550"}, {"我", "想", "520"}}, 700,
       {{"你", "好", "吗", "500"}, {"谢", "谢", "你", "480"}}, 500,
       {{"的", 1000}, {"是", 800}, {"不", 750}, {"我", 700}, {"有", 650}}},
      {"ja", {{"私", "は", "500"}, {"私", "が", "450"}, {"私", "も", "350"}}, 600,
       {{"ありがとう", "ござい", "ます", "600"}, {"おはよう", "ござい", "ます", "550"}}, 600,
       {{"は", 1000}, {"が", 900}, {"を", 850}, {"に", 800}, {"で", 750}}},
      {"ko", {{"저는", "학생입니다", "400"}, {"저는", "한국", "350"}, {"저는", "괜찮아요", "320"}}, 600,
       {{"안녕", "하세요", "처음", "300"}, {"처음", "뵙겠습니다", "잘", "280"}}, 400, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto& t = table(c.code);
    // Stops the test before the loop can index past the end of a table that is too short.
    ASSERT_GE(t.bigrams.size(), c.firstBigrams.size());
    for (std::size_t i = 0; i < c.firstBigrams.size(); ++i) {
      const auto& q = c.firstBigrams[i];
      // Row i is compared with quote i, so this checks the order of the seed file and not just
      // that the rows exist.
      EXPECT_EQ(words(t.bigrams[i]), (std::vector<std::string>{q[0], q[1]}));
      EXPECT_EQ(t.bigrams[i].count, std::stoll(q[2]));
    }
    for (std::size_t i = 0; i < c.firstTrigrams.size(); ++i) {
      const auto& q = c.firstTrigrams[i];
      EXPECT_EQ(words(t.trigrams[i]), (std::vector<std::string>{q[0], q[1], q[2]}));
      // Three words come first in a trigram quote, so its count is at index 3 and not 2.
      EXPECT_EQ(t.trigrams[i].count, std::stoll(q[3]));
    }
    for (std::size_t i = 0; i < c.firstUnigrams.size(); ++i) {
      EXPECT_EQ(t.unigrams[i].word, c.firstUnigrams[i].first);
      EXPECT_EQ(t.unigrams[i].count, c.firstUnigrams[i].second);
    }
    // Gives 0 for an empty table. The highest row need not be among the first: in "zh" the table
    // starts with 600, while "你 好" has 700.
    auto maxOf = [](const auto& rows) {
      std::int64_t m = 0;
      for (const auto& r : rows) m = std::max(m, r.count);
      return m;
    };
    EXPECT_EQ(maxOf(t.bigrams), c.highestBigram);
    EXPECT_EQ(maxOf(t.trigrams), c.highestTrigram);
  }
}

TEST(NGramSeeds, EnglishRowsThePredictorReliesOn) {
  const auto& en = table("en");
  // Filled in table order, so the comparisons below check the order of the rows as well as their
  // counts.
  std::vector<std::pair<std::string, std::int64_t>> afterYou, afterThankYou;
  for (const auto& r : en.bigrams)
    if (r.word == "you") afterYou.emplace_back(r.next, r.count);
  for (const auto& r : en.trigrams)
    if (r.first == "thank" && r.second == "you") afterThankYou.emplace_back(r.next, r.count);
  EXPECT_EQ(afterYou, (std::vector<std::pair<std::string, std::int64_t>>{
                          {"are", 450}, {"have", 350}, {"can", 300}, {"will", 280}, {"want", 250}, {"need", 240},
                          {"know", 230}, {"should", 200}}));
  // These two rows, followed by the bigram rows of "you", are what the predictor's test for "thank
  // you" expects as its answer.
  EXPECT_EQ(afterThankYou, (std::vector<std::pair<std::string, std::int64_t>>{{"for", 350}, {"so", 200}}));
  // "end" must occur in trigram rows alone. A bigram row with it would give it a unigram count,
  // and the predictor would then complete "en" to "end", which its test rules out.
  EXPECT_FALSE(std::any_of(en.bigrams.begin(), en.bigrams.end(), [](auto& r) { return r.word == "end" || r.next == "end"; }));
  // Six Polish rows carry diacritics; the rest are written without.
  const std::u32string diacritics = U"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ";
  // Compares code points and not bytes, because these letters take more than one byte in UTF-8.
  // One such letter in any word is enough.
  auto hasDiacritic = [&](const std::vector<std::string>& ws) {
    for (const auto& w : ws)
      for (char32_t c : platform::text::toScalars(w))
        if (diacritics.find(c) != std::u32string::npos) return true;
    return false;
  };
  const auto& pl = table("pl");
  // Counts rows, not words, so a row with two such words adds one. Polish has no unigram rows, so
  // these two tables cover all of them.
  auto n = std::count_if(pl.bigrams.begin(), pl.bigrams.end(), [&](auto& r) { return hasDiacritic(words(r)); }) +
           std::count_if(pl.trigrams.begin(), pl.trigrams.end(), [&](auto& r) { return hasDiacritic(words(r)); });
  EXPECT_EQ(n, 6);
}

TEST(NGramSeeds, LoadingAddsBigramsToBothWordsAndIsTheSameEachTime) {
  NGramData en;
  addSeedRows(table("en"), en);
  // 400 + 250 = 650.
  EXPECT_EQ(en.bigrams.at("can").at("you"), 650);  // the two rows add up
  EXPECT_FALSE(en.unigrams.contains("end"));       // trigram rows count nothing else
  EXPECT_EQ(en.trigrams.at("at_the").at("end"), 150);
  std::int64_t thank = 0;
  // The `||` adds a row once, which agrees with addSeedRows() as long as no row pairs "thank" with
  // itself.
  for (const auto& r : table("en").bigrams)
    if (r.word == "thank" || r.next == "thank") thank += r.count;
  EXPECT_EQ(en.unigrams.at("thank"), thank);

  NGramData zh;
  addSeedRows(table("zh"), zh);
  // Starts with the count of the word's own unigram row, which comes on top of what its bigram
  // rows give.
  std::int64_t de = 1000;
  for (const auto& r : table("zh").bigrams) {
    // Two separate tests, unlike the `||` above: a row with the word on both sides has to count
    // twice, as it does in addSeedRows().
    if (r.word == "的") de += r.count;
    if (r.next == "的") de += r.count;
  }
  EXPECT_EQ(zh.unigrams.at("的"), de);
  NGramData zhAgain;
  addSeedRows(table("zh"), zhAgain);
  // Both models come from the same kept table, so a difference would mean that the first call had
  // changed it.
  EXPECT_EQ(zh, zhAgain);

  NGramData pt;
  addSeedRows(table("pt"), pt);
  // The capital survives, because rows are added to the model exactly as they are spelled.
  EXPECT_EQ(pt.bigrams.at("no").at("Brasil"), 400);
}

TEST(NGramSeeds, ParsingSkipsLinesThatAreNoRow) {
  // In turn: a good bigram, one with an empty second word, a trigram whose count is no number, a
  // good unigram ending in a carriage return, a line with too few fields and an empty line. Only
  // the first and fourth may survive.
  auto t = parseSeedTable("bigram\ta\tb\t120\nbigram\ta\t\t120\ntrigram\ta\tb\tc\tx\nunigram\tz\t200\r\nnoise\n\n");
  ASSERT_EQ(t.bigrams.size(), 1u);
  EXPECT_EQ(t.trigrams.size(), 0u);
  ASSERT_EQ(t.unigrams.size(), 1u);
  // Shows that the row with the carriage return was read and not dropped because of its count.
  EXPECT_EQ(t.unigrams[0].word, "z");
}

}  // namespace
}  // namespace orvale::keyboard
