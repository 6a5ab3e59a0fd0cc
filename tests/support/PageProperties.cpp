#include "tests/support/PageProperties.h"

#include "platform/Bundle.h"
#include "tests/support/SourceTokens.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

namespace orvale::testing {

// The scanner's helpers, in a namespace named after the file (the unity batches).
namespace page_properties {

using Token = SourceToken;

bool isMark(const std::vector<Token>& t, std::size_t i, std::string_view m) {
  return i < t.size() && t[i].kind == Token::mark && t[i].text == m;
}
bool isWord(const std::vector<Token>& t, std::size_t i, std::string_view w = {}) {
  return i < t.size() && t[i].kind == Token::word && (w.empty() || t[i].text == w);
}
bool isString(const std::vector<Token>& t, std::size_t i) { return i < t.size() && t[i].kind == Token::string; }

bool isOpening(const Token& t) { return t.kind == Token::mark && (t.text == "(" || t.text == "[" || t.text == "{"); }
bool isClosing(const Token& t) { return t.kind == Token::mark && (t.text == ")" || t.text == "]" || t.text == "}"); }

// The index of the bracket that opens the one closing at `close` (0 when there is none).
std::size_t openingOf(const std::vector<Token>& t, std::size_t close) {
  int depth = 0;
  for (std::size_t j = close + 1; j-- > 0;) {
    if (isClosing(t[j])) ++depth;
    else if (isOpening(t[j]) && --depth == 0) return j;
  }
  return 0;
}

// Whether the text names the ui namespace (`ui::`, `namespace ui`, `orvale::ui`).
bool namesTheUINamespace(const std::vector<Token>& t) {
  for (std::size_t i = 0; i < t.size(); ++i)
    if (isWord(t, i, "ui") && (isMark(t, i + 1, "::") || (i > 0 && (isMark(t, i - 1, "::") || isWord(t, i - 1, "namespace")))))
      return true;
  return false;
}

// The variables the text declares as a JSON writer or a defaults store (`ObjectWriter w`,
// `platform::UserDefaults& d`).
std::set<std::string> otherSetters(const std::vector<Token>& t) {
  std::set<std::string> out;
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    if (!isWord(t, i, "ObjectWriter") && !isWord(t, i, "UserDefaults")) continue;
    std::size_t j = i + 1;
    while (isMark(t, j, "&") || isMark(t, j, "*")) ++j;
    if (isWord(t, j)) out.insert(t[j].text);
  }
  return out;
}

// The words of the expression whose `.set` (or `->set`) is at `dot`, from its last call back to
// the variable or the call it starts with (`Text("a").font(f)` gives font, Text).
std::vector<std::string> receiverChain(const std::vector<Token>& t, std::size_t dot) {
  std::vector<std::string> words;
  std::size_t j = dot;
  while (j > 0) {
    --j;
    if (isClosing(t[j])) {
      j = openingOf(t, j);
      continue;
    }
    if (t[j].kind != Token::word) break;
    words.push_back(t[j].text);
    if (j > 0 && (isMark(t, j - 1, ".") || isMark(t, j - 1, "->") || isMark(t, j - 1, "::"))) {
      --j;
      continue;
    }
    break;
  }
  return words;
}

// The end of the first argument of the call whose "(" is at `open`: the "," after it, or the
// ")" that closes the call.
std::size_t firstArgumentEnd(const std::vector<Token>& t, std::size_t open) {
  int depth = 0;
  for (std::size_t j = open + 1; j < t.size(); ++j) {
    if (isOpening(t[j])) ++depth;
    else if (isClosing(t[j])) {
      if (depth-- == 0) return j;
    } else if (depth == 0 && isMark(t, j, ",")) return j;
  }
  return t.size();
}

// A property's name: lower-case first, then letters, digits and dots ("rowInset.top"); an HTTP
// header ("Content-Security-Policy") or an environment variable is none.
bool isPropertyName(std::string_view s) {
  return !s.empty() && std::islower(static_cast<unsigned char>(s.front())) &&
         std::ranges::all_of(s, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.'; });
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace page_properties

std::vector<PropertyUse> propertiesSetIn(std::string_view source) {
  using namespace page_properties;
  const auto t = sourceTokens(source);
  std::vector<PropertyUse> out;
  if (!namesTheUINamespace(t)) return out;
  const auto others = otherSetters(t);
  for (std::size_t i = 1; i + 1 < t.size(); ++i) {
    const bool member = isMark(t, i - 1, ".") || isMark(t, i - 1, "->");
    // A modifier's own `set(…)`: the call starts its expression.
    const bool own = isWord(t, i - 1, "return") || (t[i - 1].kind == Token::mark && !member && !isMark(t, i - 1, "::"));
    const bool set = isWord(t, i, "set") && (member || own);
    const bool presentation = isWord(t, i, "emplace_back") && member && isWord(t, i - 2, "props");
    if ((!set && !presentation) || !isMark(t, i + 1, "(")) continue;
    const auto end = firstArgumentEnd(t, i + 1);
    if (!isMark(t, end, ",")) continue;  // one argument: a binding's or a state's set
    if (member) {
      const auto chain = receiverChain(t, i - 1);
      if (std::ranges::find(chain, "ObjectWriter") != chain.end() || (!chain.empty() && others.contains(chain.back()))) continue;
    }
    for (std::size_t k = i + 2; k < end; ++k)
      if (isString(t, k) && isPropertyName(t[k].text)) out.push_back({t[k].text, t[k].line});
  }
  return out;
}

std::vector<SourcePropertyUse> propertiesSetInSources(const std::filesystem::path& root) {
  std::vector<SourcePropertyUse> out;
  for (const auto& [file, text] : programSources(root))
    for (auto& use : propertiesSetIn(text)) out.push_back({file, std::move(use)});
  return out;
}

std::set<std::string> propertiesReadBy(std::string_view script) {
  const std::string s(script);
  std::set<std::string> out;
  const auto each = [&](const std::regex& re, auto&& take) {
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it) take(*it);
  };
  // The page's names for a node's properties: p, q and the p of an element's record (nodeOf(el).p,
  // or node.p where a function holds the record as `node`).
  const std::string holder = R"re((?:\bp|\bq))re";
  each(std::regex(holder + R"re(\.([A-Za-z_]\w*))re"), [&](const std::smatch& m) { out.insert(m[1]); });
  each(std::regex(holder + R"re(\["([\w.]+)"\])re"), [&](const std::smatch& m) { out.insert(m[1]); });
  each(std::regex(R"re("([\w.]+)" in (?:p|q|(?:nodeOf\(\w+\)|node)\.p)\b)re"), [&](const std::smatch& m) { out.insert(m[1]); });
  each(std::regex(R"re(\[([^\[\]]*)\]\.some\(\(key\) => key in p\))re"), [&](const std::smatch& m) {
    const std::string list = m[1];
    const std::regex name(R"re("([\w.]+)")re");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), name); it != std::sregex_iterator(); ++it) out.insert((*it)[1]);
  });
  each(std::regex(R"re(key\.startsWith\("([\w.]+)"\))re"), [&](const std::smatch& m) { out.insert(std::string(m[1]) + "*"); });
  return out;
}

std::set<std::string> pageProperties() {
  const auto script = platform::Bundle::main().url("app", "js", "web");
  if (!script) return {};
  std::string text = page_properties::readFile(*script);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(script->parent_path() / "page", ec))
    if (entry.path().extension() == ".js") text += "\n" + page_properties::readFile(entry.path());
  return propertiesReadBy(text);
}

bool pageReadsProperty(const std::set<std::string>& read, std::string_view name) {
  if (read.contains(std::string(name))) return true;
  for (const auto& r : read)
    if (r.ends_with('*') && name.starts_with(std::string_view(r).substr(0, r.size() - 1))) return true;
  return false;
}

}  // namespace orvale::testing
