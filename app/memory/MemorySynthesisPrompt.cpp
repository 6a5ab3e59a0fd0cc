/*
 * Builds both texts by plain concatenation, with no state kept between calls. The system prompt
 * grows in a fixed order: the opening, a sentence naming the tier, a sentence on whether a memory
 * exists, the tier's focus list, and the rules shared by the tiers with the limit written in. The
 * user message carries the data those rules speak of. Both ask the same helper whether a memory
 * exists, so the system prompt mentions existing memory exactly when the user message has a block
 * for it.
 */
#include "app/memory/MemorySynthesisPrompt.h"

namespace orvale {

namespace {

// Lines joined by single line feeds, with none after the last.
std::string memoryPromptLines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (auto line : lines) {
    // The separator goes before a line, and only once something has been written. An empty string
    // after that point therefore comes out as a blank line, as the shared rules use it, while an
    // empty first line would leave no trace.
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// Absent and empty both count as no memory. Nothing is trimmed, so a text of blanks counts as one.
bool hasMemoryText(const std::optional<std::string>& memory) { return memory && !memory->empty(); }

}  // namespace

std::string MemorySynthesisPrompt::systemPrompt() const {
  std::string p =
      "You are a memory synthesis assistant for a voice dictation and text management app. Your task is to create a "
      "concise, useful memory that helps the app provide better dictation and voice command experiences for the user.\n\n";
  // A missing name is written as nothing, which leaves an empty pair of quotes in the sentence.
  switch (tier) {
    case MemoryTier::global: p += "This is global memory that applies across all conversations."; break;
    case MemoryTier::context: p += "This is context-specific memory for the '" + contextName.value_or("") + "' context."; break;
    case MemoryTier::powerMode:
      p += "This is workflow memory for the '" + powerModeName.value_or("") + "' Power Mode.";
      break;
  }
  p += "\n\n";
  p += hasMemoryText(existingMemory) ? "You have existing memory that should be preserved and updated with new information."
                                     : "This is the first time creating memory for this tier.";
  p += "\n\n";
  // A second switch on the tier, because the sentence about existing memory has to stand between
  // the tier's name and its focus list. None of the lists ends in a line feed, so the two added
  // after the switch make exactly one blank line.
  switch (tier) {
    case MemoryTier::global:
      p += memoryPromptLines({"Focus on information that is universally useful across all contexts:",
                              "- User's general communication style and preferences",
                              "- Commonly used vocabulary and jargon across domains",
                              "- Important people, places, and companies frequently mentioned",
                              "- General facts about the user's work and interests"});
      break;
    case MemoryTier::context:
      p += "This context is used for: " + contextDescription.value_or("") + "\n\n";
      p += memoryPromptLines({"Focus specifically on information relevant to this context's purpose:",
                              "- Vocabulary and terminology specific to this context",
                              "- People and entities relevant to this context",
                              "- Patterns and preferences when using this context",
                              "- Facts and details that help with this specific use case"});
      break;
    case MemoryTier::powerMode:
      p += "This Power Mode is used for: " + powerModeInstruction.value_or("") + "\n\n";
      p += memoryPromptLines({"Focus specifically on information that improves this workflow:",
                              "- Workflow-specific vocabulary and terminology",
                              "- Common patterns when using this Power Mode",
                              "- Preferences and customizations for this workflow",
                              "- Facts that help the AI provide better results for this specific task"});
      break;
  }
  // The list below holds only a view of this string, so it has to live until the call returns. The
  // limit is written as given: 500 yields "5. Keep the memory under 500 characters". Clamping is
  // up to the caller.
  const std::string limitLine = "5. Keep the memory under " + std::to_string(limit) + " characters";
  p += "\n\n";
  p += memoryPromptLines({
      "PRIORITY INFORMATION TO PRESERVE:",
      "- Personal names (people, places, companies the user mentions)",
      "- Vocabulary and jargon specific to the user's domain",
      "- How the user uses specific terms and phrases",
      "- User preferences and patterns",
      "- Facts about the user's work, projects, and interests",
      "- Action items and recurring tasks",
      "- Communication style preferences",
      "- Language-specific terms, names, and phrases in their original language/script",
      "",
      "MULTILINGUAL HANDLING:",
      "- Preserve text in its original language and script (e.g., Chinese 中文, Japanese 日本語, Arabic العربية, Korean 한국어)",
      "- Keep proper nouns, names, and technical terms in their original form",
      "- Note which languages the user commonly uses",
      "- Maintain any language-specific punctuation or formatting",
      "",
      "Instructions:",
      "1. Synthesize the existing memory (if any) with the new messages",
      "2. Preserve as much personal and contextual information as possible",
      "3. Remove truly redundant entries but keep variations of usage",
      "4. Prioritize recent information but don't discard older important facts",
      limitLine,
      "6. Write in a factual, third-person style (e.g., \"User works at...\", \"Frequently mentions...\")",
      "7. Organize by category: Names, Vocabulary, Preferences, Facts, Tasks",
      "8. Keep non-English names and terms in their original script alongside any transliteration",
      "",
      "Output ONLY the synthesized memory. No explanations or meta-commentary.",
      "Use UTF-8 encoding. Preserve all original Unicode characters.",
  });
  return p;
}

std::string MemorySynthesisPrompt::userMessage() const {
  // Blocks are collected first so that the blank line between them appears only when both exist.
  // With no memory and no messages the result is an empty string.
  std::vector<std::string> blocks;
  if (hasMemoryText(existingMemory)) blocks.push_back("=== EXISTING MEMORY ===\n" + *existingMemory);
  if (!messages.empty()) {
    std::string block = "=== NEW MESSAGES ===\n";
    // Numbers start at 1 and follow the vector's order, so [1] is the newest message. Messages "A"
    // and "B" give "[1] A", a blank line, then "[2] B".
    for (std::size_t i = 0; i < messages.size(); ++i) {
      if (i > 0) block += "\n\n";
      block += "[" + std::to_string(i + 1) + "] " + messages[i];
    }
    blocks.push_back(std::move(block));
  }
  std::string out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += blocks[i];
  }
  return out;
}

}  // namespace orvale
