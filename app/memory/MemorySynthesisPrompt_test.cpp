/*
 * Pins the exact wording of both prompts, down to single line feeds. The expected system prompts
 * are put together from text written out here, not taken from the code under test, so a change of
 * wording on either side alone fails the comparison. One test takes the system prompt through the
 * three tiers, and the other runs the user message through a table of memories and messages. A
 * deliberate change to the prompt has to be made in both places.
 */
#include "app/memory/MemorySynthesisPrompt.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

// The prompt's fixed blocks, written out from the wording the rewrite must send.
const std::string kMemoryPromptOpening =
    "You are a memory synthesis assistant for a voice dictation and text management app. Your task is to create a concise, "
    "useful memory that helps the app provide better dictation and voice command experiences for the user.\n\n";
// Exactly one of these two sentences appears in a prompt, chosen by whether the existing memory
// has any text.
const std::string kMemoryPromptFirstTime = "This is the first time creating memory for this tier.";
const std::string kMemoryPromptExisting = "You have existing memory that should be preserved and updated with new information.";
// The closing block is the same for the three tiers except for the limit, which each case passes
// in. The foreign scripts are spelled as UTF-8 bytes, while the prompt's own source has the
// characters themselves, so the comparison also fails if those literals are not compiled to UTF-8.
std::string memoryPromptRules(int limit) {
  return "PRIORITY INFORMATION TO PRESERVE:\n"
         "- Personal names (people, places, companies the user mentions)\n"
         "- Vocabulary and jargon specific to the user's domain\n"
         "- How the user uses specific terms and phrases\n"
         "- User preferences and patterns\n"
         "- Facts about the user's work, projects, and interests\n"
         "- Action items and recurring tasks\n"
         "- Communication style preferences\n"
         "- Language-specific terms, names, and phrases in their original language/script\n"
         "\n"
         "MULTILINGUAL HANDLING:\n"
         "- Preserve text in its original language and script (e.g., Chinese \xE4\xB8\xAD\xE6\x96\x87, Japanese "
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E, Arabic \xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9, Korean "
         "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4)\n"
         "- Keep proper nouns, names, and technical terms in their original form\n"
         "- Note which languages the user commonly uses\n"
         "- Maintain any language-specific punctuation or formatting\n"
         "\n"
         "Instructions:\n"
         "1. Synthesize the existing memory (if any) with the new messages\n"
         "2. Preserve as much personal and contextual information as possible\n"
         "3. Remove truly redundant entries but keep variations of usage\n"
         "4. Prioritize recent information but don't discard older important facts\n"
         "5. Keep the memory under " +
         std::to_string(limit) +
         " characters\n"
         "6. Write in a factual, third-person style (e.g., \"User works at...\", \"Frequently mentions...\")\n"
         "7. Organize by category: Names, Vocabulary, Preferences, Facts, Tasks\n"
         "8. Keep non-English names and terms in their original script alongside any transliteration\n"
         "\n"
         "Output ONLY the synthesized memory. No explanations or meta-commentary.\n"
         "Use UTF-8 encoding. Preserve all original Unicode characters.";
}

// Each tier gets a different limit and a different state of the existing memory: absent, ordinary
// text, and blanks only. Comparing whole strings also checks the order of the blocks and the blank
// lines between them.
TEST(MemorySynthesisPrompt, SystemPromptPerTierFirstTimeAndWithMemory) {
  MemorySynthesisPrompt global;
  // Differs from the struct's default of 2000, so the expected text shows that the field reaches
  // the fifth instruction. The memory is left absent, which selects the first-time sentence.
  global.limit = 1500;
  EXPECT_EQ(global.systemPrompt(), kMemoryPromptOpening + "This is global memory that applies across all conversations.\n\n" +
                                       kMemoryPromptFirstTime +
                                       "\n\nFocus on information that is universally useful across all contexts:\n"
                                       "- User's general communication style and preferences\n"
                                       "- Commonly used vocabulary and jargon across domains\n"
                                       "- Important people, places, and companies frequently mentioned\n"
                                       "- General facts about the user's work and interests\n\n" +
                                       memoryPromptRules(1500));

  MemorySynthesisPrompt context;
  context.tier = MemoryTier::context;
  context.existingMemory = "Names: Ana";
  context.limit = 500;
  context.contextName = "Work";
  context.contextDescription = "";  // inserted as stored, even empty
  // With the empty description the purpose line ends in a colon and a space, and the blank line
  // after it stays.
  EXPECT_EQ(context.systemPrompt(), kMemoryPromptOpening + "This is context-specific memory for the 'Work' context.\n\n" +
                                        kMemoryPromptExisting +
                                        "\n\nThis context is used for: \n\n"
                                        "Focus specifically on information relevant to this context's purpose:\n"
                                        "- Vocabulary and terminology specific to this context\n"
                                        "- People and entities relevant to this context\n"
                                        "- Patterns and preferences when using this context\n"
                                        "- Facts and details that help with this specific use case\n\n" +
                                        memoryPromptRules(500));

  // The limit is not set here, so the 2000 in the expected text checks the struct's default.
  MemorySynthesisPrompt mode;
  mode.tier = MemoryTier::powerMode;
  mode.existingMemory = "  ";  // blanks count as a memory
  mode.powerModeName = "Émail";
  mode.powerModeInstruction = "Write replies";
  // A hex escape takes in each hex digit that follows it. This one ends after 89 because "m" is
  // not a hex digit; a name going on with a letter from a to f would need the literal split there.
  EXPECT_EQ(mode.systemPrompt(), kMemoryPromptOpening + "This is workflow memory for the '\xC3\x89mail' Power Mode.\n\n" +
                                     kMemoryPromptExisting +
                                     "\n\nThis Power Mode is used for: Write replies\n\n"
                                     "Focus specifically on information that improves this workflow:\n"
                                     "- Workflow-specific vocabulary and terminology\n"
                                     "- Common patterns when using this Power Mode\n"
                                     "- Preferences and customizations for this workflow\n"
                                     "- Facts that help the AI provide better results for this specific task\n\n" +
                                     memoryPromptRules(2000));
}

TEST(MemorySynthesisPrompt, UserMessageBlocks) {
  // One row of the table: the two fields the user message reads, and the whole text it must give.
  // The other fields keep their defaults.
  struct Case {
    std::optional<std::string> memory;
    std::vector<std::string> messages;
    std::string expected;
  };
  // The rows cover both blocks, messages alone, an empty memory treated like an absent one, a
  // memory alone, and neither. The row with a blank and a line feed shows that the memory is sent
  // untrimmed: its own characters follow the heading's line feed unchanged.
  const std::vector<Case> cases{
      {"M", {"A", "B"}, "=== EXISTING MEMORY ===\nM\n\n=== NEW MESSAGES ===\n[1] A\n\n[2] B"},
      {std::nullopt, {"only"}, "=== NEW MESSAGES ===\n[1] only"},
      {"", {"x"}, "=== NEW MESSAGES ===\n[1] x"},
      {" \n", {}, "=== EXISTING MEMORY ===\n \n"},
      {std::nullopt, {}, ""},
  };
  for (const auto& c : cases) {
    MemorySynthesisPrompt p;
    p.existingMemory = c.memory;
    p.messages = c.messages;
    EXPECT_EQ(p.userMessage(), c.expected);
  }
}

}  // namespace
}  // namespace orvale
