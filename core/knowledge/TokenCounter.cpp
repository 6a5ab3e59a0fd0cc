/*
 * Estimates how many tokens a prompt's parts will take and turns the sum into a short label and a
 * level. countContextTokens fills one count per part, and total, formattedTotal and breakdown then
 * work from those stored counts without seeing the texts again. There is no shared state, so calls
 * do not affect each other.
 */
#include "core/knowledge/TokenCounter.h"

#include "platform/text/Text.h"

#include <cmath>

namespace orvale {

std::int64_t TokenCounter::estimateTokens(std::string_view text) {
  if (text.empty()) return 0;
  // Five characters give 1.25 and so 2 tokens; any text that is not empty costs at least 1.
  return static_cast<std::int64_t>(std::ceil(static_cast<double>(platform::text::characterCount(text)) * 0.25));
}

std::int64_t TokenCounter::estimateTokens(const std::optional<std::string>& text) {
  return text ? estimateTokens(std::string_view(*text)) : 0;
}

TokenCounter::ContextTokens TokenCounter::countContextTokens(
    const std::optional<std::string>& systemPrompt, const std::optional<std::string>& globalMemory,
    const std::optional<std::string>& powerModeMemory, const std::vector<std::string>& ragDocuments,
    const std::vector<std::string>& obsidianNotes, const std::optional<std::string>& selectedText,
    const std::optional<std::string>& clipboardText, const std::optional<std::string>& webhookContext) {
  // Rounding happens per item, so three one-character documents cost 3 tokens, where their joined
  // text would cost 1.
  auto sum = [](const std::vector<std::string>& items) {
    std::int64_t n = 0;
    for (const auto& item : items) n += estimateTokens(std::string_view(item));
    return n;
  };
  ContextTokens c;
  c.systemPrompt = estimateTokens(systemPrompt);
  c.globalMemory = estimateTokens(globalMemory);
  c.powerModeMemory = estimateTokens(powerModeMemory);
  c.ragDocuments = sum(ragDocuments);
  c.obsidianNotes = sum(obsidianNotes);
  c.selectedText = estimateTokens(selectedText);
  c.clipboardText = estimateTokens(clipboardText);
  c.webhookContext = estimateTokens(webhookContext);
  return c;
}

std::int64_t TokenCounter::ContextTokens::total() const {
  // A new part has to be added here, in breakdown and in countContextTokens, or the label and the
  // list will disagree.
  return systemPrompt + globalMemory + powerModeMemory + ragDocuments + obsidianNotes + selectedText + clipboardText +
         webhookContext + 100;
}

std::string TokenCounter::ContextTokens::formattedTotal() const { return formatTokenCount(total()); }

// The fixed 100 of total has no row, so for counts made by countContextTokens the rows add up to
// 100 less than the total.
std::vector<std::pair<std::string, std::int64_t>> TokenCounter::ContextTokens::breakdown() const {
  const std::pair<const char*, std::int64_t> parts[] = {
      {"System Prompt", systemPrompt}, {"Global Memory", globalMemory}, {"Power Mode Memory", powerModeMemory},
      {"RAG Documents", ragDocuments}, {"Obsidian Notes", obsidianNotes}, {"Selected Text", selectedText},
      {"Clipboard", clipboardText},    {"Webhook Data", webhookContext}};
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const auto& [name, tokens] : parts)
    if (tokens >= 1) out.emplace_back(name, tokens);
  return out;
}

// One decimal is rounded below 10,000, whole thousands are cut off above: 9999 reads "~10.0k",
// 15999 reads "~15k". Negative numbers take the first branch and are printed as they are.
std::string TokenCounter::formatTokenCount(std::int64_t tokens) {
  if (tokens <= 999) return "~" + std::to_string(tokens);
  if (tokens <= 9'999) return "~" + platform::text::formatFixed(static_cast<double>(tokens) / 1000.0, 1) + "k";
  return "~" + std::to_string(tokens / 1000) + "k";
}

// Each limit belongs to the level above it: 1999 is low, 2000 is medium. Negative counts are low.
TokenCounter::TokenLevel TokenCounter::levelFor(std::int64_t tokens) {
  if (tokens < 2'000) return TokenLevel::low;
  if (tokens < 8'000) return TokenLevel::medium;
  if (tokens < 16'000) return TokenLevel::high;
  return TokenLevel::critical;
}

}  // namespace orvale
