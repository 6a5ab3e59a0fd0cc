#pragma once
// The program's sources as the tests that read them see them: which files are the program's, and a
// C++ text as words, string literals, numbers and punctuation, with comments, character literals
// and preprocessor lines dropped.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::testing {

// A word, a string literal (its text, escapes kept; a raw string's text as it stands), a number
// or one punctuation mark ("::" and "->" as one), with the line it starts on.
struct SourceToken {
  enum Kind { word, string, number, mark } kind;
  std::string text;
  int line;
};

std::vector<SourceToken> sourceTokens(std::string_view source);

// One of the program's source files: its path relative to the sources' root, and its text.
struct SourceFile {
  std::string path;
  std::string text;
};

// The program's C++ sources under `root` (app, core, keyboard, widget, platform, share), tests
// and test helpers aside, in path order.
std::vector<SourceFile> programSources(const std::filesystem::path& root);

}  // namespace orvale::testing
