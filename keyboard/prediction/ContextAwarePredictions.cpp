/*
 * Guesses what kind of text is being typed and offers fixed word lists to match. detectContext
 * maps a context name or telltale words to a type; a caller can pass that type to nextWords, which
 * picks a list by type and language. completions works apart from this, from one list of common
 * words. Nothing is learned or changed at run time, so the shared instance is const.
 */
#include "keyboard/prediction/ContextAwarePredictions.h"

#include "platform/text/Text.h"

#include <array>

namespace orvale::keyboard {

namespace {

using List = std::vector<std::string_view>;

// One detection rule: finding any of the words in the lowered text yields the type. The words must
// therefore be written in lower case.
struct Marker {
  List words;
  TypingContextType type;
};

// Matches substrings, not whole words, so "homework" contains "work". Markers such as "func " end
// in a space so that "function" does not count.
bool containsAny(std::string_view text, const List& needles) {
  for (auto n : needles)
    if (text.find(n) != std::string_view::npos) return true;
  return false;
}

std::vector<std::string> strings(const List& list) { return {list.begin(), list.end()}; }

// The enum value is the index, so the rows must stay in the order of the enum's cases. The
// assertion checks just the position of unknown; swapping two earlier cases would compile and mix
// up their lists.
const List& generalList(TypingContextType type) {
  using T = TypingContextType;
  static const std::array<List, 9> lists = {{
      {"hi", "hello", "dear", "thank", "please", "i", "we"},
      {"hey", "hi", "what's", "how's", "thanks", "sure", "ok"},
      {"just", "so", "finally", "anyone", "can't", "love", "this"},
      {"func", "let", "var", "if", "for", "class", "import"},
      {"the", "i", "this", "today", "need", "remember", "ideas"},
      {"how", "what", "why", "where", "best", "top", "how to"},
      {"i", "we", "the", "regarding", "please", "thank", "as"},
      {"i", "so", "just", "hey", "yeah", "what", "how"},
      {"i", "the", "hi", "thanks", "please", "what", "how"},
  }};
  static_assert(static_cast<int>(T::unknown) == 8, "one list per type, in case order");
  return lists[static_cast<std::size_t>(type)];
}

struct OwnList {
  TypingContextType type;
  std::string_view language;
  List words;
};

// Lists for particular pairs of type and language. A pair with no row, such as casual with "es",
// gets the general list from nextWords.
const std::array<OwnList, 13>& ownLists() {
  using T = TypingContextType;
  static const std::array<OwnList, 13> lists = {{
      {T::email, "pl", {"szanowny", "witam", "dzien", "dziekuje", "prosze", "pozdrawiam", "drogi"}},
      {T::email, "es", {"estimado", "hola", "buenos", "gracias", "por", "favor"}},
      {T::email, "fr", {"cher", "bonjour", "merci", "veuillez", "cordialement", "bien"}},
      {T::email, "de", {"sehr", "hallo", "guten", "danke", "bitte", "mit"}},
      {T::messaging, "pl", {"czesc", "hej", "co", "jak", "spoko", "ok", "siema"}},
      {T::messaging, "es", {"hola", "qué", "cómo", "hasta", "vale", "ok"}},
      {T::messaging, "fr", {"salut", "ça", "comment", "à", "ok", "super"}},
      {T::messaging, "de", {"hallo", "hi", "wie", "bis", "ok", "toll"}},
      {T::formal, "pl", {"szanowni", "szanowna", "z", "w", "prosze", "dziekuje", "uprzejmie"}},
      {T::formal, "es", {"estimados", "distinguido", "por", "favor", "gracias", "atentamente"}},
      {T::formal, "fr", {"madame", "monsieur", "veuillez", "je", "nous", "cordialement"}},
      {T::formal, "de", {"sehr", "geehrter", "geehrte", "bitte", "danke", "mit"}},
      {T::casual, "pl", {"hej", "siema", "no", "co", "spoko", "wiesz", "stary"}},
  }};
  return lists;
}

// The order is the ranking: completions takes matches from the front and does not sort them.
constexpr std::array<std::string_view, 30> kCommonWords = {
    "the", "be", "to", "of", "and", "a", "in", "that", "have", "i", "it", "for", "not", "on", "with",
    "he", "as", "you", "do", "at", "this", "but", "his", "by", "from", "they", "we", "say", "her", "she"};

}  // namespace

const ContextAwarePredictions& ContextAwarePredictions::shared() {
  static const ContextAwarePredictions instance;
  return instance;
}

TypingContextType ContextAwarePredictions::detectContext(std::string_view text,
                                                         const std::optional<std::string>& contextName) const {
  using T = TypingContextType;
  // A recognized name outranks the text, and the tests run in order, so "Personal work" is email.
  // A name that matches none of them falls through to the text.
  if (contextName) {
    const std::string name = platform::text::lowercased(*contextName);
    if (containsAny(name, {"work", "email"})) return T::email;
    if (containsAny(name, {"personal", "casual"})) return T::messaging;
    if (containsAny(name, {"creative"})) return T::notes;
  }
  const std::string lowered = platform::text::lowercased(text);
  static const std::array<Marker, 4> markers = {{
      {{"dear ", "sincerely", "regards", "attached", "meeting", "schedule"}, T::email},
      {{"lol", "omg", "btw", "gonna", "wanna", "\U0001F60A", "\U0001F642"}, T::messaging},
      {{"func ", "var ", "let ", "class ", "import ", "{}", "()"}, T::code},
      {{"therefore", "furthermore", "regarding", "pursuant"}, T::formal},
  }};
  // The first marker set with a hit wins: "let me know, regards" is email although "let " is a
  // code marker. "regarding" does not contain "regards", so alone it is formal.
  for (const auto& m : markers)
    if (containsAny(lowered, m.words)) return m.type;
  return T::unknown;
}

// The type and the language are accepted but unnamed and have no effect on the result.
std::vector<std::string> ContextAwarePredictions::completions(std::string_view prefix, std::optional<TypingContextType>,
                                                              const std::optional<std::string>&) const {
  const std::string lowered = platform::text::lowercased(prefix);
  std::vector<std::string> out;
  for (auto word : kCommonWords) {
    if (out.size() == 7) break;
    // "th" gives the, that, this, they. A complete word matches itself, and an empty prefix
    // matches everything, giving the first seven words.
    if (word.starts_with(lowered)) out.emplace_back(word);
  }
  return out;
}

std::vector<std::string> ContextAwarePredictions::nextWords(TypingContextType context,
                                                            const std::optional<std::string>& language) {
  if (language) {
    // The language must match exactly: "es" finds its row, "ES" or "es-MX" gets the general list.
    for (const auto& own : ownLists())
      if (own.type == context && own.language == *language) return strings(own.words);
  }
  return strings(generalList(context));
}

}  // namespace orvale::keyboard
