/*
 * Turns a clipboard entry into its short display texts and into JSON and back. The display texts
 * are worked out at each call, the age from the time passed in.
 */
#include "keyboard/ClipboardItem.h"

#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"

#include <chrono>

namespace orvale::keyboard {

using platform::json::Json;

namespace {
constexpr std::size_t kPreviewLength = 50;
// 47 characters and the three dots make exactly kPreviewLength: a text of 50 stays whole, one of
// 51 is cut.
constexpr std::size_t kPreviewCut = 47;
}  // namespace

std::string ClipboardItem::previewText() const {
  auto trimmed = platform::text::trimWhitespaceAndNewlines(text);
  if (platform::text::characterCount(trimmed) <= kPreviewLength) return std::string(trimmed);
  return std::string(platform::text::prefix(trimmed, kPreviewCut)) + "...";
}

std::string ClipboardItem::timeAgoText(platform::Date now) const {
  const double age = std::chrono::duration<double>(now - timestamp).count();
  // A timestamp later than now gives a negative age and also lands here.
  if (age < 60) return "Just now";
  // The cast drops the fraction: 3599 seconds give 59m, and 3600 fall through to 1h.
  if (age < 3600) return std::to_string(static_cast<long long>(age / 60)) + "m ago";
  if (age < 86400) return std::to_string(static_cast<long long>(age / 3600)) + "h ago";
  return std::to_string(static_cast<long long>(age / 86400)) + "d ago";
}

Json ClipboardItem::toJSON() const {
  platform::json::ObjectWriter w;
  w.set("id", id).set("text", text).set("timestamp", timestamp).set("source", source).set("isPinned", isPinned);
  return w.take();
}

ClipboardItem ClipboardItem::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  return {r.required<platform::UUID>("id"), r.required<std::string>("text"), r.required<platform::Date>("timestamp"),
          r.required<ClipboardItemSource>("source"), r.required<bool>("isPinned")};
}

}  // namespace orvale::keyboard
