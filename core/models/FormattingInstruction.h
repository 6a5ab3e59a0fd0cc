#pragma once
// The built-in catalogue of small formatting instructions a conversation context can switch
// on, each with the sentence that goes into the formatting prompt, in four groups.

#include "platform/RawEnum.h"
#include "platform/json/JSONFwd.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

using platform::json::Json;

enum class InstructionGroup { lightTouch, grammar, style, emoji };
ORVALE_RAW_ENUM(InstructionGroup, {InstructionGroup::lightTouch, "light"}, {InstructionGroup::grammar, "grammar"},
                {InstructionGroup::style, "style"}, {InstructionGroup::emoji, "emoji"})

struct FormattingInstruction {
  using InstructionGroup = orvale::InstructionGroup;

  struct GroupInfo {
    std::string_view title, subtitle;
    std::string_view icon;  // an emoji
  };

  std::string id;
  std::string displayName;
  std::string promptText;
  InstructionGroup group = InstructionGroup::lightTouch;
  std::optional<std::string> icon;  // symbol name

  bool operator==(const FormattingInstruction&) const = default;

  // The eleven entries in catalogue order; built once.
  static const std::vector<FormattingInstruction>& all();
  // Entries of the group, in catalogue order.
  static std::vector<FormattingInstruction> instructions(InstructionGroup group);
  // Exact, case-sensitive match on the id.
  static std::optional<FormattingInstruction> instruction(std::string_view withId);
  static GroupInfo groupInfo(InstructionGroup group);

  Json toJSON() const;
  static FormattingInstruction fromJSON(const Json& j);
};

}  // namespace orvale

template <>
struct std::hash<orvale::FormattingInstruction> {
  std::size_t operator()(const orvale::FormattingInstruction& f) const noexcept;
};
