/*
 * Draws one memory as a single button: icon badge, title, quoted preview, an optional age line and
 * an "Edit" label that has no action of its own. The text comes entirely from the fields, apart
 * from the age, which is measured against the context's clock.
 */
#include "app/screens/memory/MemoryRowView.h"

#include "core/ui/AppTheme.h"
#include "core/ui/IconText.h"
#include "platform/text/Formatters.h"
#include "platform/text/Text.h"

namespace orvale {

using namespace ui;

std::string MemoryRowView::previewLine(const std::string& preview) {
  if (preview.empty()) return "No memory stored";
  // Cuts by characters, so a multi-byte character is not split. The dots are added to short texts
  // too: "note" becomes "note..." within its quotation marks.
  return "\"" + std::string(platform::text::prefix(preview, kPreviewCharacters)) + "...\"";
}

Node MemoryRowView::body(Context& ctx) const {
  Node badge = ZStack({Circle().fill(iconColor.opacity(0.15)).frame(40, 40),
                       ui::view(IconText{icon, Font::body(), Font::title3(), iconColor})});
  std::vector<Node> lines{
      Text(title).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary()),
      Text(previewLine(preview)).font(Font::caption()).foregroundStyle(Color::secondary()).lineLimit(1).accessibilityIdentifier("memoryRow.preview")};
  // Without a date the line is left out and the row has two lines.
  if (lastUpdated)
    lines.push_back(Text("Updated: " + platform::Formatters::current().relative(*lastUpdated, ctx.clock().now(),
                                                                                platform::RelativeUnits::abbreviated))
                        .font(Font::caption2())
                        .foregroundStyle(Color::tertiary())
                        .accessibilityIdentifier("memoryRow.updated"));
  Node label = HStack({std::move(badge), VStack(std::move(lines), 4, "leading"), Spacer(),
                       Text("Edit").font(Font::caption().weighted("medium")).foregroundStyle(AppTheme::accent())},
                      12)
                   .padding(12)
                   .background(Color::primary().opacity(0.05))
                   .clipShape("roundedRectangle", 12);
  // Copied because the tap comes after this body has returned; an empty callback makes the tap do
  // nothing.
  auto edit = onEdit;
  return Button([edit] { if (edit) edit(); }, std::move(label)).buttonStyle("plain").accessibilityIdentifier("memoryRow");
}

}  // namespace orvale
