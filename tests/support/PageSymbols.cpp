#include "tests/support/PageSymbols.h"

#include "tests/support/SourceTokens.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

namespace orvale::testing {

// The scanner's helpers, in a namespace named after the file (the unity batches).
namespace page_symbols {

bool endsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

using Token = SourceToken;
std::vector<Token> tokensOf(std::string_view s) { return sourceTokens(s); }

bool isMark(const std::vector<Token>& t, std::size_t i, std::string_view m) {
  return i < t.size() && t[i].kind == Token::mark && t[i].text == m;
}
bool isWord(const std::vector<Token>& t, std::size_t i, std::string_view w = {}) {
  return i < t.size() && t[i].kind == Token::word && (w.empty() || t[i].text == w);
}
bool isString(const std::vector<Token>& t, std::size_t i) { return i < t.size() && t[i].kind == Token::string; }

// "doc.text.fill": lower-case parts of letters and digits joined by dots, at least two of them.
bool isDotted(std::string_view s) {
  if (s.empty() || !std::islower(static_cast<unsigned char>(s.front())) || s.find('.') == std::string_view::npos) return false;
  char prev = '.';
  for (char c : s) {
    if (c == '.' && prev == '.') return false;
    if (c != '.' && !std::islower(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c))) return false;
    prev = c;
  }
  return prev != '.';
}

// A name a table of rows could hold in a symbol column: lower-case letters, digits and dots.
bool isNameLike(std::string_view s) {
  return !s.empty() && std::islower(static_cast<unsigned char>(s.front())) &&
         std::ranges::all_of(s, [](char c) { return c == '.' || std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)); });
}

bool isFileName(std::string_view s) {
  static const std::set<std::string, std::less<>> extensions{
      "h", "cpp", "js", "mjs", "css", "html", "json", "txt", "md", "svg", "png", "jpg", "wav", "mp3", "m4a",
      "db", "sqlite", "log", "plist", "toml", "yaml", "yml", "bin", "gguf", "onnx", "zip", "pdf", "csv", "xml", "ttf", "woff2"};
  const auto dot = s.rfind('.');
  return extensions.contains(s.substr(dot + 1));
}

// The index of the "(" whose argument list holds token `i`, if any.
std::optional<std::size_t> openingParenthesis(const std::vector<Token>& t, std::size_t i) {
  int depth = 0;
  for (std::size_t j = i; j-- > 0;) {
    if (t[j].kind != Token::mark) continue;
    if (t[j].text == ")" || t[j].text == "]" || t[j].text == "}") ++depth;
    else if (t[j].text == "(" || t[j].text == "[" || t[j].text == "{") {
      if (depth == 0) return t[j].text == "(" ? std::optional(j) : std::nullopt;
      --depth;
    } else if (depth == 0 && t[j].text == ";") return std::nullopt;
  }
  return std::nullopt;
}

// Whether a name is that of an identifier, an id or a key.
bool namesAnIdentifier(const std::string& name) {
  return endsWith(name, "Identifier") || endsWith(name, "identifier") || endsWith(name, "Id") || endsWith(name, "ID") ||
         endsWith(name, "Key") || endsWith(name, "key");
}

// Whether string `i` is the argument of a call that names an identifier, an id or a key
// (accessibilityIdentifier("doc.row"), actionKey("key.shift")), or assigned to one
// (key.identifier = "key.shift").
bool isIdentifierArgument(const std::vector<Token>& t, std::size_t i) {
  if (i >= 2 && isMark(t, i - 1, "=") && isWord(t, i - 2) && namesAnIdentifier(t[i - 2].text)) return true;
  const auto open = openingParenthesis(t, i);
  if (!open || *open == 0 || !isWord(t, *open - 1)) return false;
  return namesAnIdentifier(t[*open - 1].text);
}

// The index just past the bracket that closes the one at `open`.
std::size_t pastClosing(const std::vector<Token>& t, std::size_t open) {
  const std::string opening = t[open].text;
  const std::string closing = opening == "(" ? ")" : opening == "{" ? "}" : "]";
  int depth = 0;
  for (std::size_t j = open; j < t.size(); ++j) {
    if (isMark(t, j, opening)) ++depth;
    else if (isMark(t, j, closing) && --depth == 0) return j + 1;
  }
  return t.size();
}

// The string literals a function named for an icon or a symbol returns as they are
// (`return "gear";`, `return on ? "bell.fill" : "bell";`) in the body `[from, to)`.
void returnedLiterals(const std::vector<Token>& t, std::size_t from, std::size_t to, std::vector<std::size_t>& out) {
  for (std::size_t j = from; j < to; ++j) {
    if (!isString(t, j) || j == 0) continue;
    const bool after = isWord(t, j - 1, "return") || isMark(t, j - 1, "?") || isMark(t, j - 1, ":");
    const bool before = isMark(t, j + 1, ";") || isMark(t, j + 1, ":");
    if (!after || !before) continue;
    // The statement it ends must begin with `return`.
    std::size_t k = j;
    while (k > from && !isMark(t, k - 1, ";") && !isMark(t, k - 1, "{") && !isMark(t, k - 1, "}") && !isWord(t, k - 1, "return")) --k;
    if (k > from && isWord(t, k - 1, "return")) out.push_back(j);
  }
}

bool namesAnIcon(std::string_view word) {
  const auto w = lowered(word);
  return w.find("icon") != std::string::npos || w.find("symbol") != std::string::npos || w.find("systemimage") != std::string::npos;
}

}  // namespace page_symbols

bool pageDrawsSymbol(const std::set<std::string>& table, std::string_view name) {
  using page_symbols::endsWith;
  if (table.contains(std::string(name))) return true;
  for (std::string_view end : {".fill", ".circle", ".square"})
    if (endsWith(name, end) && table.contains(std::string(name.substr(0, name.size() - end.size())))) return true;
  return false;
}

std::vector<SymbolUse> symbolNamesIn(std::string_view source, const std::set<std::string>& table) {
  using namespace page_symbols;
  const auto t = tokensOf(source);
  std::set<std::string> stems;
  for (const auto& name : table) stems.insert(name.substr(0, name.find('.')));
  std::set<std::size_t> uses;  // token indices

  // A single-token argument: a word, a string or a number.
  const auto single = [&](std::size_t i) { return i < t.size() && t[i].kind != Token::mark; };
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Symbol("gear")
    if (isWord(t, i, "Symbol") && isMark(t, i + 1, "(") && isString(t, i + 2) && isMark(t, i + 3, ")")) uses.insert(i + 2);
    // Label("Title", "gear"), Label(title, "gear")
    if (isWord(t, i, "Label") && isMark(t, i + 1, "(") && single(i + 2) && isMark(t, i + 3, ",") && isString(t, i + 4) && isMark(t, i + 5, ")"))
      uses.insert(i + 4);
    // Tab("tag", "Title", "gear", …)
    if (isWord(t, i, "Tab") && isMark(t, i + 1, "(") && single(i + 2) && isMark(t, i + 3, ",") && single(i + 4) && isMark(t, i + 5, ",") &&
        isString(t, i + 6))
      uses.insert(i + 6);
    // systemImage = "gear", .systemName{"gear"}, systemImage("gear"); not a variable declared
    // with a type's name (the property's key, `PropertyKey<std::string> systemName{"systemName"}`)
    if (isWord(t, i) && (endsWith(lowered(t[i].text), "systemimage") || endsWith(lowered(t[i].text), "systemname")) &&
        (isMark(t, i + 1, "=") || isMark(t, i + 1, "(") || isMark(t, i + 1, "{")) && isString(t, i + 2) &&
        !(i > 0 && isMark(t, i - 1, ">")))
      uses.insert(i + 2);
    // {"systemName", "gear"}
    if (isString(t, i) && t[i].text == "systemName" && isMark(t, i + 1, ",") && isString(t, i + 2)) uses.insert(i + 2);
    // A function named for an icon or a symbol, with its body.
    if (isWord(t, i) && namesAnIcon(t[i].text) && isMark(t, i + 1, "(") && (i == 0 || !isMark(t, i - 1, "."))) {
      std::size_t j = pastClosing(t, i + 1);
      while (isWord(t, j, "const") || isWord(t, j, "noexcept") || isWord(t, j, "override")) ++j;
      if (isMark(t, j, "->"))
        while (j < t.size() && !isMark(t, j, "{") && !isMark(t, j, ";") && !isMark(t, j, "=")) ++j;
      if (isMark(t, j, "{")) {
        std::vector<std::size_t> found;
        returnedLiterals(t, j + 1, pastClosing(t, j), found);
        uses.insert(found.begin(), found.end());
      }
    }
    // "doc.text.fill" anywhere, unless an identifier, a key or a file name.
    if (isString(t, i) && isDotted(t[i].text) && stems.contains(t[i].text.substr(0, t[i].text.find('.'))) && !isFileName(t[i].text) &&
        !isIdentifierArgument(t, i))
      uses.insert(i);
  }

  // Tables of rows ({"com.slack.Slack", "Slack", "slack://", "number"}): a column that holds a
  // dotted symbol name in two rows, and only name-like strings, is a column of symbol names.
  struct Row {
    std::vector<std::size_t> strings;
  };
  std::vector<Row> rows;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!isMark(t, i, "{")) continue;
    Row row;
    std::size_t j = i + 1;
    bool plain = true;
    for (; j < t.size() && !isMark(t, j, "}"); ++j) {
      if (isString(t, j)) row.strings.push_back(j);
      else if (t[j].kind == Token::mark && t[j].text != "," && t[j].text != "." && t[j].text != "::" && t[j].text != "-") {
        plain = false;
        break;
      }
    }
    if (plain && j < t.size() && row.strings.size() >= 2) rows.push_back(std::move(row));
  }
  std::map<std::pair<std::size_t, std::size_t>, int> dottedInColumn;  // (strings in the row, column) → rows
  for (const auto& row : rows)
    for (std::size_t k = 0; k < row.strings.size(); ++k) {
      const auto& s = t[row.strings[k]].text;
      if (isDotted(s) && stems.contains(s.substr(0, s.find('.')))) ++dottedInColumn[{row.strings.size(), k}];
    }
  for (const auto& [column, n] : dottedInColumn) {
    if (n < 2) continue;
    std::vector<std::size_t> cells;
    for (const auto& row : rows)
      if (row.strings.size() == column.first) cells.push_back(row.strings[column.second]);
    if (std::ranges::all_of(cells, [&](std::size_t c) { return isNameLike(t[c].text); })) uses.insert(cells.begin(), cells.end());
  }

  std::vector<SymbolUse> out;
  std::set<std::pair<std::string, int>> seen;
  for (auto i : uses)
    if (!t[i].text.empty() && seen.insert({t[i].text, t[i].line}).second) out.push_back({t[i].text, t[i].line});
  return out;
}

std::vector<SourceSymbolUse> symbolNamesInSources(const std::filesystem::path& root, const std::set<std::string>& table) {
  std::vector<SourceSymbolUse> out;
  for (const auto& [file, text] : programSources(root))
    for (auto& use : symbolNamesIn(text, table)) out.push_back({file, std::move(use)});
  return out;
}

}  // namespace orvale::testing
