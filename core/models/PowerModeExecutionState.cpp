/*
 * Answers the run screen's questions about a state: which text to show, whether work is under way,
 * and what has streamed in so far. Each answer depends on which alternative the variant holds, and
 * for a plain Step on its value as well.
 */
#include "core/models/PowerModeExecutionState.h"

namespace orvale {

namespace {
// Merges several lambdas into one callable, so that std::visit picks the overload matching the
// held alternative.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

using S = PowerModeExecutionState;

const char* stepText(S::Step step) {
  switch (step) {
    case S::Step::idle: return "Click to speak";
    case S::Step::contextPreview: return "Configure context";
    case S::Step::obsidianSearch: return "Search Obsidian notes";
    case S::Step::recording: return "Listening...";
    case S::Step::transcribing: return "Transcribing...";
    case S::Step::processing: return "Processing...";
    case S::Step::thinking: return "Thinking...";
    case S::Step::queryingKnowledge: return "Searching knowledge base...";
    case S::Step::aiQuestion: return "Needs clarification";
    case S::Step::generating: return "Generating...";
    case S::Step::result: return "Review and refine";
    case S::Step::actionComplete: return "Complete!";
  }
  return "";
}
}  // namespace

std::string PowerModeExecutionState::statusText() const {
  // std::visit needs one return type from every lambda, hence the explicit std::string around the
  // literals. An Error shows its own message unchanged.
  return std::visit(Overloaded{[](const AskingQuestion&) { return std::string("Question"); },
                               [](const Streaming&) { return std::string("Generating..."); },
                               [](const Complete&) { return std::string("Complete"); },
                               [](const Error& e) { return e.message; },
                               [](Step s) { return std::string(stepText(s)); }},
                    value);
}

// Streaming counts as processing although it is no Step; a question, a completed run and an error
// do not.
bool PowerModeExecutionState::isProcessing() const {
  if (std::holds_alternative<Streaming>(value)) return true;
  const Step* s = std::get_if<Step>(&value);
  if (s == nullptr) return false;
  switch (*s) {
    case Step::transcribing:
    case Step::processing:
    case Step::thinking:
    case Step::queryingKnowledge:
    case Step::generating: return true;
    default: return false;
  }
}

// Streaming with nothing received yet gives an empty string, not nullopt.
std::optional<std::string> PowerModeExecutionState::streamingText() const {
  if (const auto* s = std::get_if<Streaming>(&value)) return s->text;
  return std::nullopt;
}

}  // namespace orvale
