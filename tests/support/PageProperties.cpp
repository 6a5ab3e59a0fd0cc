/*
 * Collects the property names that JavaScript text reads, using regular expressions, and tells
 * whether a name is covered by them. pageProperties joins the bundled scripts into one text and
 * passes it to propertiesReadBy, whose set is what pageReadsProperty expects. In that set an entry
 * ending in "*" stands for a prefix, and another entry for one exact name.
 */
#include "tests/support/PageProperties.h"

#include "platform/Bundle.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

namespace orvale::testing {

// The scanner's helpers, in a namespace named after the file (the unity batches).
namespace page_properties {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace page_properties

std::set<std::string> propertiesReadBy(std::string_view script) {
  // std::sregex_iterator walks std::string iterators, and the matches point into this copy, so it
  // has to outlive the loops.
  const std::string s(script);
  std::set<std::string> out;
  const auto each = [&](const std::regex& re, auto&& take) {
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it) take(*it);
  };
  // The page's names for a node's properties: p, q and the p of an element's record (nodeOf(el).p,
  // or node.p where a function holds the record as `node`).
  const std::string holder = R"re((?:\bp|\bq))re";
  // The \b keeps "map.size" out, yet finds the p in "nodeOf(el).p.tag", since a dot is a word
  // boundary.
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
  // With ec passed, a missing page directory gives an empty loop, not an exception.
  for (const auto& entry : std::filesystem::directory_iterator(script->parent_path() / "page", ec))
    if (entry.path().extension() == ".js") text += "\n" + page_properties::readFile(entry.path());
  return propertiesReadBy(text);
}

bool pageReadsProperty(const std::set<std::string>& read, std::string_view name) {
  if (read.contains(std::string(name))) return true;
  // "margin*" is cut to "margin", which "margin.top" starts with.
  for (const auto& r : read)
    if (r.ends_with('*') && name.starts_with(std::string_view(r).substr(0, r.size() - 1))) return true;
  return false;
}

}  // namespace orvale::testing
