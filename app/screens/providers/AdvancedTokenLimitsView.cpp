/*
 * Builds the page that edits four token limits kept in SharedSettings and weighs their sum against
 * kComfortableTotal. Each row is bound directly to its stored value, so an edit needs no separate
 * save step, and body reads the same values for the total, the bar and the warning. The reset
 * button writes the defaults into that same store. Those defaults also appear as row arguments in
 * body, so the two sets of numbers have to agree.
 */
#include "app/screens/providers/AdvancedTokenLimitsView.h"

#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/root/SheetFrame.h"
#include "app/screens/providers/ProviderRowStyle.h"
#include "app/screens/providers/TokenLimitRow.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"

namespace orvale {

using namespace ui;

// Sums in 64 bits. The defaults give 500 + 400 + 2000 + 4000 = 6900, and the row ranges in body
// span totals from 1700 to 27500.
std::int64_t AdvancedTokenLimitsView::totalTokens(const SharedSettings& s) {
  return s.memory().tokenLimitGlobalMemory.get() + s.memory().tokenLimitContextMemory.get() + s.memory().tokenLimitRAGChunks.get() + s.memory().tokenLimitUserInput.get();
}

// These numbers repeat the last argument of each row in body. Change a default in both places, or
// a row and this reset will disagree about it.
void AdvancedTokenLimitsView::resetToDefaults(SharedSettings& s) {
  s.memory().tokenLimitGlobalMemory = 500;
  s.memory().tokenLimitContextMemory = 400;
  s.memory().tokenLimitRAGChunks = 2000;
  s.memory().tokenLimitUserInput = 4000;
}

Node AdvancedTokenLimitsView::body(Context& ctx) const {
  // The settings come from the environment, so whoever presents this page has to provide a
  // SharedSettings there first.
  auto& settings = ctx.environmentObject<SharedSettings>();
  // Wraps the steps common to all four limits. The value is taken by reference because the binding
  // has to reach the stored setting and not a copy, and capturing by reference is fine since the
  // helper is used only inside this call.
  auto row = [&](const char* id, std::string title, std::string description, platform::Published<std::int64_t>& value,
                 std::int64_t lo, std::int64_t hi, std::int64_t def) {
    return withProviderRowBackground(
        ctx, ctx.view(TokenLimitRow{std::move(title), std::move(description), ctx.binding(value), lo, hi, def}).id(id));
  };
  // Read once per build, so the figure, the bar and the warning can't disagree with one another.
  const std::int64_t total = totalTokens(settings);
  // Strictly greater: a total exactly at the limit fills the bar but keeps the accent colour and
  // shows no warning.
  const bool high = total > kComfortableTotal;

  Node explainer = VStack({HStack({Symbol("info.circle.fill").foregroundStyle(Color::named("blue")),
                                   Text("What are tokens?").font(Font::callout().weighted("semibold"))},
                                  8),
                           Text("Tokens are chunks of text that AI models process. Roughly 4 characters = 1 token for English, or 2 "
                                "characters for CJK languages (Chinese, Japanese, Korean).")
                               .font(Font::caption())
                               .foregroundStyle(Color::secondary()),
                           Text("Lower limits = faster responses & lower costs\nHigher limits = more context for better results")
                               .font(Font::caption())
                               .foregroundStyle(Color::secondary())},
                          12, "leading")
                        .padding("vertical", 8);

  // The text shows the real total while the bar is capped, so its value never exceeds its maximum.
  // Above the limit the bar stays full, and the orange tint and the text carry the difference.
  std::vector<Node> estimate{HStack({Text("Estimated Max Context").font(Font::callout()), Spacer(),
                                     Text(TokenLimitRow::tokensText(total))
                                         .font(Font::callout())
                                         .monospacedDigit()
                                         .foregroundStyle(Color::secondary())
                                         .accessibilityIdentifier("tokenLimits.total")}),
                             ProgressView(static_cast<double>(std::min(total, kComfortableTotal)), static_cast<double>(kComfortableTotal))
                                 .tint(high ? Color::named("orange") : AppTheme::accent())
                                 .accessibilityIdentifier("tokenLimits.bar")};
  // Appended after the bar, so the warning takes up no space while the total is within the limit.
  if (high)
    estimate.push_back(HStack({Symbol("exclamationmark.triangle.fill").foregroundStyle(Color::named("orange")),
                               Text("High token usage may exceed some model limits").font(Font::caption()).foregroundStyle(Color::named("orange"))},
                              6)
                           .accessibilityIdentifier("tokenLimits.warning"));

  // The reset action runs after body has returned, so it captures the address of the settings
  // object, which must outlive the page.
  SharedSettings* store = &settings;
  Node reset = Button(
                   [store] {
                     HapticManager::mediumTap();
                     resetToDefaults(*store);
                   },
                   HStack({Spacer(), Text("Reset to Defaults").foregroundStyle(Color::named("red")), Spacer()}))
                   .animation("default")
                   .accessibilityIdentifier("tokenLimits.reset");

  // The three numbers closing each row call are minimum, maximum and default, in that order:
  // Context Memory, for example, runs from 100 to 1500 and defaults to 400. The nodes built above
  // are moved in here and must not be used afterwards.
  std::vector<Node> sections{
      Section({withProviderRowBackground(ctx, std::move(explainer))}),
      Section({row("global", "Global Memory",
                   "AI's long-term memory that persists across all transcriptions. Contains user preferences, writing style, and "
                   "frequently used information.",
                   settings.memory().tokenLimitGlobalMemory, 100, 2000, 500)},
              "Memory Limits", "Recommended: 500 tokens. Higher values let AI remember more but increase costs."),
      Section({row("context", "Context Memory",
                   "Memory specific to each conversation context (Work, Personal, etc). Contains context-specific preferences and "
                   "history.",
                   settings.memory().tokenLimitContextMemory, 100, 1500, 400)},
              "", "Recommended: 400 tokens. Each context maintains its own memory separately."),
      Section({row("rag", "Knowledge Documents",
                   "Content from uploaded documents in Power Mode (PDFs, text files). This is the RAG (Retrieval-Augmented "
                   "Generation) context.",
                   settings.memory().tokenLimitRAGChunks, 500, 8000, 2000)},
              "", "Recommended: 2000 tokens. Higher values include more document content for reference."),
      Section({row("input", "User Input",
                   "Maximum length of your transcribed text. Very long transcriptions will be truncated to fit this limit.",
                   settings.memory().tokenLimitUserInput, 1000, 16000, 4000)},
              "", "Recommended: 4000 tokens (~15,000 characters). Increase for very long dictations."),
      Section({withProviderRowBackground(ctx, VStack(std::move(estimate), 8, "leading").padding("vertical", 4))}, "Total Usage",
              "Most models support 4K-128K context windows. Keep total under 8K for compatibility with smaller models."),
      Section({withProviderRowBackground(ctx, std::move(reset))}),
  };
  // The screen background has to come first to lie behind the list, and it is visible only because
  // the list hides its own scroll background.
  Node content = ZStack({screenBackground(ctx), List(std::move(sections), "insetGrouped").scrollContentBackground("hidden")});
  inlineTitle(content, "Token Limits");
  return content;
}

}  // namespace orvale
