/*
 * Holds the catalogue of formatting instructions and the code that searches, stores and hashes its
 * entries. Both lookups walk the one list that all() builds, and hand out copies, so callers can
 * change what they get without touching the catalogue. The JSON coding and the hash each name the
 * five fields themselves, so a new field has to be added in every one of them.
 */
#include "core/models/FormattingInstruction.h"

#include "core/models/HashCombine.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

const std::vector<FormattingInstruction>& FormattingInstruction::all() {
  using G = InstructionGroup;
  // Built on the first call and shared from then on. Each row fills the struct by position: id,
  // displayName, promptText, group, icon. The emoji ids carry a prefix because their display
  // names, such as "Never", say little alone.
  static const std::vector<FormattingInstruction> catalogue{
      {"punctuation", "Punctuation", "Fix punctuation (periods, commas, apostrophes).", G::lightTouch, "textformat"},
      {"capitals", "Capitals", "Fix capitalization (sentence starts, proper nouns).", G::lightTouch, "textformat.size"},
      {"spelling", "Spelling", "Fix spelling mistakes.", G::lightTouch, "character.cursor.ibeam"},
      {"grammar", "Grammar", "Fix grammar errors. You may slightly rephrase awkward constructions.", G::grammar,
       "text.badge.checkmark"},
      {"casual", "Casual", "Use a casual, friendly tone. Rephrase to sound conversational.", G::style, "face.smiling"},
      {"formal", "Formal", "Use a formal, professional tone. Rephrase to sound business-appropriate.", G::style,
       "briefcase"},
      {"concise", "Concise", "Make it concise. Remove filler words and unnecessary phrases.", G::style,
       "arrow.down.right.and.arrow.up.left"},
      {"bullets", "Bullets", "Format as bullet points where appropriate.", G::style, "list.bullet"},
      {"emoji_never", "Never", "Do NOT add any emoji.", G::emoji, "xmark.circle"},
      {"emoji_few", "Few", "Add emoji sparingly, only where they enhance the message.", G::emoji, "face.smiling"},
      {"emoji_lots", "Lots", "Add emoji generously throughout the message.", G::emoji, "sparkles"},
  };
  return catalogue;
}

// Scans the whole list, so a group's entries need not be adjacent; a group without entries gives
// an empty vector.
std::vector<FormattingInstruction> FormattingInstruction::instructions(InstructionGroup group) {
  std::vector<FormattingInstruction> out;
  for (const auto& f : all())
    if (f.group == group) out.push_back(f);
  return out;
}

// The first match wins, so ids must stay unique; an unknown id gives nullopt.
std::optional<FormattingInstruction> FormattingInstruction::instruction(std::string_view withId) {
  for (const auto& f : all())
    if (f.id == withId) return f;
  return std::nullopt;
}

FormattingInstruction::GroupInfo FormattingInstruction::groupInfo(InstructionGroup group) {
  switch (group) {
    case InstructionGroup::lightTouch: return {"Light touch", "Preserves your words", "\U0001F4DD"};
    case InstructionGroup::grammar: return {"Grammar", "May adjust phrasing", "\u270F\uFE0F"};
    case InstructionGroup::style: return {"Style", "Will rephrase as needed", "\U0001F3A8"};
    case InstructionGroup::emoji: return {"Emoji", "Emoji usage level", "\U0001F60A"};
  }
  // Reached only by a value outside the enumerators; all three texts are then empty.
  return {};
}

Json FormattingInstruction::toJSON() const {
  return platform::json::ObjectWriter()
      .set("id", id)
      .set("displayName", displayName)
      .set("promptText", promptText)
      .set("group", group)
      .set("icon", icon)
      .take();
}

FormattingInstruction FormattingInstruction::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  // The values are given by position and must follow the struct's declaration order. Only the icon
  // may be absent.
  return FormattingInstruction{r.required<std::string>("id"), r.required<std::string>("displayName"),
                               r.required<std::string>("promptText"), r.required<InstructionGroup>("group"),
                               r.optional<std::string>("icon")};
}

}  // namespace orvale

std::size_t std::hash<orvale::FormattingInstruction>::operator()(const orvale::FormattingInstruction& f) const noexcept {
  // Covers the same five fields as the defaulted equality, so equal instructions hash alike. A
  // missing icon still adds its absence marker.
  return orvale::hashFields(f.id, f.displayName, f.promptText, f.group, f.icon);
}
