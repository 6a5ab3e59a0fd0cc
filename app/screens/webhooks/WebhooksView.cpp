/*
 * Lists the webhooks in three sections by kind and runs the sheet that edits one of them. The
 * screen's body observes the store's list and hands each row a copy of its webhook with two
 * callbacks, one for the switch and one for a tap. A tap or an add button puts a webhook into the
 * editing state and then raises the flag that presents the sheet. On save the sheet's webhook is
 * looked up by id in the store, which decides between update and add, so a draft lives only in
 * view state until then.
 */
#include "app/screens/webhooks/WebhooksView.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/webhooks/WebhookEditorSheet.h"
#include "core/models/URLText.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "platform/text/Formatters.h"
#include "platform/RawEnum.h"

#include <algorithm>
#include <optional>

namespace orvale {

using namespace ui;

std::string WebhookRowView::requestLine(const Webhook& w) {
  // Only a context source is fetched with GET; both other kinds are shown as POST. If no host can
  // be read from the URL, the line is just the verb and its trailing space.
  std::string line = w.type == WebhookType::contextSource ? "GET " : "POST ";
  if (auto host = urltext::host(w.url)) line += *host;
  return line;
}

std::string WebhookRowView::lastTriggeredText(const Webhook& w, platform::Date now) {
  // This test must come first, because the line below dereferences the optional.
  if (!w.lastTriggered) return "Never triggered";
  return "Last: " + platform::Formatters::current().ago(*w.lastTriggered, now, platform::RelativeUnits::abbreviated);
}

Color WebhookRowView::templateColor(WebhookTemplate t) {
  switch (t) {
    case WebhookTemplate::slack: return Color::named("purple");
    case WebhookTemplate::notion: return Color::named("gray");
    case WebhookTemplate::todoist: return Color::named("red");
    case WebhookTemplate::make: return Color::named("purple");
    case WebhookTemplate::zapier: return Color::named("orange");
    case WebhookTemplate::custom: return Color::named("blue");
  }
  // Reached only by a value outside the listed templates; it gets the same blue as a custom one.
  return Color::named("blue");
}

Node WebhookRowView::body(Context&) const {
  // One colour serves the whole tile: at 15 percent opacity for the square, at full strength for
  // the symbol on it.
  const Color tint = templateColor(webhook.template_);
  Node tile = ZStack({RoundedRectangle(8).fill(tint.opacity(0.15)).frame(40, 40),
                      Symbol(std::string(icon(webhook.template_))).font(Font::body()).foregroundStyle(tint)});

  // Kept true as time passes: "now" becomes "1 min. ago" without another redraw.
  Node last = TimelineView(30, [w = webhook](Context&, double nowSeconds) {
    // The timeline passes seconds since 1970, while the text needs a Date. The lambda holds its
    // own copy of the webhook because it runs again after this method has returned.
    return Text(lastTriggeredText(w, platform::dateFromSecondsSince1970(nowSeconds))).font(Font::caption2()).foregroundStyle(Color::tertiary());
  });
  // Built as a growing list because the bullet and the outcome are added only once a status
  // exists; before that the time stands alone, with no dangling separator.
  std::vector<Node> status{std::move(last)};
  if (webhook.lastStatus) {
    status.push_back(Text("•").foregroundStyle(Color::tertiary()));
    // A match at the very start gives position 0, so the result has to be compared with npos and
    // not used as a truth value. A status without the word is drawn orange.
    const bool ok = webhook.lastStatus->find("Success") != std::string::npos;  // as written: "success" alone is not it
    status.push_back(Text(*webhook.lastStatus)
                         .font(Font::caption2())
                         .foregroundStyle(Color::named(ok ? "green" : "orange"))
                         .accessibilityIdentifier("webhookRow.status"));
  }
  Node texts = VStack({Text(webhook.name.empty() ? "Untitled Webhook" : webhook.name)
                           .font(Font::subheadline().weighted("medium"))
                           .foregroundStyle(Color::primary()),
                       Text(requestLine(webhook)).font(Font::caption()).foregroundStyle(Color::secondary()).lineLimit(1),
                       HStack(std::move(status), 4)},
                      4, "leading");
  // Copied out of the row so that the binding owns the callback and does not refer back to this
  // view, which may be gone when the switch is used.
  auto toggle = onToggle;
  // The switch shows the stored state and only asks for the change; the new state comes back
  // with the updated list.
  Binding<bool> isOn([enabled = webhook.isEnabled] { return enabled; }, [toggle](bool) {
    // The requested value is dropped, since the callback works out the new state itself. The check
    // matters because calling an empty std::function throws.
    if (toggle) toggle();
  });
  Node row = HStack({std::move(tile), std::move(texts), Spacer(),
                     // The label is the row's name, for screen readers only: the row already shows it.
                     Toggle(EmptyView(), isOn)
                         .tint(AppTheme::accent())
                         .accessibilityLabel(webhook.name.empty() ? "Untitled Webhook" : webhook.name)
                         .accessibilityIdentifier("webhookRow.switch")},
                    12)
                 .maxWidthInfinity()
                 .padding(12)
                 .background(Color::primary().opacity(0.05))
                 .clipShape("roundedRectangle", 12);
  // Copied for the same reason as the toggle callback: the button outlives this call.
  auto tap = onTap;
  return Button([tap] { if (tap) tap(); }, std::move(row)).buttonStyle("plain").maxWidthInfinity().accessibilityIdentifier("webhookRow");
}

std::string WebhooksView::countLine(std::size_t count) {
  if (count == 0) return "No webhooks configured yet.";
  // Zero has already been handled, so only a count of exactly 1 drops the plural "s".
  return std::to_string(count) + " webhook" + (count == 1 ? "" : "s") + " configured";
}

Webhook WebhooksView::draft(WebhookType type, platform::Date now) {
  Webhook w;
  // The id is fixed here, before anything is stored. The save step searches the store for it, so
  // the editor has to hand back the same id.
  w.id = platform::UUID::random();
  w.type = type;
  w.template_ = WebhookTemplate::custom;
  // Only the scheme is filled in; the host is still to be typed.
  w.url = "https://";
  w.isEnabled = true;
  w.authType = WebhookAuthType::none;
  w.includeInput = w.includeOutput = w.includeModeName = w.includeContext = w.includeTimestamp = true;
  // Both dates take the one instant passed in, so a new draft never looks as if it had been
  // updated after its creation.
  w.createdAt = w.updatedAt = now;
  return w;
}

namespace {

// Ties a kind to its headings. The pointers refer to string literals, so the table can be built at
// compile time and nothing has to be freed.
struct WebhookSectionInfo {
  WebhookType type;
  const char* title;
  const char* subtitle;
};
// The order here is the order on the screen. A kind without an entry would still be counted in the
// header line but would have no section to appear in.
constexpr WebhookSectionInfo kWebhookSections[] = {
    {WebhookType::contextSource, "CONTEXT SOURCES", "Fetch before processing"},
    {WebhookType::outputDestination, "OUTPUT DESTINATIONS", "Send after completion"},
    {WebhookType::automationTrigger, "AUTOMATION TRIGGERS", "Trigger Make/Zapier workflows"},
};

}  // namespace

Node WebhooksView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  ctx.observe(settings.webhooks);
  auto showingEditor = ctx.state<bool>("showingEditor", false);
  auto editing = ctx.state<std::optional<Webhook>>("editingWebhook");
  // The callbacks below run after this pass has ended, so they capture pointers to the clock and
  // the store and not the context. Both objects must outlive the page.
  platform::Clock* clock = &ctx.clock();
  SharedSettings* store = &settings;
  // Read only while the page is being built; the row callbacks keep copies of single webhooks and
  // hold nothing that points into this list.
  const auto& list = settings.webhooks.get();

  // The webhook is set before the flag, because the sheet's builder reads it and shows an empty
  // view when there is none.
  auto open = [showingEditor, editing](Webhook w) {
    editing.set(std::move(w));
    showingEditor.set(true);
  };
  // Returns an action bound to one kind. The draft is made inside that action, at the tap, so each
  // tap gets a fresh id and the current time, not those of the last redraw.
  auto makeDraft = [open, clock](WebhookType type) {
    return [open, clock, type] {
      HapticManager::lightTap();
      open(draft(type, clock->now()));
    };
  };

  std::vector<Node> column;
  column.push_back(VStack({Text("Configure webhooks here, then enable them per Power Mode. All connections are outbound only.")
                               .font(Font::subheadline())
                               .foregroundStyle(Color::secondary()),
                           Text(countLine(list.size()))
                               .font(Font::caption())
                               .foregroundStyle(Color::tertiary())
                               .accessibilityIdentifier("webhooks.count")},
                          8, "leading")
                       .maxWidthInfinity("leading"));

  for (const auto& section : kWebhookSections) {
    // The kind's raw value ends the accessibility identifiers of the section and its add button,
    // so changing it changes both.
    const std::string raw(platform::rawValue(section.type));
    std::vector<Node> items{VStack({Text(section.title).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary()),
                                    Text(section.subtitle).font(Font::caption()).foregroundStyle(Color::tertiary())},
                                   2, "leading")};
    // Records whether the section has a row, which a non-empty `items` would not tell, as that
    // already holds the heading.
    bool any = false;
    for (const auto& w : list) {
      // Each section walks the full list and skips other kinds, so rows keep the store's order
      // within their section.
      if (w.type != section.type) continue;
      any = true;
      items.push_back(ui::view(WebhookRowView{w,
                                              [store, w] {
                                                HapticManager::selection();
                                                // Starts from the copy this row was drawn with and
                                                // inverts one field, so a row shown as on asks for
                                                // off. The store receives the whole record, not just
                                                // the flag.
                                                Webhook flipped = w;
                                                flipped.isEnabled = !w.isEnabled;
                                                try {
                                                  store->updateWebhook(flipped);
                                                } catch (const WebhookError&) {
                                                  // a stored webhook always reads back; nothing to change otherwise
                                                }
                                              },
                                              [open, w] {
                                                HapticManager::lightTap();
                                                open(w);
                                              }})
                          .id(w.id.uuidString()));
    }
    // The add card stands in for missing rows and disappears with the first webhook of its kind;
    // after that the toolbar button is the way to add from this page.
    if (!any) {
      Node card = HStack({Symbol("plus.circle.fill").font(Font::title3()).foregroundStyle(AppTheme::accent()),
                          Text("Add " + std::string(displayName(section.type)))
                              .font(Font::subheadline())
                              .foregroundStyle(Color::secondary()),
                          Spacer()})
                      .maxWidthInfinity()
                      .padding(16)
                      .background(Color::primary().opacity(0.03))
                      .clipShape("roundedRectangle", 12);
      items.push_back(Button(makeDraft(section.type), std::move(card))
                          .buttonStyle("plain")
                          .maxWidthInfinity()
                          .accessibilityIdentifier("webhooks.add." + raw));
    }
    column.push_back(VStack(std::move(items), 12, "leading").maxWidthInfinity("leading").accessibilityIdentifier("webhooks.section." + raw));
  }
  column.push_back(Spacer(80));

  Node page = ScrollView(VStack(std::move(column), 24).padding(16))
                  .background(AppTheme::darkBase())
                  .set(prop::ignoresSafeArea, true)
                  .navigationTitle("Webhooks")
                  .set(prop::navigationBarTitleDisplayMode, std::string("large"));
  // The toolbar belongs to no section, so its draft starts as an output destination.
  page.toolbar("primaryAction", Button(makeDraft(WebhookType::outputDestination), Symbol("plus").font(Font::body().weighted("semibold")))
                                    .accessibilityIdentifier("webhooks.addToolbar")
                                    .accessibilityLabel("Add Webhook"));
  page.sheet(showingEditor.binding(), [editing, showingEditor, store](Context&) -> Node {
    // A copy, so the sheet's content stays valid when closing clears the state it came from.
    const auto shown = editing.get();
    if (!shown) return EmptyView();
    // Reverses the order used for opening: the flag falls first, then the webhook is cleared, so
    // the webhook is not taken away while the flag still asks for the sheet.
    auto close = [editing, showingEditor] {
      showingEditor.set(false);
      editing.set(std::nullopt);
    };
    return ui::view(WebhookEditorSheet{*shown, shown->name.empty(),
                                       [store, close](Webhook saved) {
                                         // Looked up at the moment of saving, not remembered from
                                         // opening. A new draft's id is not found and leads to an
                                         // add; a listed webhook's id is found and leads to an
                                         // update.
                                         const auto& current = store->webhooks.get();
                                         const bool stored = std::any_of(current.begin(), current.end(),
                                                                         [&](const Webhook& w) { return w.id == saved.id; });
                                         try {
                                           if (stored)
                                             store->updateWebhook(saved);
                                           else
                                             store->addWebhook(saved);
                                         } catch (const WebhookError&) {
                                           // Leaves before the success haptic and the close, so a
                                           // refused save keeps the sheet open with its contents.
                                           return;  // the sheet only saves a URL the record reads back
                                         }
                                         HapticManager::success();
                                         close();
                                       },
                                       [store, id = shown->id, close] {
                                         // Needs only the id, which is captured by value because
                                         // `shown` ends with the builder.
                                         store->deleteWebhook(id);
                                         HapticManager::lightTap();
                                         close();
                                       }});
  });
  return page;
}

}  // namespace orvale
