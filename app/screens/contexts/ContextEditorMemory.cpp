/*
 * Draws the memory switches with their size limit and text, and the recent-message switch with its
 * count. The switches are always present, and the blocks below them are added only while the
 * matching switch is on, so a flip changes the draft and the next drawing adds or removes them.
 * Switching off hides a block without clearing its values, which come back unchanged when it is
 * switched on again. Both sliders share one binding that converts between the draft's whole
 * numbers and the slider's doubles.
 */
#include "app/screens/contexts/ContextEditorMemory.h"

#include "core/ui/PresetGradient.h"
#include "platform/text/Text.h"

namespace orvale {

using namespace ui;

namespace {

// A slider over a whole-number member: the fraction the slider gives is dropped.
Binding<double> memoryIntegerSlider(const EditorDraft& draft, std::int64_t ContextEditorDraft::*member) {
  // The member pointer lets one function serve both the limit and the message count. The cast cuts
  // toward zero instead of rounding, so 1999.9 is stored as 1999. The inner lambda borrows `v`, a
  // parameter of the setter, so this depends on modify running it before it returns.
  return Binding<double>([draft, member] { return static_cast<double>(draft.get().*member); },
                         [draft, member](double v) { draft.modify([&](ContextEditorDraft& x) { x.*member = static_cast<std::int64_t>(v); }); });
}

// A block of the memory sections: rows on a tinted rounded card.
Node contextMemoryBlock(std::vector<Node> rows, Color background) {
  return VStack(std::move(rows), 8, "leading")
      .maxWidthInfinity("leading")
      .padding("horizontal", 12)
      .padding("vertical", 14)
      .background(background)
      .clipShape("roundedRectangle", 8);
}

}  // namespace

// The two switches are independent: both, either or neither may be on. Only the context one brings
// further controls, since the global memory has no text or limit in this form.
Node ContextEditorMemory::memorySection(const EditorDraft& draft) {
  const ContextEditorDraft& d = draft.get();
  const Color tint = presetColor(d.color);
  std::vector<Node> rows{
      EditorForm::smallCard(EditorForm::settingRow("globe", "Use global memory", "AI remembers info across all contexts",
                                       draftField(draft, &ContextEditorDraft::useGlobalMemory), tint, "contextEditor.globalMemory")),
      EditorForm::smallCard(EditorForm::settingRow("brain.head.profile", "Use context memory", "AI remembers info specific to this context",
                                       draftField(draft, &ContextEditorDraft::useContextMemory), tint, "contextEditor.contextMemory"))};
  // Tests the value read for this drawing; the switch above writes to the draft, and the redraw
  // that follows brings this branch in or drops it.
  if (d.useContextMemory) {
    // The slider runs from 500 to 2000 in steps of 100, which gives 16 positions, and the draft's
    // default of 2000 is the highest. The label prints the draft's own number, so a seeded limit
    // off those steps is still shown exactly.
    rows.push_back(contextMemoryBlock({HStack({Text("Memory Size Limit").font(Font::subheadline().weighted("medium")), Spacer(),
                                   Text(std::to_string(d.memoryLimit) + " chars")
                                       .font(Font::caption())
                                       .foregroundStyle(Color::secondary())
                                       .monospacedDigit()
                                       .accessibilityIdentifier("contextEditor.memoryLimitLabel")}),
                           Slider(memoryIntegerSlider(draft, &ContextEditorDraft::memoryLimit), 500, 2000, 100)
                               .tint(tint)
                               .accessibilityIdentifier("contextEditor.memoryLimit"),
                           Text("Smaller limits save API costs, larger limits preserve more context")
                               .font(Font::caption2())
                               .foregroundStyle(Color::tertiary())},
                               Color::primary().opacity(0.05)));
    // Counts characters rather than the string's bytes, which would overstate accented or
    // non-Latin text. The cast to a signed type matches memoryLimit, so the comparison below does
    // not mix signed and unsigned values.
    const auto count = static_cast<std::int64_t>(platform::text::characterCount(d.contextMemory));
    // The limit is only signalled here: nothing cuts the text or stops typing. At 2000/2000 the
    // counter keeps its normal colour and at 2001/2000 it turns red. Lowering the limit to 500
    // under a text of 800 characters likewise keeps the text and shows 800/500 in red.
    rows.push_back(contextMemoryBlock({HStack({Symbol("brain").font(Font::caption()).foregroundStyle(tint),
                                   Text("Memory Content").font(Font::caption().weighted("medium")).foregroundStyle(Color::primary()), Spacer(),
                                   Text(std::to_string(count) + "/" + std::to_string(d.memoryLimit))
                                       .font(Font::caption2())
                                       .monospacedDigit()
                                       .foregroundStyle(count > d.memoryLimit ? Color::named("red") : Color::secondary())
                                       .accessibilityIdentifier("contextEditor.memoryCounter")}),
                           TextEditor(draftField(draft, &ContextEditorDraft::contextMemory))
                               .font(Font::subheadline())
                               .scrollContentBackground("hidden")
                               .frameLimits({}, infinity, 80, {})
                               .padding(10)
                               .background(Color::primary().opacity(0.08))
                               .clipShape("roundedRectangle", 8)
                               .accessibilityIdentifier("contextEditor.memoryText"),
                           Text("AI will reference this memory when formatting text in this context")
                               .font(Font::caption2())
                               .foregroundStyle(Color::tertiary())},
                               tint.opacity(0.1)));
  }
  return VStack(std::move(rows), 12, "leading");
}

// Follows the same pattern as memorySection: one switch row, then a block that exists only while
// the switch is on.
Node ContextEditorMemory::contextAwarenessSection(const EditorDraft& draft) {
  const ContextEditorDraft& d = draft.get();
  const Color tint = presetColor(d.color);
  std::vector<Node> rows{EditorForm::smallCard(EditorForm::settingRow("text.bubble", "Include recent messages",
                                                          "Send recent conversation context to improve accuracy",
                                                          draftField(draft, &ContextEditorDraft::includeRecentMessages), tint,
                                                          "contextEditor.recentMessages"))};
  if (d.includeRecentMessages) {
    // The count runs from 1 to 10, so zero cannot be picked; sending nothing is the switch's job.
    // The note about the last hour is fixed text, so it must be kept in step with whatever rule
    // selects the messages.
    rows.push_back(contextMemoryBlock({HStack({Text("Number of messages").font(Font::subheadline().weighted("medium")), Spacer(),
                                   Text(std::to_string(d.recentMessagesCount))
                                       .font(Font::caption())
                                       .foregroundStyle(Color::secondary())
                                       .monospacedDigit()
                                       .accessibilityIdentifier("contextEditor.recentCountLabel")}),
                           Slider(memoryIntegerSlider(draft, &ContextEditorDraft::recentMessagesCount), 1, 10, 1)
                               .tint(tint)
                               .accessibilityIdentifier("contextEditor.recentCount"),
                           HStack({Symbol("info.circle").font(Font::caption()).foregroundStyle(tint),
                                   Text("Only messages from the last hour will be included. If no recent messages exist, nothing is sent.")
                                       .font(Font::caption())
                                       .foregroundStyle(Color::secondary())},
                                  8, "top")},
                               tint.opacity(0.1)));
  }
  return VStack(std::move(rows), 12, "leading");
}

}  // namespace orvale
