#pragma once
// The symbol names the web page draws an icon for (the SYMBOLS table of its symbols module), so
// that tests can check that every symbol a view draws shows as an icon rather than the page's
// stand-in; and the symbol names the sources use, so that one test can check them all.

#include "platform/Bundle.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::testing {

inline std::set<std::string> pageSymbols() {
  const auto script = platform::Bundle::main().url("symbols", "js", "web/page");
  if (!script) return {};
  std::ifstream in(*script);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string js = ss.str();
  const auto start = js.find("const SYMBOLS = {");
  if (start == std::string::npos) return {};
  const auto end = js.find("};", start);
  std::set<std::string> names;
  const std::string table = js.substr(start, end - start);
  const std::regex entry("\"([^\"]+)\":");
  for (auto it = std::sregex_iterator(table.begin(), table.end(), entry); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  return names;
}

// Whether the page draws `name` as an icon: the table has it, or has it without a last ".fill",
// ".circle" or ".square" (the page looks a name up the same way).
bool pageDrawsSymbol(const std::set<std::string>& table, std::string_view name);

// A symbol name a source text uses, with the line it is on.
struct SymbolUse {
  std::string name;
  int line = 0;
  bool operator==(const SymbolUse&) const = default;
};

// The symbol names a C++ source text uses where they reach the page (comments and the
// preprocessor's lines aside): the argument of Symbol(…), a Label's or a Tab's symbol, what a
// systemImage or systemName field is given, what a function named for an icon or a symbol
// returns as a literal, a column of symbol names in a table of rows, and any dotted name whose
// first part begins a name of the page's `table` ("doc.text") unless it is an identifier's or a
// key's argument or a file name. In the order they appear, each once per line.
std::vector<SymbolUse> symbolNamesIn(std::string_view source, const std::set<std::string>& table);

// A symbol a file under the sources uses, with the file relative to the sources' root.
struct SourceSymbolUse {
  std::string file;
  SymbolUse use;
};

// symbolNamesIn over the program's sources under `root` (app, core, keyboard, widget, platform,
// share), tests and test helpers aside.
std::vector<SourceSymbolUse> symbolNamesInSources(const std::filesystem::path& root,
                                                  const std::set<std::string>& table);

}  // namespace orvale::testing
