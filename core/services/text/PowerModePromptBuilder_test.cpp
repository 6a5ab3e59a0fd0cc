/*
 * Pins the exact wording and layout of both prompts by comparing whole strings, so a changed
 * separator, heading or block order fails a test. One case fills each kind of context, one gives
 * none, and one gives blank pieces, which must come out the same as absent ones. All three share
 * one expected role text.
 */
#include "core/services/text/PowerModePromptBuilder.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

// The output format is assigned after construction, because the factory call here takes just the
// name and the instruction.
PowerMode mode(std::string instruction, std::string outputFormat) {
  auto m = PowerMode::make("Research Brief", std::move(instruction));
  m.outputFormat = std::move(outputFormat);
  return m;
}

// The system prompt up to, but not including, the output format. It repeats the builder's wording
// by hand, so a change there has to be made here too.
const std::string kRoleAndSections =
    "You are the \"Research Brief\" assistant, a Power Mode that the user set up.\n\n"
    "The user's message is made of bracketed sections:\n"
    "- [INSTRUCTION]: what to do. Follow it.\n"
    "- [CONTEXT]: background the user's setup gathered (memories, knowledge documents and notes, "
    "webhook results, other gathered content). Use what is relevant; it is not the task.\n"
    "- [USER_INPUT]: what the user dictated or typed. Apply the instruction to it.\n\n"
    "Reply with the result only, without repeating the section markers.";

TEST(PowerModePromptBuilder, EveryKindOfContextBlockInOrder) {
  // The initialisers are positional and follow the field order of PowerModePromptInput; three
  // adjacent memories are all strings, so swapping two would still compile and only show up as a
  // wrong heading. The similarities exercise rounding: 0.874 gives 87%, and 0.915f, stored
  // slightly above 0.915, gives 92%.
  PowerModePromptInput input{
      mode("Summarise the input.", "- bullet points\n- one line each"),
      "what did we decide about pricing",
      "I work at Acme.",
      "Sales team context.",
      "Prefers short answers.",
      {{"Pricing.pdf", "Tier A costs 10.", 0.874f}, {"Notes.md", "Tier B costs 20.", 0.5f}},
      {{"Standup", "Work", "Pricing moved to Q3.", 0.915f}},
      "selected words",
      "Mail",
      "clipboard words",
      {{"CRM", "{\"deals\":3}"}},
      {{"Today's calendar", "shortcutResult", "10:00 pricing review"}},
  };

  EXPECT_EQ(PowerModePromptBuilder::buildSystemPrompt(input),
            kRoleAndSections + "\n\nOutput Format:\n- bullet points\n- one line each");
  EXPECT_EQ(PowerModePromptBuilder::buildUserMessage(input),
            "[INSTRUCTION]\nSummarise the input.\n\n"
            "[CONTEXT]\n"
            "### Global Memory\nI work at Acme.\n\n"
            "### Context Memory\nSales team context.\n\n"
            "### Power Mode Memory\nPrefers short answers.\n\n"
            "### Knowledge Documents\n"
            "[Document: Pricing.pdf (relevance 87%)]\nTier A costs 10.\n\n"
            "[Document: Notes.md (relevance 50%)]\nTier B costs 20.\n\n"
            "### Notes\n[Note: Standup in Work (relevance 92%)]\nPricing moved to Q3.\n\n"
            "### Selected Text (from Mail)\nselected words\n\n"
            "### Clipboard\nclipboard words\n\n"
            "### Webhook: CRM\n{\"deals\":3}\n\n"
            "### Today's calendar (shortcutResult)\n10:00 pricing review\n\n"
            "[USER_INPUT]\nwhat did we decide about pricing");
}

TEST(PowerModePromptBuilder, NoContextLeavesOnlyInstructionAndInput) {
  // Each {} is an unset optional or an empty list. With no blocks the [CONTEXT] marker itself must
  // vanish, leaving one empty line between the two remaining sections.
  PowerModePromptInput input{mode("Fix grammar.", ""), "helo world", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  EXPECT_EQ(PowerModePromptBuilder::buildSystemPrompt(input), kRoleAndSections);
  EXPECT_EQ(PowerModePromptBuilder::buildUserMessage(input), "[INSTRUCTION]\nFix grammar.\n\n[USER_INPUT]\nhelo world");
}

TEST(PowerModePromptBuilder, BlankPiecesCountAsAbsentButTheInputIsKeptAsGiven) {
  // The source "Mail" is present while the selected text is blank, which checks that a source
  // alone doesn't create a block. The blank output format must likewise add no "Output Format:"
  // tail.
  PowerModePromptInput input{mode("  \n", " "), "", std::string("  "), std::string(""), std::string("\n"),
                             {}, {}, std::string(" "), std::string("Mail"), std::string(""), {}, {}};
  EXPECT_EQ(PowerModePromptBuilder::buildSystemPrompt(input), kRoleAndSections);
  EXPECT_EQ(PowerModePromptBuilder::buildUserMessage(input), "[USER_INPUT]\n");
}

}  // namespace
}  // namespace orvale
