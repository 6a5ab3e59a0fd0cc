#pragma once
// Rough token estimates of texts (a quarter token per character, rounded up) and the size of
// the context a Power Mode run sends, without a tokenizer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvale {

struct TokenCounter {
  struct ContextTokens {
    std::int64_t systemPrompt = 0;
    std::int64_t globalMemory = 0;
    std::int64_t powerModeMemory = 0;
    std::int64_t ragDocuments = 0;
    std::int64_t obsidianNotes = 0;
    std::int64_t selectedText = 0;
    std::int64_t clipboardText = 0;
    std::int64_t webhookContext = 0;

    bool operator==(const ContextTokens&) const = default;

    // The eight counts plus a fixed 100 for the prompt's own framing.
    std::int64_t total() const;
    std::string formattedTotal() const;
    // The parts with at least one token, in field order, by display name.
    std::vector<std::pair<std::string, std::int64_t>> breakdown() const;
  };

  enum class TokenLevel { low, medium, high, critical };

  // ceil(characters × 0.25); 0 for an empty or absent text.
  static std::int64_t estimateTokens(std::string_view text);
  static std::int64_t estimateTokens(const std::string& text) { return estimateTokens(std::string_view(text)); }
  static std::int64_t estimateTokens(const char* text) { return estimateTokens(std::string_view(text)); }
  static std::int64_t estimateTokens(const std::optional<std::string>& text);

  // Each list item is estimated (rounded up) on its own.
  static ContextTokens countContextTokens(const std::optional<std::string>& systemPrompt,
                                          const std::optional<std::string>& globalMemory,
                                          const std::optional<std::string>& powerModeMemory,
                                          const std::vector<std::string>& ragDocuments,
                                          const std::vector<std::string>& obsidianNotes,
                                          const std::optional<std::string>& selectedText,
                                          const std::optional<std::string>& clipboardText,
                                          const std::optional<std::string>& webhookContext);

  // "~999", "~2.3k" (full stop whatever the locale), "~15k".
  static std::string formatTokenCount(std::int64_t tokens);
  static TokenLevel levelFor(std::int64_t tokens);
};

}  // namespace orvale
