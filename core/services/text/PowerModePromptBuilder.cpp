/*
 * Assembles the two texts of a Power Mode request as plain string concatenation, with no state
 * kept between calls. The system prompt comes from the mode alone. The user message first gathers
 * its context as a list of finished "###" blocks and then joins them, so that an empty list can
 * drop the whole [CONTEXT] section. Blankness only decides whether a piece appears; the text that
 * goes in is the original, untrimmed one.
 */
#include "core/services/text/PowerModePromptBuilder.h"

#include "platform/text/Text.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace orvale {

namespace {

bool isBlankText(std::string_view text) { return platform::text::trimWhitespaceAndNewlines(text).empty(); }

// Whitespace-only text counts as absent, just like an unset optional, so it never produces a
// heading with nothing under it.
bool isPresent(const std::optional<std::string>& text) { return text && !isBlankText(*text); }

// A similarity score in [0, 1] as a whole percentage ("87%").
std::string percent(float similarity) {
  // Rounds to the nearest whole number, halves away from zero: 0.874 gives 87.4 and "87%". The
  // value isn't clamped, so the range has to hold on entry.
  return std::to_string(static_cast<long>(std::lround(static_cast<double>(similarity) * 100.0))) + "%";
}

void addBlock(std::vector<std::string>& blocks, std::string heading, const std::string& body) {
  blocks.push_back("### " + std::move(heading) + "\n" + body);
}

// The order of the statements is the order the model reads: memories, documents, notes, selection,
// clipboard, webhooks, input actions. The optional texts are filtered for blankness, while each
// webhook or action entry yields a block whatever its content.
std::vector<std::string> contextBlocks(const PowerModePromptInput& in) {
  std::vector<std::string> blocks;
  if (isPresent(in.globalMemory)) addBlock(blocks, "Global Memory", *in.globalMemory);
  if (isPresent(in.contextMemory)) addBlock(blocks, "Context Memory", *in.contextMemory);
  if (isPresent(in.powerModeMemory)) addBlock(blocks, "Power Mode Memory", *in.powerModeMemory);

  if (!in.ragChunks.empty()) {
    std::string body;
    for (const auto& chunk : in.ragChunks) {
      // Chunks share one heading, so the blank line goes between them and not before the first.
      if (!body.empty()) body += "\n\n";
      body += "[Document: " + chunk.documentName + " (relevance " + percent(chunk.similarity) + ")]\n" + chunk.content;
    }
    addBlock(blocks, "Knowledge Documents", body);
  }
  if (!in.obsidianChunks.empty()) {
    std::string body;
    for (const auto& chunk : in.obsidianChunks) {
      if (!body.empty()) body += "\n\n";
      body += "[Note: " + chunk.noteTitle + " in " + chunk.vaultName + " (relevance " + percent(chunk.similarity) +
              ")]\n" + chunk.content;
    }
    addBlock(blocks, "Notes", body);
  }

  if (isPresent(in.selectedText)) {
    std::string heading = "Selected Text";
    // The source only decorates the heading, so a source without selected text leaves no trace.
    if (isPresent(in.selectedTextSource)) heading += " (from " + *in.selectedTextSource + ")";
    addBlock(blocks, heading, *in.selectedText);
  }
  if (isPresent(in.clipboardText)) addBlock(blocks, "Clipboard", *in.clipboardText);

  for (const auto& webhook : in.webhookContexts) addBlock(blocks, "Webhook: " + webhook.webhookName, webhook.content);
  for (const auto& action : in.inputActionContexts)
    addBlock(blocks, action.actionLabel + " (" + action.actionType + ")", action.content);
  return blocks;
}

}  // namespace

std::string PowerModePromptBuilder::buildSystemPrompt(const PowerModePromptInput& input) {
  std::string prompt = "You are the \"" + input.powerMode.name + "\" assistant, a Power Mode that the user set up.\n\n";
  prompt +=
      "The user's message is made of bracketed sections:\n"
      "- [INSTRUCTION]: what to do. Follow it.\n"
      "- [CONTEXT]: background the user's setup gathered (memories, knowledge documents and notes, "
      "webhook results, other gathered content). Use what is relevant; it is not the task.\n"
      "- [USER_INPUT]: what the user dictated or typed. Apply the instruction to it.\n\n"
      "Reply with the result only, without repeating the section markers.";
  if (!isBlankText(input.powerMode.outputFormat)) prompt += "\n\nOutput Format:\n" + input.powerMode.outputFormat;
  return prompt;
}

std::string PowerModePromptBuilder::buildUserMessage(const PowerModePromptInput& input) {
  std::string message;
  if (!isBlankText(input.powerMode.instruction)) message += "[INSTRUCTION]\n" + input.powerMode.instruction + "\n\n";
  auto blocks = contextBlocks(input);
  if (!blocks.empty()) {
    message += "[CONTEXT]\n";
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (i > 0) message += "\n\n";
      message += blocks[i];
    }
    message += "\n\n";
  }
  // Added unconditionally and last, so the marker is there even for empty input.
  message += "[USER_INPUT]\n" + input.userInput;
  return message;
}

}  // namespace orvale
