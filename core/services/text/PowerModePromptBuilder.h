#pragma once
// The two texts a Power Mode generation sends to a language model: a system prompt that
// names the assistant after the mode and explains the bracketed sections of the user
// message, and the user message itself — the mode's instruction, the gathered context
// and the user's input, each in its own bracketed section.

#include "core/models/PowerModePromptInput.h"

#include <string>

namespace orvale {

class PowerModePromptBuilder {
public:
  // The role, the explanation of [INSTRUCTION], [CONTEXT] and [USER_INPUT], and the mode's
  // output format after "\n\nOutput Format:\n" when it has one.
  static std::string buildSystemPrompt(const PowerModePromptInput& input);

  // "[INSTRUCTION]" with the mode's instruction (left out when it is blank), "[CONTEXT]" with
  // one block per piece of context that is present (left out when there is none), and
  // "[USER_INPUT]" with the input as given; sections are separated by an empty line.
  static std::string buildUserMessage(const PowerModePromptInput& input);
};

}  // namespace orvale
