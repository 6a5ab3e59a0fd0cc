#pragma once
// The symbol names the web page draws an icon for (its SYMBOLS table), so that tests can check
// that every symbol a view draws shows as an icon rather than the page's stand-in.

#include "platform/Bundle.h"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace orvale::testing {

inline std::set<std::string> pageSymbols() {
  const auto script = platform::Bundle::main().url("app", "js", "web");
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

}  // namespace orvale::testing
