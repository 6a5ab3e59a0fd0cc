#include "keyboard/prediction/SpellingLanguageRules.h"

#include "platform/text/Text.h"

#include <algorithm>

namespace orvale::keyboard {

namespace text = platform::text;

const std::unordered_map<std::string_view, std::string_view>& SpellingLanguageRules::checkerLanguageCodes() {
  static const std::unordered_map<std::string_view, std::string_view> codes = {
      {"en", "en_US"}, {"es", "es_ES"}, {"fr", "fr_FR"}, {"de", "de_DE"}, {"it", "it_IT"},
      {"pt", "pt_PT"}, {"pl", "pl_PL"}, {"ru", "ru_RU"}, {"ar", "ar_SA"}, {"arz", "ar_EG"},
      {"zh", "zh_Hans"}, {"ja", "ja_JP"}, {"ko", "ko_KR"}};
  return codes;
}

// Words that are never corrected and never get suggestions.
const std::unordered_map<std::string_view, std::unordered_set<std::string_view>>& SpellingLanguageRules::ignoreWords() {
  static const std::unordered_map<std::string_view, std::unordered_set<std::string_view>> words = {
      {"en", {"its", "were", "well", "hell", "shell", "wed", "id", "ill", "wont", "cant"}},
      {"de", {"das", "dass"}},
      {"es", {"el", "si", "mas", "aun", "solo"}},
      {"fr", {"a", "ou", "la", "sa"}}};
  return words;
}

// Frequent typos by language: lower-case typed form to its correction as it is written.
// Rows that are also ignore words never apply, since the ignore list is consulted first; nor do
// rows whose typed form the language's dictionary knows (typoRows()).
const std::unordered_map<std::string_view, SpellingLanguageRules::Table>& SpellingLanguageRules::priorityTypos() {
  static const std::unordered_map<std::string_view, Table> typos = {
    {"en",
     {{"dont", "don't"}, {"cant", "can't"}, {"wont", "won't"}, {"didnt", "didn't"}, {"wasnt", "wasn't"},
      {"isnt", "isn't"}, {"hasnt", "hasn't"}, {"havent", "haven't"}, {"wouldnt", "wouldn't"},
      {"couldnt", "couldn't"}, {"shouldnt", "shouldn't"}, {"youre", "you're"}, {"theyre", "they're"},
      {"hes", "he's"}, {"shes", "she's"}, {"thats", "that's"}, {"whats", "what's"}, {"lets", "let's"},
      {"ive", "I've"}, {"youve", "you've"}, {"weve", "we've"}, {"theyve", "they've"}, {"im", "I'm"},
      {"youll", "you'll"}, {"theyll", "they'll"}, {"itll", "it'll"}, {"teh", "the"}, {"hte", "the"},
      {"thw", "the"}, {"tge", "the"}, {"adn", "and"}, {"nad", "and"}, {"anf", "and"}, {"taht", "that"},
      {"htat", "that"}, {"tath", "that"}, {"wiht", "with"}, {"wtih", "with"}, {"iwth", "with"}, {"fro", "for"},
      {"fpr", "for"}, {"ofr", "for"}, {"yuo", "you"}, {"oyu", "you"}, {"uyo", "you"}, {"aer", "are"},
      {"rae", "are"}, {"ear", "are"}, {"wsa", "was"}, {"asw", "was"}, {"aws", "was"}, {"hsa", "has"},
      {"ahs", "has"}, {"ahve", "have"}, {"hvae", "have"}, {"haev", "have"}, {"jsut", "just"}, {"jstu", "just"},
      {"ujst", "just"}, {"nto", "not"}, {"ont", "not"}, {"thn", "than"}, {"htan", "than"}, {"htem", "them"},
      {"tehm", "them"}, {"thsi", "this"}, {"htis", "this"}, {"tihs", "this"}, {"fomr", "from"},
      {"rfom", "from"}, {"cna", "can"}, {"acn", "can"}, {"wlil", "will"}, {"iwll", "will"}, {"willl", "will"},
      {"knwo", "know"}, {"konw", "know"}, {"nkow", "know"}, {"abotu", "about"}, {"baout", "about"},
      {"aobut", "about"}, {"becuase", "because"}, {"beacuse", "because"}, {"becasue", "because"},
      {"seperate", "separate"}, {"seperete", "separate"}, {"definately", "definitely"},
      {"definatly", "definitely"}, {"recieve", "receive"}, {"recevie", "receive"}, {"occured", "occurred"},
      {"untill", "until"}, {"untl", "until"}, {"realy", "really"}, {"relaly", "really"},
      {"buisness", "business"}, {"busines", "business"}, {"goverment", "government"},
      {"govenment", "government"}, {"enviroment", "environment"}, {"enviornment", "environment"},
      {"hoe", "how"}, {"hwo", "how"}}},
    {"de",
     {{"fur", "für"}, {"uber", "über"}, {"konnen", "können"}, {"mussen", "müssen"}, {"wurde", "würde"},
      {"naturlich", "natürlich"}, {"zuruck", "zurück"}, {"grun", "grün"}, {"schon", "schön"}, {"gross", "groß"},
      {"strasse", "Straße"}, {"weiss", "weiß"}, {"udn", "und"}, {"dsa", "das"}, {"eni", "ein"},
      {"nciht", "nicht"}}},
    {"es",
     {{"como", "cómo"}, {"que", "qué"}, {"esta", "está"}, {"dias", "días"}, {"tambien", "también"},
      {"mas", "más"}, {"aqui", "aquí"}, {"asi", "así"}, {"numero", "número"}, {"telefono", "teléfono"},
      {"ingles", "inglés"}, {"espanol", "español"}, {"ano", "año"}, {"manana", "mañana"}, {"nino", "niño"},
      {"senor", "señor"}}},
    {"fr",
     {{"etre", "être"}, {"tres", "très"}, {"apres", "après"}, {"deja", "déjà"}, {"ou", "où"}, {"ca", "ça"},
      {"francais", "français"}, {"eleve", "élève"}, {"etude", "étude"}, {"cafe", "café"}, {"hotel", "hôtel"},
      {"hopital", "hôpital"}, {"cest", "c'est"}, {"jai", "j'ai"}, {"daccord", "d'accord"}}},
    {"it",
     {{"citta", "città"}, {"perche", "perché"}, {"piu", "più"}, {"gia", "già"}, {"cosi", "così"},
      {"pero", "però"}, {"verra", "verrà"}, {"sara", "sarà"}, {"puo", "può"}, {"universita", "università"},
      {"caffe", "caffè"}}},
    {"pt",
     {{"nao", "não"}, {"sao", "são"}, {"tambem", "também"}, {"voce", "você"}, {"esta", "está"}, {"ate", "até"},
      {"ja", "já"}, {"so", "só"}, {"numero", "número"}, {"informacao", "informação"}, {"coracao", "coração"}}},
    {"pl",
     {{"bedzie", "będzie"}, {"bede", "będę"}, {"bedziemy", "będziemy"}, {"bedziecie", "będziecie"},
      {"beda", "będą"}, {"sie", "się"}, {"juz", "już"}, {"tez", "też"}, {"wiec", "więc"}, {"zolty", "żółty"},
      {"zrodlo", "źródło"}, {"swiat", "świat"}, {"dziekuje", "dziękuję"}, {"prosze", "proszę"},
      {"czesc", "cześć"}, {"szczescie", "szczęście"}, {"zycze", "życzę"}, {"dzien", "dzień"},
      {"slonce", "słońce"}, {"piekny", "piękny"}, {"moze", "może"}, {"ze", "że"}, {"rowniez", "również"}}},
    {"ru",
     {{"еще", "ещё"}, {"все", "всё"}, {"ее", "её"}, {"ежик", "ёжик"}, {"елка", "ёлка"}}},
    {"ar",
     {{"اذا", "إذا"}, {"انا", "أنا"}, {"انت", "أنت"}, {"انتم", "أنتم"}, {"اخ", "أخ"}, {"اخت", "أخت"},
      {"امس", "أمس"}, {"اكل", "أكل"}, {"امر", "أمر"}, {"ابدا", "أبداً"}, {"ايضا", "أيضاً"}, {"اخر", "آخر"},
      {"الان", "الآن"}, {"الجامعه", "الجامعة"}, {"المدرسه", "المدرسة"}, {"الحياه", "الحياة"},
      {"الصلاه", "الصلاة"}, {"القاهره", "القاهرة"}, {"اللغه", "اللغة"}, {"الكلمه", "الكلمة"}, {"شكار", "شكراً"},
      {"مرحاب", "مرحباً"}, {"السالم", "السلام"}, {"عيلك", "عليك"}, {"معا", "معاً"}, {"الله", "اللّه"},
      {"محمد", "محمّد"}}},
    {"arz",
     {{"انا", "أنا"}, {"انت", "إنت"}, {"انتي", "إنتي"}, {"اية", "إيه"}, {"ازيك", "إزيك"}, {"ازاي", "إزاي"},
      {"عايز", "عاوز"}, {"كويس", "كويّس"}, {"ماشي", "ماشي"}, {"الجامعه", "الجامعة"}, {"المدرسه", "المدرسة"},
      {"القاهره", "القاهرة"}, {"اسكندريه", "إسكندرية"}}},
    {"zh", {}},
    {"ja", {}},
    {"ko", {}},
  };
  return typos;
}

// The keyboard language of a code that may name a country too ("pt-BR", "pt_BR" -> "pt"):
// the tables and word lists are the language's, the dictionary the country's.
std::string_view SpellingLanguageRules::baseLanguage(std::string_view language) { return language.substr(0, language.find_first_of("-_")); }

bool SpellingLanguageRules::isIgnored(std::string_view lowerWord, std::string_view language) {
  const auto& words = ignoreWords();
  auto it = words.find(baseLanguage(language));
  return it != words.end() && it->second.contains(lowerWord);
}

// The same word in the other norm of Portuguese, as far as spelling rules make it: a "c" or
// "p" the one norm keeps before "c", "ç" or "t" and the other drops ("aspecto"/"aspeto",
// "seção"/"secção"), and "ê"/"ô" where the other writes "é"/"ó" ("sinônimo"/"sinónimo").
std::vector<std::string> SpellingLanguageRules::portugueseNormForms(std::string_view lowerWord) {
  const std::u32string w = text::toScalars(lowerWord);
  std::vector<std::string> forms;
  const auto closes = [](char32_t c) { return c == U'c' || c == U'\u00E7' || c == U't'; };
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    if ((w[i] == U'c' || w[i] == U'p') && closes(w[i + 1]) && i > 0)
      forms.push_back(text::fromScalars(w.substr(0, i) + w.substr(i + 1)));
    if (closes(w[i + 1]) && w[i] != U'c' && w[i] != U'p' && i > 0)
      forms.push_back(text::fromScalars(w.substr(0, i + 1) + U'c' + w.substr(i + 1)));
  }
  std::u32string acute = w;
  for (char32_t& c : acute) c = c == U'\u00EA' ? U'\u00E9' : c == U'\u00F4' ? U'\u00F3' : c;
  if (acute != w) forms.push_back(text::fromScalars(acute));
  return forms;
}

// The same word as American English spells it, as far as spelling rules make it, from British,
// Canadian or Australian English: "our" for "or" before an ending ("neighbourhood", "colours",
// "favourite"; not "glamourous"), "ise"/"yse" for "ize"/"yze" ("realise", "analyse"), "tre",
// "bre" and "gre" for "ter", "ber", "ger" at the end ("centre", "centres", "centred"), "ll" for
// "l" before an ending ("travelled", "modelling") and "l" for "ll" ("fulfil", "instalment"),
// "ogue" for "og", "fence"/"cence"/"tence" for "-nse" ("defence"), Greek and Latin "ae"/"oe"
// ("anaemia", "manoeuvre"), "dgement", "programme", and words of their own ("grey", "tyre",
// "amidst", "learnt"); one rule or two ("manoeuvre"). Each rule keeps to the places where the
// other spelling is written, so that a misspelling of an American word ("callibrating",
// "pressre", "undesireable") is no other country's spelling.
std::vector<std::string> SpellingLanguageRules::americanSpellings(std::string_view lowerWord) {
  const std::u32string w = text::toScalars(lowerWord);
  const auto isVowel = [](char32_t c) { return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u' || c == U'y'; };
  // Whether the word goes on from `at` with one of the endings (or ends there).
  const auto endsWith = [](std::u32string_view rest, std::initializer_list<std::u32string_view> endings) {
    return std::any_of(endings.begin(), endings.end(), [&](std::u32string_view e) { return rest == e; });
  };
  const auto rules = [&](const std::u32string& x) {
    std::vector<std::u32string> out;
    const auto replace = [&](std::size_t at, std::size_t n, std::u32string_view with) {
      out.push_back(x.substr(0, at) + std::u32string(with) + x.substr(at + n));
    };
    const std::u32string_view v(x);
    for (std::size_t i = 0; i < x.size(); ++i) {
      const std::u32string_view rest = v.substr(i);
      if (rest.starts_with(U"our") && i > 0 &&
          (rest.size() == 3 || endsWith(rest.substr(3), {U"s", U"ed", U"ing", U"ite", U"ites", U"able", U"ably", U"er",
                                                         U"ers", U"ful", U"less", U"hood", U"hoods", U"ist", U"ists", U"y",
                                                         U"ism", U"ly", U"ings", U"ful", U"fully"})))
        replace(i, 3, U"or");
      if (i > 0 && (x[i - 1] == U'i' || x[i - 1] == U'y') && x[i] == U's' && i + 1 < x.size() &&
          (x[i + 1] == U'e' || x[i + 1] == U'a' || x[i + 1] == U'i'))
        replace(i, 1, U"z");
      // A consonant doubled before an ending, after one vowel ("travelled", "counsellor").
      if (rest.starts_with(U"ll") && i > 1 && isVowel(x[i - 1]) && !isVowel(x[i - 2]) &&
          endsWith(rest.substr(2), {U"ed", U"ing", U"er", U"ers", U"or", U"ors", U"ous", U"ings", U"ery"}))
        replace(i, 2, U"l");
      if (rest.starts_with(U"ogue")) {
        replace(i, 4, U"og");
        replace(i + 2, 1, U"");  // "catalogued": "cataloged"
      }
      for (const std::u32string_view noun : {U"fence", U"cence", U"tence"})
        if (rest.starts_with(noun) && endsWith(rest.substr(noun.size()), {U"", U"s"}) && i > 0)
          replace(i + 3, 1, U"s");
      if (rest.starts_with(U"dgement")) replace(i, 7, U"dgment");
      if (rest.starts_with(U"gramme")) replace(i, 6, U"gram");
      // "fulfil", "enrol", "instalment", "skilful": the American "ll".
      if (x[i] == U'l' && i > 2 && isVowel(x[i - 1]) && (i + 1 == x.size() || rest.starts_with(U"lment") || rest.starts_with(U"lful")) &&
          x.size() >= 5 && x[i - 1] != U'l')
        replace(i, 1, U"ll");
    }
    // Greek and Latin words with "ae" and "oe".
    static constexpr std::pair<std::u32string_view, std::u32string_view> classical[] = {
        {U"haem", U"hem"}, {U"anaem", U"anem"}, {U"anaes", U"anes"}, {U"paed", U"ped"}, {U"faec", U"fec"},
        {U"mediaev", U"mediev"}, {U"encyclopaed", U"encycloped"}, {U"oesoph", U"esoph"}, {U"oestr", U"estr"},
        {U"foet", U"fet"}, {U"manoeuv", U"maneuv"}, {U"rrhoe", U"rrhe"}, {U"homoeo", U"homeo"}};
    for (const auto& [british, american] : classical)
      if (const std::size_t at = v.find(british); at != std::u32string_view::npos) replace(at, british.size(), american);
    // "centre", "centres", "centred", "theatre", "fibre", "meagre": "tre", "bre", "gre" at the end.
    for (const std::u32string_view ending : {U"re", U"res", U"red"})
      if (v.size() > ending.size() + 2 && v.ends_with(ending)) {
        const char32_t c = x[x.size() - ending.size() - 1];
        if (c != U't' && c != U'b' && c != U'g' && c != U'v') continue;
        const std::u32string stem = x.substr(0, x.size() - ending.size());
        out.push_back(stem + (ending == U"re" ? U"er" : ending == U"res" ? U"ers" : U"ered"));
      }
    return out;
  };
  std::vector<std::string> forms;
  // Words of their own, and their forms: "grey", "tyre", "cheque", "plough", "mould", "amidst",
  // "whilst", "learnt", "likeable".
  static constexpr std::pair<std::u32string_view, std::u32string_view> words[] = {
      {U"grey", U"gray"},       {U"tyre", U"tire"},          {U"cheque", U"check"},     {U"plough", U"plow"},
      {U"mould", U"mold"},      {U"smoulder", U"smolder"},   {U"storey", U"story"},     {U"kerb", U"curb"},
      {U"aluminium", U"aluminum"}, {U"sceptic", U"skeptic"}, {U"pyjama", U"pajama"},    {U"draught", U"draft"},
      {U"moustache", U"mustache"}, {U"aeroplane", U"airplane"}, {U"amidst", U"amid"}, {U"amongst", U"among"},
      {U"whilst", U"while"},    {U"learnt", U"learned"},     {U"spelt", U"spelled"},    {U"leant", U"leaned"},
      {U"spoilt", U"spoiled"},  {U"dreamt", U"dreamed"},     {U"ageing", U"aging"},     {U"likeable", U"likable"},
      {U"sizeable", U"sizable"}, {U"loveable", U"lovable"},  {U"liveable", U"livable"}, {U"saleable", U"salable"},
      {U"unshakeable", U"unshakable"}};
  for (const auto& [british, american] : words)
    if (const std::size_t at = w.find(british); at != std::u32string::npos)
      forms.push_back(text::fromScalars(w.substr(0, at) + std::u32string(american) + w.substr(at + british.size())));
  for (const std::u32string& once : rules(w)) {
    forms.push_back(text::fromScalars(once));
    for (const std::u32string& twice : rules(once)) forms.push_back(text::fromScalars(twice));
  }
  std::sort(forms.begin(), forms.end());
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
}

// The letters with marks a Latin-script language writes (its keyboard's long presses); a
// word with another one was typed so on purpose: a name or a word of another language
// ("Sébastien" or "Benoît" among Polish words, "Straße" among Spanish ones).
std::optional<std::u32string_view> SpellingLanguageRules::markedLetters(std::string_view platformLanguage) {
  static const std::unordered_map<std::string_view, std::u32string_view> letters = {
      {"en", U""},
      {"es", U"áéíóúüñ"},
      {"fr", U"àâæçéèêëîïôœùûüÿ"},
      {"de", U"äöüß"},
      {"it", U"àèéìíîòóùú"},
      {"pt", U"áâãàçéêíóôõúü"},
      {"pl", U"ąćęłńóśźż"},
  };
  const auto it = letters.find(platformLanguage.substr(0, 2));
  if (it == letters.end()) return std::nullopt;
  return it->second;
}

bool SpellingLanguageRules::hasForeignLetter(std::string_view lowerWord, std::string_view platformLanguage) {
  const auto own = markedLetters(platformLanguage);
  if (!own) return false;
  for (const char32_t c : text::toScalars(lowerWord)) {
    if (c < 0x80 || !text::isLetter(c)) continue;
    UErrorCode status = U_ZERO_ERROR;
    if (uscript_getScript(static_cast<UChar32>(c), &status) != USCRIPT_LATIN) continue;
    if (own->find(c) == std::u32string_view::npos) return true;
  }
  return false;
}

// Polish declines names by their endings ("Falcon", "Falconu", "Falconowi"): two lower-case
// words that differ only in such an ending, after a stem of a few letters.
bool SpellingLanguageRules::differOnlyInPolishEnding(std::string_view lowerWord, std::string_view lowerGuess) {
  static constexpr std::u32string_view endings[] = {U"",   U"a",   U"u",   U"y",   U"i",   U"e",   U"\u0119", U"\u0105",
                                                    U"ie", U"owi", U"em", U"om", U"ami", U"ach", U"\u00F3w", U"ego",
                                                    U"emu"};
  constexpr std::size_t kStem = 3;
  const std::u32string a = text::toScalars(lowerWord), b = text::toScalars(lowerGuess);
  std::size_t common = 0;
  while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
  if (common < kStem || (a.size() == b.size() && common == a.size())) return false;
  const auto isEnding = [&](std::u32string_view rest) {
    return std::find(std::begin(endings), std::end(endings), rest) != std::end(endings);
  };
  return isEnding(std::u32string_view(a).substr(common)) && isEnding(std::u32string_view(b).substr(common));
}

// Spanish joins its pronouns to an imperative, infinitive or gerund and then writes the
// stress with an accent ("configúrelos", "dígame"): the word without them and the accent is a
// form of the verb the dictionary knows.
std::optional<std::string> SpellingLanguageRules::spanishVerbBeforePronouns(std::string_view lowerWord) {
  static constexpr std::u32string_view pronouns[] = {U"los", U"las", U"les", U"nos", U"lo", U"la",
                                                     U"le",  U"me",  U"te",  U"se",  U"os"};
  std::u32string w = text::toScalars(lowerWord);
  bool stripped = false;
  for (int round = 0; round < 2; ++round)
    for (const std::u32string_view p : pronouns)
      if (w.size() > p.size() + 3 && std::u32string_view(w).ends_with(p)) {
        w.resize(w.size() - p.size());
        stripped = true;
        break;
      }
  if (!stripped) return std::nullopt;
  static constexpr std::u32string_view accented = U"áéíóú", plain = U"aeiou";
  bool unaccented = false;
  for (char32_t& c : w)
    if (const std::size_t at = accented.find(c); at != std::u32string_view::npos) {
      c = plain[at];
      unaccented = true;
    }
  if (!unaccented) return std::nullopt;
  return text::fromScalars(w);
}

// Arabic joins its pronouns to the word before them ("نحتاجه", "سنحتاجها") and writes the
// plural of a noun in "ة" with "ات" ("ضغطات", "حيزات"), after an article or a preposition
// ("بالحيزات"); the dictionary lacks many such forms. The words they are made of, as far as
// those rules go: a word among them the dictionary knows makes the word a form of it.
std::vector<std::string> SpellingLanguageRules::arabicFormsOf(std::string_view word) {
  static constexpr std::u32string_view prefixes[] = {U"بال", U"وال", U"فال",
                                                     U"كال", U"لل", U"ال", U""};
  static constexpr std::u32string_view pronouns[] = {U"هما", U"كما", U"ها",
                                                     U"هم", U"هن", U"كم", U"كن",
                                                     U"نا", U"ه", U"ك"};
  constexpr std::u32string_view plural = U"ات";
  constexpr std::size_t kStem = 3;
  const std::u32string w = text::toScalars(word);
  std::vector<std::string> forms;
  for (const std::u32string_view prefix : prefixes) {
    if (!std::u32string_view(w).starts_with(prefix) || w.size() < prefix.size() + kStem) continue;
    const std::u32string rest = w.substr(prefix.size());
    const std::u32string_view r(rest);
    for (const std::u32string_view p : pronouns)
      if (prefix.empty() && r.ends_with(p) && r.size() >= p.size() + kStem) {  // no article before a pronoun
        forms.push_back(text::fromScalars(r.substr(0, r.size() - p.size())));
        break;
      }
    if (r.ends_with(plural) && r.size() >= plural.size() + kStem && r[r.size() - plural.size() - 1] != plural[0]) {
      const std::u32string_view stem = r.substr(0, r.size() - plural.size());  // not "اات": a letter struck twice
      forms.push_back(text::fromScalars(std::u32string(stem) + U'ة'));
      forms.push_back(text::fromScalars(stem));
    }
    if (!prefix.empty()) break;  // the longest article or preposition the word begins with
  }
  return forms;
}

// The prefixes a language makes new words of freely ("recompilar", "пересобрать"), which its
// dictionary lists only some words with.
const std::vector<std::string_view>* SpellingLanguageRules::wordPrefixes(std::string_view platformLanguage) {
  static const std::unordered_map<std::string_view, std::vector<std::string_view>> prefixes = {
      {"es", {"re", "pre", "des", "sub", "auto", "multi", "micro", "inter", "super", "anti", "semi"}},
      {"pt", {"re", "pre", "des", "sub", "auto", "multi", "micro", "inter", "super", "anti", "semi"}},
      {"it", {"ri", "pre", "sub", "auto", "multi", "micro", "inter", "super", "anti", "semi"}},
      {"fr", {"re", "r\u00E9", "pr\u00E9", "d\u00E9", "sous", "auto", "multi", "micro", "inter", "super", "anti", "semi"}},
      {"ru", {"\u043F\u0435\u0440\u0435", "\u043F\u0440\u0435\u0434", "\u0441\u0430\u043C\u043E",
              "\u0430\u0432\u0442\u043E", "\u043C\u0438\u043A\u0440\u043E", "\u043C\u0443\u043B\u044C\u0442\u0438"}},
  };
  const auto it = prefixes.find(platformLanguage.substr(0, 2));
  return it == prefixes.end() ? nullptr : &it->second;
}

}  // namespace orvale::keyboard
