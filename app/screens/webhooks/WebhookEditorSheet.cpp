/*
 * Edits one webhook through a form state that starts as a copy of the given record and is changed
 * by control bindings and taps. Each build of the sheet derives validity, the clear-text warning
 * and the visible sections from that state. Save merges the form into the original record, hands
 * it to the host's callback and then dismisses. The test button sends a temporary record built
 * from the current form in a coroutine, which writes its outcome to a second state and later
 * resets it. Nothing here writes to the settings store.
 */
#include "app/screens/webhooks/WebhookEditorSheet.h"

#include "app/persistence/SharedSettings.h"
#include "app/webhooks/WebhookExecutor.h"
#include "core/models/URLText.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "platform/RawEnum.h"
#include "platform/text/Text.h"
#include "platform/ui/FlowLayout.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>

namespace orvale {

using namespace ui;

// Holds the fill-in rows that applyTemplate searches. The custom template has no row on purpose,
// and an empty optional means that the template leaves the user's authentication or type as it is.
// The names and URLs are views of string literals, so they stay valid for the whole run.
const std::array<WebhookEditorSheet::TemplateDefaults, 5>& WebhookEditorSheet::templateDefaults() {
  static const std::array<TemplateDefaults, 5> table = {{
      {WebhookTemplate::slack, "Slack Channel", "https://hooks.slack.com/services/", std::nullopt, std::nullopt},
      {WebhookTemplate::notion, "Notion Database", "https://api.notion.com/v1/pages", WebhookAuthType::bearerToken,
       std::nullopt},
      // The service retired its v2 REST path (410 Gone); v1 of its unified API takes tasks now.
      {WebhookTemplate::todoist, "Todoist Tasks", "https://api.todoist.com/api/v1/tasks", WebhookAuthType::bearerToken,
       std::nullopt},
      {WebhookTemplate::make, "Make Scenario", "https://hook.eu1.make.com/", std::nullopt, WebhookType::automationTrigger},
      {WebhookTemplate::zapier, "Zapier Webhook", "https://hooks.zapier.com/hooks/catch/", std::nullopt,
       WebhookType::automationTrigger},
  }};
  return table;
}

// Derived from the table above, so a renamed template is recognised as a default name without a
// second list to maintain. The views are copied out of the table, whose text is static.
const std::array<std::string_view, 5>& WebhookEditorSheet::templateDefaultNames() {
  static const std::array<std::string_view, 5> names = [] {
    std::array<std::string_view, 5> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = templateDefaults()[i].name;
    return out;
  }();
  return names;
}

// A missing token becomes empty text, because a text field needs a string. savedWebhook turns
// empty text back into no token, so opening and saving a webhook without a token leaves it without
// one. Fields that the form does not carry, such as the id and authHeader, must come from the
// original record again on saving.
WebhookEditorSheet::Form WebhookEditorSheet::Form::of(const Webhook& w) {
  Form f;
  f.name = w.name;
  f.type = w.type;
  f.template_ = w.template_;
  f.urlString = w.url;
  f.authType = w.authType;
  f.authToken = w.authToken.value_or("");
  f.includeInput = w.includeInput;
  f.includeOutput = w.includeOutput;
  f.includeModeName = w.includeModeName;
  f.includeContext = w.includeContext;
  f.includeTimestamp = w.includeTimestamp;
  return f;
}

bool WebhookEditorSheet::Form::isValid() const {
  // The URL check is the one the stored record is read with, so a saved webhook always loads.
  return !platform::text::trimWhitespace(name).empty() && urltext::isAbsoluteURL(urlString);
}

// Runs on each tap of a template tile. The URL is replaced even when the user typed it, while the
// name is replaced only when it is empty or exactly equal to a template's default.
void WebhookEditorSheet::Form::applyTemplate(WebhookTemplate t) {
  template_ = t;
  const auto& table = templateDefaults();
  auto row = std::find_if(table.begin(), table.end(), [t](const TemplateDefaults& d) { return d.template_ == t; });
  if (row == table.end()) return;  // custom: nothing else changes
  const auto& names = templateDefaultNames();
  // With "Slack Channel" in the field, choosing Notion gives "Notion Database"; with "slack
  // channel" or "Team alerts" the text stays. Comparing against the whole list, not just the
  // previous template's name, lets this work after a detour through custom.
  if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) name = std::string(row->name);
  urlString = std::string(row->url);
  // Only set, not reset: after Notion has chosen a bearer token, switching to Slack, which names
  // no authentication, leaves the bearer token selected. The type below behaves the same way.
  if (row->authType) authType = *row->authType;
  if (row->type) type = *row->type;
}

WebhookEditorSheet::TestStatus WebhookEditorSheet::testOutcome(bool success, const std::optional<std::string>& error) {
  return success ? TestStatus::success() : TestStatus::failed(error.value_or("Unknown error"));
}

namespace {

// Expects the bare host, without a port or the brackets of an IPv6 address. Lowercasing first
// makes the comparison independent of how the user typed the name.
bool isWebhookLoopbackHost(std::string_view host) {
  std::string h = platform::text::lowercased(host);
  return h == "localhost" || h.ends_with(".localhost") || h.starts_with("127.") || h == "::1";
}

}  // namespace

// Reads only the authentication kind and the URL, not the token text, so the warning appears as
// soon as a kind is chosen, before a token is typed.
bool WebhookEditorSheet::Form::sendsCredentialInClear() const {
  if (authType == WebhookAuthType::none) return false;
  // A half-typed URL gives no warning. The check also comes first because the scheme is cut out at
  // the first colon below, which an absolute URL has.
  if (!urltext::isAbsoluteURL(urlString)) return false;
  auto colon = urlString.find(':');
  if (!platform::text::equalsIgnoringCase(std::string_view(urlString).substr(0, colon), "http")) return false;
  auto host = urltext::host(urlString);
  return host && !isWebhookLoopbackHost(*host);
}

// Starts from the whole original and overwrites only what the form edits, so a field later added
// to Webhook survives an edit without a change here. A new field in Form, however, has to be added
// both here and in Form::of, or its edits are lost.
Webhook WebhookEditorSheet::savedWebhook(const Webhook& original, const Form& form, platform::Date now) {
  Webhook w = original;  // id, switch, history, creation time and the API key's header name
  w.name = std::string(platform::text::trimWhitespace(form.name));
  w.type = form.type;
  w.template_ = form.template_;
  w.url = form.urlString;
  w.authType = form.authType;
  // The token is stored untrimmed and whatever the authentication kind is, so choosing None does
  // not erase it. Only empty text is stored as no token.
  w.authToken = form.authToken.empty() ? std::nullopt : std::optional<std::string>(form.authToken);
  w.includeInput = form.includeInput;
  w.includeOutput = form.includeOutput;
  w.includeModeName = form.includeModeName;
  w.includeContext = form.includeContext;
  w.includeTimestamp = form.includeTimestamp;
  w.updatedAt = now;
  return w;
}

// Builds on savedWebhook so that the test sends the same URL, authentication and payload choices
// that Save would store, then overrides the rest. Enabling the copy lets a switched-off webhook be
// tested without changing its stored switch.
Webhook WebhookEditorSheet::testRecord(const Webhook& original, const Form& form, platform::Date now) {
  Webhook w = savedWebhook(original, form, now);
  w.name = form.name;
  w.isEnabled = true;
  w.lastTriggered = std::nullopt;
  w.lastStatus = std::nullopt;
  w.createdAt = now;
  return w;
}

namespace {

// One switch of the payload box.
struct PayloadToggle {
  std::string title;
  Binding<bool> isOn;
  std::string id;
  Node body(Context&) const {
    return HStack({Text(title).font(Font::subheadline()).foregroundStyle(Color::primary()), Spacer(),
                   Toggle(EmptyView(), isOn).tint(AppTheme::accent()).accessibilityLabel(title).accessibilityIdentifier(id)})
        .maxWidthInfinity();
  }
};

Node webhookSectionHeader(std::string title) {
  return Text(std::move(title)).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary());
}

Node webhookSection(std::string title, double spacing, std::vector<Node> content) {
  std::vector<Node> items{webhookSectionHeader(std::move(title))};
  for (auto& n : content) items.push_back(std::move(n));
  return VStack(std::move(items), spacing, "leading").maxWidthInfinity("leading");
}

Node webhookFieldStyle(Node field) {
  return field.font(Font::body()).maxWidthInfinity("leading").padding(12).background(Color::primary().opacity(0.08)).clipShape("roundedRectangle", 8);
}

// Shared by the type and authentication rows. The selected flag is set on the button besides the
// colours, so the choice can be read from the tree and not only seen.
Node webhookChip(std::string label, bool selected, double horizontalInset, std::function<void()> action, std::string id) {
  Node text = Text(std::move(label))
                  .font(Font::caption())
                  .foregroundStyle(selected ? AppTheme::accent() : Color::secondary())
                  .padding("horizontal", horizontalInset)
                  .padding("vertical", 8)
                  .background(selected ? AppTheme::accent().opacity(0.2) : Color::primary().opacity(0.08))
                  .clipShape("capsule");
  return Button(std::move(action), std::move(text)).buttonStyle("plain").set(prop::selected, selected).accessibilityIdentifier(std::move(id));
}

// Only the failed case reads the message. The return after the switch covers a value outside the
// enumerators, so a node comes back on every path.
Node webhookTestLabel(const WebhookEditorSheet::TestStatus& status) {
  using K = WebhookEditorSheet::TestStatus::Kind;
  switch (status.kind) {
    case K::idle: return Text("Test Webhook").foregroundStyle(AppTheme::accent());
    case K::testing:
      return HStack({ProgressView().scaleEffect(0.8), Text("Testing...")}, 8).foregroundStyle(Color::primary());
    case K::success:
      return HStack({Symbol("checkmark.circle.fill").foregroundStyle(Color::named("green")), Text("Success!")}, 8)
          .foregroundStyle(Color::named("green"));
    case K::failed:
      return HStack({Symbol("xmark.circle.fill").foregroundStyle(Color::named("red")), Text(status.message)}, 8)
          .foregroundStyle(Color::primary());
  }
  return Text("Test Webhook");
}

}  // namespace

Node WebhookEditorSheet::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The initial value counts only when the state is first created; later builds get the edited
  // form back. That is why typed text survives the rebuild that follows a change.
  auto form = ctx.state<Form>("form", Form::of(webhook));
  auto testStatus = ctx.state<TestStatus>("testStatus");
  auto confirmDelete = ctx.state<bool>("showingDeleteConfirmation", false);
  const Form& f = form.get();
  auto formBinding = form.binding();
  // Turns a pointer to a Form member into a two-way binding for one control. For example,
  // field(&Form::urlString) deduces std::string, reads that member from the form and writes an
  // edit back to it alone. The whole form stays one state, so validity and warnings always see all
  // fields together.
  auto field = [formBinding]<class T>(T Form::*member) {
    return formBinding.map<T>([member](const Form& x) { return x.*member; }, [member](Form& x, T v) { x.*member = std::move(v); });
  };
  // One result gates both Save and the test button, so the two agree within a build.
  const bool valid = f.isValid();

  std::vector<Node> tiles;
  for (auto t : platform::allCases<WebhookTemplate>()) {
    const bool current = f.template_ == t;
    Node tile = VStack({Symbol(std::string(icon(t))).font(Font::title3()), Text(std::string(displayName(t))).font(Font::caption())}, 6)
                    .foregroundStyle(current ? AppTheme::accent() : Color::secondary())
                    .maxWidthInfinity()
                    .frame(std::nullopt, 60)
                    .background(current ? AppTheme::accent().opacity(0.2) : Color::primary().opacity(0.05))
                    .clipShape("roundedRectangle", 8);
    // The action captures the state handle and the template by value. It runs after this build has
    // returned, so it must not hold the local reference f.
    tiles.push_back(Button(
                        [form, t] {
                          HapticManager::selection();
                          form.modify([t](Form& x) { x.applyTemplate(t); });
                        },
                        std::move(tile))
                        .buttonStyle("plain")
                        .set(prop::selected, current)
                        .accessibilityIdentifier("webhookEditor.template." + std::string(platform::rawValue(t))));
  }

  std::vector<Node> typeChips;
  for (auto t : platform::allCases<WebhookType>())
    typeChips.push_back(webhookChip(
        std::string(displayName(t)), f.type == t, 12,
        [form, t] {
          HapticManager::selection();
          form.modify([t](Form& x) { x.type = t; });
        },
        "webhookEditor.type." + std::string(platform::rawValue(t))));

  // The lambda is called at once, because the chips must be a finished vector when the stack is
  // constructed. Capturing by reference is fine for it, while the tap actions inside outlive the
  // build and capture by value.
  std::vector<Node> authItems{HStack(
      [&] {
        std::vector<Node> chips;
        for (auto a : platform::allCases<WebhookAuthType>())
          chips.push_back(webhookChip(
              std::string(displayName(a)), f.authType == a, 10,
              [form, a] {
                HapticManager::selection();
                form.modify([a](Form& x) { x.authType = a; });
              },
              "webhookEditor.auth." + std::string(platform::rawValue(a))));
        return chips;
      }(),
      8)};
  // With None chosen the field is left out, but the text stays in the form. Choosing a kind again
  // shows the same token.
  if (f.authType != WebhookAuthType::none)
    authItems.push_back(webhookFieldStyle(
        SecureField(f.authType == WebhookAuthType::bearerToken ? "Bearer Token" : "API Key / Token", field(&Form::authToken))
            .accessibilityIdentifier("webhookEditor.token")));

  std::vector<Node> urlItems{webhookFieldStyle(TextField(std::string(kURLPlaceholder), field(&Form::urlString))
                                                   .keyboardType("URL")
                                                   .textInputAutocapitalization("never")
                                                   .autocorrectionDisabled()
                                                   .accessibilityIdentifier("webhookEditor.url"))};
  if (f.sendsCredentialInClear())
    urlItems.push_back(Text(std::string(kClearTextWarning))
                           .font(Font::caption())
                           .foregroundStyle(Color::named("orange"))
                           .accessibilityIdentifier("webhookEditor.clearTextWarning"));

  std::vector<Node> sections{
      webhookSection("TEMPLATE", 12, {LazyVGrid({GridItem::adaptive(80)}, std::move(tiles), 10)}),
      webhookSection("NAME", 8, {webhookFieldStyle(TextField("My Webhook", field(&Form::name)).accessibilityIdentifier("webhookEditor.name"))}),
      // Wraps rather than cutting the last type off at a phone's width.
      webhookSection("WEBHOOK TYPE", 12, {FlowLayout(8, std::move(typeChips))}),
      webhookSection("URL", 8, std::move(urlItems)),
      webhookSection("AUTHENTICATION", 12, std::move(authItems)),
  };
  // A context source gets no payload box. Its include flags are only hidden: they keep their
  // values and are still saved.
  if (f.type != WebhookType::contextSource) {
    Node box = VStack({ui::view(PayloadToggle{"Input Text", field(&Form::includeInput), "webhookEditor.include.input"}),
                       ui::view(PayloadToggle{"Output Result", field(&Form::includeOutput), "webhookEditor.include.output"}),
                       ui::view(PayloadToggle{"Power Mode Name", field(&Form::includeModeName), "webhookEditor.include.modeName"}),
                       ui::view(PayloadToggle{"Active Context", field(&Form::includeContext), "webhookEditor.include.context"}),
                       ui::view(PayloadToggle{"Timestamp", field(&Form::includeTimestamp), "webhookEditor.include.timestamp"})},
                      8)
                   .maxWidthInfinity()
                   .padding(12)
                   .background(Color::primary().opacity(0.05))
                   .clipShape("roundedRectangle", 12);
    sections.push_back(webhookSection("PAYLOAD (WHAT TO INCLUDE)", 12, {std::move(box)}).accessibilityIdentifier("webhookEditor.payload"));
  }

  // The test: the values as they are now, a fresh executor, and the outcome for a few seconds.
  // The task holds its executor and only a weak hold on the sheet's state, so a test that
  // outlives the sheet changes nothing.
  SharedSettings* store = &settings;
  // The coroutine uses this pointer and the store pointer without owning them, so the clock and
  // the settings must outlive a running test, even one whose sheet is closed.
  platform::Clock* clock = &ctx.clock();
  auto executor = ctx.runtime().executor();
  auto statusBinding = testStatus.binding();
  const Webhook original = webhook;
  // Reads the form when tapped, not when built, so the test sends unsaved edits. Everything it
  // needs is captured by value because the handler runs after body has returned.
  auto runTest = [form, testStatus, statusBinding, store, clock, executor, original] {
    const Form current = form.get();
    // The button is disabled for an invalid form, but a handler can still be invoked directly, so
    // the URL is checked again. This path starts no timer, and the message stays until another
    // test replaces it.
    if (!urltext::isAbsoluteURL(current.urlString)) {
      testStatus.set(TestStatus::failed("Invalid URL"));
      return;
    }
    // Set before the coroutine starts, so the next build disables the button and a second tap does
    // not start an overlapping request.
    testStatus.set(TestStatus::testing());
    HapticManager::lightTap();
    auto record = testRecord(original, current, clock->now());
    auto runner = WebhookExecutor::make(*store, *clock);
    // The lambda is passed uncalled on purpose. Its captures live in the lambda object, not in the
    // coroutine's frame, and co_spawn keeps that object alive until the coroutine ends.
    asio::co_spawn(
        executor,
        [runner, record, statusBinding, clock]() -> asio::awaitable<void> {
          auto result = co_await runner->testWebhook(record);
          statusBinding.set(testOutcome(result.success, result.error));
          if (result.success)
            HapticManager::success();
          else
            HapticManager::error();
          // Catching the cancelled wait lets control reach the reset below; otherwise the
          // exception would leave the coroutine with the outcome still on the button.
          try {
            co_await clock->sleepFor(platform::seconds(kResultSeconds));
          } catch (const boost::system::system_error&) {
            // a cancelled wait ends at once
          }
          statusBinding.set(TestStatus::idle());
        },
        asio::detached);
  };
  // A running test blocks only another test. Save and Cancel stay usable, which is why the
  // coroutine must cope with a closed sheet.
  const bool testing = testStatus->kind == TestStatus::Kind::testing;
  sections.push_back(Button(runTest, webhookTestLabel(testStatus.get())
                                         .font(Font::callout().weighted("medium"))
                                         .maxWidthInfinity()
                                         .padding("vertical", 14)
                                         .background(Color::primary().opacity(0.05))
                                         .clipShape("roundedRectangle", 12))
                         .buttonStyle("plain")
                         .disabled(testing || !valid)
                         .accessibilityIdentifier("webhookEditor.test"));
  // A new draft has nothing to delete yet, so the button and its confirmation are reachable only
  // for an existing webhook.
  if (!isNew)
    sections.push_back(Button(
                           [confirmDelete] {
                             HapticManager::warning();
                             confirmDelete.set(true);
                           },
                           Text("Delete Webhook")
                               .font(Font::body().weighted("medium"))
                               .foregroundStyle(Color::named("red"))
                               .maxWidthInfinity()
                               .padding("vertical", 14)
                               .background(Color::named("red").opacity(0.1))
                               .clipShape("roundedRectangle", 12))
                           .buttonStyle("plain")
                           .accessibilityIdentifier("webhookEditor.delete"));

  auto dismiss = ctx.environment().dismiss;
  // The callback is copied into the lambda by name, so the handler does not depend on this sheet
  // value, which may be gone when Save is tapped.
  auto save = [form, original, clock, onSave = onSave, dismiss] {
    const Form current = form.get();
    if (!current.isValid()) return;  // Save is disabled then; nothing happens
    HapticManager::success();
    // The host gets the record before the sheet closes. An unset callback is allowed; the sheet
    // then just closes.
    if (onSave) onSave(savedWebhook(original, current, clock->now()));
    dismiss();
  };
  auto onDeleteAction = onDelete;
  Node page = ScrollView(VStack(std::move(sections), 24, "leading").padding(16))
                  .background(AppTheme::darkBase())
                  .set(prop::ignoresSafeArea, true)
                  .navigationTitle(isNew ? "Add Webhook" : "Edit Webhook")
                  .set(prop::navigationBarTitleDisplayMode, std::string("inline"));
  page.toolbar("cancellationAction", Button("Cancel", [dismiss] { dismiss(); }).accessibilityIdentifier("webhookEditor.cancel"));
  page.toolbar("confirmationAction", Button([save] { save(); }, Text("Save").fontWeight("semibold"))
                                         .disabled(!valid)
                                         .accessibilityIdentifier("webhookEditor.save"));
  // The red button only sets the state bound here; the callback runs from the dialog's Delete.
  // Unlike Save, that action does not dismiss the sheet itself, so closing it is up to the host's
  // callback.
  page.confirmationDialog("Delete Webhook", confirmDelete.binding(),
                          {Button(
                               "Delete", [onDeleteAction] {
                                 if (onDeleteAction) onDeleteAction();
                               },
                               "destructive"),
                           Button("Cancel", [] {}, "cancel")},
                          "This will permanently delete the webhook configuration.");
  return NavigationStack(std::move(page));
}

}  // namespace orvale
