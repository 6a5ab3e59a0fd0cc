/*
 * Turns the current dictation state into its status line and tells whether work is still under
 * way.
 */
#include "core/models/RecordingState.h"

namespace orvale {
namespace {
// Inherits the call operators of the lambdas given to it, so std::visit picks one by the
// alternative's type. An alternative without a lambda fails to compile.
template <class... F>
struct RecordingStateVisitor : F... {
  using F::operator()...;
};
template <class... F>
RecordingStateVisitor(F...) -> RecordingStateVisitor<F...>;
}  // namespace

std::string RecordingState::notSavedText(const std::string& why) { return "Done, but not saved to history: " + why; }

std::string RecordingState::statusText() const {
  return std::visit(RecordingStateVisitor{
                        [](const Idle&) -> std::string { return "Click to record"; },
                        [](const Recording&) -> std::string { return "Listening..."; },
                        [](const Processing&) -> std::string { return "Transcribing..."; },
                        [](const Formatting&) -> std::string { return "Formatting..."; },
                        [](const Translating&) -> std::string { return "Translating..."; },
                        [](const Retrying& r) -> std::string {
                          // The reason is left out of the line: attempt 1 of 3 reads "Retrying
                          // (1/3)...".
                          return "Retrying (" + std::to_string(r.attempt) + "/" + std::to_string(r.maxAttempts) + ")...";
                        },
                        [](const Complete& c) -> std::string {
                          std::string done = c.notSaved ? notSavedText(*c.notSaved) : "Done!";
                          // A notice goes on a second line below either outcome, so an unsaved
                          // dictation can show both messages.
                          return c.providerNotice ? done + "\n" + *c.providerNotice : done;
                        },
                        [](const Error& e) -> std::string { return e.message; },
                    },
                    value);
}

// Names the resting states, so an alternative added to the variant counts as active until it is
// listed here.
bool RecordingState::isActive() const {
  return !std::holds_alternative<Idle>(value) && !std::holds_alternative<Complete>(value) &&
         !std::holds_alternative<Error>(value);
}

}  // namespace orvale
