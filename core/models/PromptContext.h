#pragma once
// Everything that personalises one request to a language model or speech-to-text service:
// the three memory tiers, the active context's examples, instructions and jargon domain,
// the vocabulary and recent history. Built per request and dropped with it; it turns into
// the formatting prompt, the system prompt around a task, the translation prompt and the
// transcription hint.
//
// Prompts are plain text in sections marked with XML-like tags, separated by an empty line.
// Inserted text is neither escaped nor trimmed. Lengths are counted in user-perceived
// characters.

#include "core/models/DomainJargon.h"
#include "core/models/FormattingInstruction.h"
#include "core/models/Formality.h"
#include "core/models/Language.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

// Keeps the first of several strings that are equal when lowercased (locale-independent
// Unicode mapping), in the order of first occurrence, spelt as it first appeared.
std::vector<std::string> uniquedCaseInsensitive(const std::vector<std::string>& list);

struct PromptContext {
  std::optional<std::string> globalMemory;
  std::optional<std::string> contextMemory;
  std::optional<std::string> contextName;  // labels the context memory
  std::optional<std::string> powerModeMemory;
  std::optional<std::string> powerModeName;  // labels the Power Mode memory
  std::vector<std::string> examples;
  std::set<std::string> selectedInstructions;  // identifiers of the formatting-instruction catalogue
  std::optional<std::string> customInstructions;
  std::vector<std::string> vocabularyWords;  // no two equal when lowercased
  DomainJargon domainJargon = DomainJargon::none;
  std::optional<std::string> recentMessagesContext;
  std::vector<std::string> recentMessagesVocabulary;

  static PromptContext empty() { return {}; }

  // Examples, selected identifiers, or custom instructions that are not blank.
  bool hasFormatting() const;
  // One of the three memories is not blank (the labels are not required here).
  bool hasMemory() const;
  bool hasInstructions() const;
  // Formatting, memory or vocabulary; the domain, recent messages and names do not count.
  bool hasContent() const;

  // A complete formatting instruction, or nothing when there is no formatting content
  // (memory alone never gives one).
  std::optional<std::string> buildFormattingPrompt() const;
  // The task wrapped with the examples, memories, formatting rules and custom instructions.
  std::string buildSystemPrompt(std::string_view task) const;
  // The system prompt around a translation task.
  std::string buildTranslationPrompt(Language to, std::optional<Language> from = std::nullopt) const;
  // At most 800 characters priming a speech-to-text call; nothing when no part applies.
  std::optional<std::string> buildTranscriptionHint() const;
  // formal when "formal" is selected, else informal when "casual" is, else neutral.
  Formality inferFormality() const;

  // The pieces the builders share.
  // Every line (split at line feeds, empty pieces kept) gets `spaces` spaces in front.
  static std::string indent(std::string_view text, std::size_t spaces);
  // The selected catalogue entries, in catalogue order so that prompts are stable; unknown
  // identifiers are skipped.
  std::vector<FormattingInstruction> selectedFormattingInstructions() const;
  // The memory blocks, joined with line feeds; empty when none applies.
  std::string buildMemoryBlocks() const;
  // Every whole-word run of two to six capitals A-Z, in order, duplicates included.
  static std::vector<std::string> extractAcronyms(const std::optional<std::string>& text);
};

}  // namespace orvale
