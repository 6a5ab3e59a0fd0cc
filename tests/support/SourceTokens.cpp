/*
 * Cuts C++ text into tokens in one forward pass, with no grammar behind it, and separately
 * collects the source files worth reading that way. In sourceTokens() the order of the cases
 * matters: comments and raw strings are tried before the quotes, words and marks that their first
 * characters would otherwise match. Each case moves `i` past what it used and keeps `line` in
 * step.
 */
#include "tests/support/SourceTokens.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace orvale::testing {

namespace source_tokens {
// The cast matters: std::isalnum is undefined for a negative char, which bytes outside ASCII can
// be.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool endsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}
}  // namespace source_tokens

std::vector<SourceToken> sourceTokens(std::string_view s) {
  using Token = SourceToken;
  std::vector<Token> out;
  int line = 1;
  // Stays true over leading spaces, so an indented '#' still opens a directive, while one further
  // along the line becomes a mark.
  bool lineStart = true;
  std::size_t i = 0;
  const auto count = [&](std::size_t from, std::size_t to) {
    line += static_cast<int>(std::count(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      ++line;
      lineStart = true;
      ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '#' && lineStart) {  // to the line's end, over escaped line breaks
      while (i < s.size() && s[i] != '\n') {
        // Steps over the backslash and the line break together. The break that ends the directive
        // is left for the main loop, which counts it and sets lineStart again.
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') ++line, ++i;
        ++i;
      }
      continue;
    }
    lineStart = false;
    if (s.substr(i, 2) == "//") {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    if (s.substr(i, 2) == "/*") {
      const auto end = std::min(s.find("*/", i + 2), s.size() - 2) + 2;
      count(i, end);
      i = end;
      continue;
    }
    if (s.substr(i, 2) == "R\"") {
      const auto open = s.find('(', i + 2);
      if (open != std::string_view::npos) {
        // For R"x(a)x" the closing text is )x" and so a plain )" inside the literal does not end
        // it.
        const std::string close = ")" + std::string(s.substr(i + 2, open - i - 2)) + "\"";
        const auto end = s.find(close, open + 1);
        const auto stop = end == std::string_view::npos ? s.size() : end;
        // Pushed before count() runs, so the token carries the line it starts on.
        out.push_back({Token::string, std::string(s.substr(open + 1, stop - open - 1)), line});
        const auto next = std::min(stop + close.size(), s.size());
        count(i, next);
        i = next;
        continue;
      }
    }
    if (c == '"' || c == '\'') {
      // A backslash takes the next character with it, so an escaped quote does not close the
      // literal; that step can carry `j` past the end, hence the std::min calls below.
      std::size_t j = i + 1;
      while (j < s.size() && s[j] != c && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
      if (c == '"') out.push_back({Token::string, std::string(s.substr(i + 1, std::min(j, s.size()) - i - 1)), line});
      i = std::min(j + 1, s.size());
      continue;
    }
    // 1'000 stays one token because its separator is taken here, before it could open a character
    // literal. An exponent's sign is not taken: 1e-5 gives 1e, - and 5.
    if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < s.size() && (source_tokens::isWordChar(s[j]) || s[j] == '.' || s[j] == '\'')) ++j;
      out.push_back({Token::number, std::string(s.substr(i, j - i)), line});
      i = j;
      continue;
    }
    if (source_tokens::isWordChar(c)) {
      std::size_t j = i;
      while (j < s.size() && source_tokens::isWordChar(s[j])) ++j;
      out.push_back({Token::word, std::string(s.substr(i, j - i)), line});
      i = j;
      continue;
    }
    const auto two = s.substr(i, 2);
    // Other operators come out one character at a time, so >>= is three marks.
    const std::size_t n = two == "::" || two == "->" ? 2 : 1;
    out.push_back({Token::mark, std::string(s.substr(i, n)), line});
    i += n;
  }
  return out;
}

std::vector<SourceFile> programSources(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  using source_tokens::endsWith;
  std::vector<fs::path> files;
  for (const char* folder : {"app", "core", "keyboard", "widget", "platform", "share"}) {
    std::error_code ec;
    // The error_code form returns false for a missing folder instead of throwing, so a root need
    // not have them all.
    if (!fs::is_directory(root / folder, ec)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / folder, ec)) {
      if (!e.is_regular_file()) continue;
      const auto name = e.path().filename().string();
      const auto rel = fs::relative(e.path(), root).generic_string();
      if (!(endsWith(name, ".cpp") || endsWith(name, ".h"))) continue;
      if (endsWith(name, "_test.cpp") || endsWith(name, "TestSupport.h") || name.starts_with("TestHost.") ||
          rel.find("/testing/") != std::string::npos)
        continue;
      files.push_back(e.path());
    }
  }
  // Directory iteration has no specified order; sorting makes the result repeatable.
  std::ranges::sort(files);
  std::vector<SourceFile> out;
  for (const auto& file : files) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    out.push_back({fs::relative(file, root).generic_string(), ss.str()});
  }
  return out;
}

}  // namespace orvale::testing
