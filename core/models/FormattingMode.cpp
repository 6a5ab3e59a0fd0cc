/*
 * Gives each rewriting style its name, symbol and prompt through three separate switches. A new
 * mode needs a case in each of them, or it falls through to the empty text at the end.
 */
#include "core/models/FormattingMode.h"

namespace orvale {

std::string_view displayName(FormattingMode m) {
  switch (m) {
    case FormattingMode::raw: return "Raw";
    case FormattingMode::email: return "Email";
    case FormattingMode::formal: return "Formal";
    case FormattingMode::casual: return "Casual";
  }
  return {};
}

std::string_view icon(FormattingMode m) {
  switch (m) {
    case FormattingMode::raw: return "text.alignleft";
    case FormattingMode::email: return "envelope.fill";
    case FormattingMode::formal: return "briefcase.fill";
    case FormattingMode::casual: return "face.smiling.fill";
  }
  return {};
}

std::string_view prompt(FormattingMode m) {
  switch (m) {
    case FormattingMode::raw:
      return "";
    case FormattingMode::email:
      // Adjacent literals join into one string, so each line but the last needs its own "\n";
      // without it two sentences would run together. The prompt's length is pinned by a test, so
      // any rewording has to update that too.
      return "Format this dictated text as a professional email.\n"
             "Add appropriate greeting and sign-off.\n"
             "Fix grammar and punctuation. Keep the original meaning.";
    case FormattingMode::formal:
      return "Rewrite this text in a formal, professional tone.\n"
             "Use proper business language. Fix any grammatical errors.";
    case FormattingMode::casual:
      return "Clean up this text while keeping a casual, friendly tone.\n"
             "Fix grammar but maintain conversational style.";
  }
  return {};
}

}  // namespace orvale
