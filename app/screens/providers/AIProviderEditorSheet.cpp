/*
 * Draws the form for adding or editing one AI provider, and can check its key or server before the
 * configuration is stored. One ProviderEditorState holds the form; EditorParts draws sections from
 * it and their controls write back to it. Buttons start no request themselves: they set a busy
 * flag and raise an attempt number, which changes a list task's id, and that task sends the
 * request and records the outcome. Save stores at once or sets saveAfterCheck and takes the same
 * path, the task then calling saveAndClose. Local providers use the connection test, cloud ones
 * the model refresh.
 */
#include "app/screens/providers/AIProviderEditorSheet.h"

#include "app/dictation/ProviderChoices.h"

#include "app/screens/root/SheetFrame.h"
#include "app/screens/providers/ProviderRowStyle.h"
#include "app/screens/providers/ProviderSetupGuideSection.h"
#include "core/models/TranscriptionError.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/ProviderIcon.h"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace orvale {

using namespace ui;
namespace asio = boost::asio;

namespace {

using EditorState = State<ProviderEditorState>;

// A binding onto one field of the sheet's state.
template <class T>
Binding<T> editorField(const EditorState& state, T ProviderEditorState::*member) {
  // Both lambdas hold a copy of the state handle and look the field up when called, so the binding
  // shows later edits and may outlive the body that made it. The setter goes through modify and
  // leaves the other fields as they are.
  return Binding<T>([state, member] { return (*state).*member; },
                    [state, member](T value) { state.modify([&](ProviderEditorState& s) { s.*member = std::move(value); }); });
}

// True once the task's view has gone (its task was cancelled): nothing more is written.
asio::awaitable<bool> editorTaskCancelled() {
  // An awaited Asio coroutine shares the cancellation state of the one awaiting it, so asking here
  // answers for the whole task. Any type of cancellation counts.
  auto cs = co_await asio::this_coro::cancellation_state;
  co_return cs.cancelled() != asio::cancellation_type::none;
}

// One colour serves twice, in full for the text and at 15 percent for the capsule behind it.
Node editorBadge(std::string text, Color color) {
  return Text(std::move(text))
      .font(Font::caption2())
      .foregroundStyle(color)
      .padding("horizontal", 6)
      .padding("vertical", 2)
      .background(color.opacity(0.15))
      .clipShape("capsule");
}

Node editorFieldLabel(std::string text) {
  return Text(std::move(text)).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::secondary());
}

}  // namespace

// ---- the sheet ----

namespace {

// Lives for one body and holds the context by reference. Handlers must therefore not capture
// `this`: they run after the body has returned, so each section copies the state handle into `st`
// and captures that.
struct EditorParts {
  Context& ctx;
  EditorState state;
  AIProvider provider;

  // For drawing only. Handlers read through their own copy of the handle when they run, because
  // the values seen here may be out of date by then.
  const ProviderEditorState& s() const { return state.get(); }

  Node headerRow() const {
    Node icon = ui::view(ProviderIcon::make(provider, ProviderIcon::IconSize::extraLarge, ProviderIcon::IconStyle::filled, false));
    Node row = HStack({std::move(icon),
                       VStack({Text(std::string(displayName(provider))).font(Font::title3().weighted("semibold")),
                               Text(std::string(description(provider))).font(Font::caption()).foregroundStyle(Color::secondary())},
                              4, "leading")},
                      16);
    // The header clears its row background and so sits directly on the screen, unlike the rows
    // that go through withProviderRowBackground.
    row.listRowBackground(ColorView(Color::clear())).listRowInsets(16, 16, 16, 16);
    return Section({std::move(row)});
  }

  // ---- self-hosted server ----

  Node serverTypeSection() const {
    const bool dark = ctx.colorScheme() == ColorScheme::dark;
    std::vector<Node> options;
    // One option for each value of the enum, in the enum's order, so a new server type appears
    // here without a change to this loop.
    for (auto type : platform::allCases<LocalProviderType>()) {
      const bool selected = s().localProviderType == type;
      Node tile = Symbol(std::string(icon(type)))
                      .font(Font::body().weighted("medium"))
                      .foregroundStyle(selected ? Color::white(1) : Color::secondary())
                      .frame(32, 32);
      if (selected)
        tile.background(RoundedRectangle(8).fill(AppTheme::accentGradient()));
      else
        tile.background(RoundedRectangle(8).fill(Color::secondary().opacity(0.15)));
      std::vector<Node> parts{std::move(tile),
                              VStack({Text(std::string(displayName(type)))
                                          .font(Font::subheadline().weighted("medium"))
                                          .foregroundStyle(dark ? Color::white(1) : Color::primary()),
                                      Text(std::string(description(type)))
                                          .font(Font::caption2())
                                          .foregroundStyle(Color::secondary())
                                          .lineLimit(1)},
                                     1, "leading"),
                              Spacer()};
      if (selected) parts.push_back(Symbol("checkmark.circle.fill").font(Font::body()).foregroundStyle(AppTheme::accent()));
      Node label = HStack(std::move(parts), 12).padding("vertical", 8).padding("horizontal", 10);
      Color fill = selected ? (dark ? Color::white(1, 0.06) : AppTheme::accent().opacity(0.08))
                            : (dark ? Color::white(1, 0.03) : Color::rgb(0, 0, 0, 0.02));
      label.background(RoundedRectangle(10).fill(fill))
          .overlay(RoundedRectangle(10).stroke(selected ? AppTheme::accent().opacity(0.4) : Color::clear(), 1.5));
      auto st = state;
      Node option = Button(
                        [st, type] {
                          // Goes through ProviderEditorRules and not through a plain field
                          // binding, so whatever else a change of type must alter is decided there
                          // and not in the view.
                          st.modify([&](ProviderEditorState& e) { ProviderEditorRules::selectServerType(e, type); });
                          HapticManager::selection();
                        },
                        std::move(label))
                        .buttonStyle("plain")
                        .accessibilityIdentifier("providerEditor.serverType." + std::string(platform::rawValue(type)));
      if (selected) option.set(prop::selected, true);
      options.push_back(std::move(option));
    }
    Node row = VStack(std::move(options), 10, "leading");
    return Section({withProviderRowBackground(ctx, std::move(row))}, "Provider Type");
  }

  Node serverURLSection() const {
    std::vector<Node> rows;
    // The placeholder follows the chosen server type but is no value: while the field is empty,
    // Test Connection stays disabled.
    Node field = TextField(std::string(placeholderEndpoint(s().localProviderType)), editorField(state, &ProviderEditorState::localServerURL))
                     .keyboardType("URL")
                     .textInputAutocapitalization("never")
                     .autocorrectionDisabled()
                     .font(Font::body())
                     .set(prop::textContentType, std::string("URL"))
                     .accessibilityIdentifier("providerEditor.serverURL");
    rows.push_back(withProviderRowBackground(
        ctx, VStack({std::move(field), Text("IP address or hostname with port (e.g., http://192.168.1.100:11434)")
                                           .font(Font::caption())
                                           .foregroundStyle(Color::tertiary())},
                    8, "leading")));
    Node toggleLabel = VStack({Text("Use API Token").font(Font::callout()),
                               Text("For secured servers requiring authentication").font(Font::caption()).foregroundStyle(Color::secondary())},
                              2, "leading");
    rows.push_back(withProviderRowBackground(
        ctx, Toggle(std::move(toggleLabel), editorField(state, &ProviderEditorState::useAuthToken))
                 .tint(AppTheme::accent())
                 .accessibilityIdentifier("providerEditor.useToken")));
    // Turning the toggle off removes this row but does not clear the token, so turning it on again
    // brings back what was typed. The connection request carries both the toggle and the token.
    if (s().useAuthToken) {
      std::vector<Node> tokenRow{SecureField("Bearer token", editorField(state, &ProviderEditorState::localAuthToken))
                                     .autocorrectionDisabled()
                                     .font(Font::body())
                                     .set(prop::textContentType, std::string("password"))
                                     .accessibilityIdentifier("providerEditor.token")};
      // Judged by the address as it now stands, so the warning comes and goes while the user edits
      // the URL. It is advice and blocks nothing here; the red line below is a separate test, and
      // both can show at once.
      if (ProviderModelDiscovery::sendsInTheClear(s().localServerURL))
        tokenRow.push_back(Text(std::string(ProviderModelDiscovery::kCleartextTokenWarning))
                               .font(Font::caption())
                               .foregroundStyle(Color::named("orange"))
                               .accessibilityIdentifier("providerEditor.cleartextWarning"));
      if (auto problem = ProviderEditorRules::secretProblem(s(), provider))
        tokenRow.push_back(Text(*problem).font(Font::caption()).foregroundStyle(Color::named("red")));
      rows.push_back(withProviderRowBackground(ctx, VStack(std::move(tokenRow), 8, "leading")));
    }
    return Section(std::move(rows), "Server URL");
  }

  Node connectionSection() const {
    std::vector<Node> rows;
    std::vector<Node> label;
    label.push_back(s().isTestingConnection ? ProgressView().scaleEffect(0.8) : Symbol("network"));
    label.push_back(Text("Test Connection"));
    label.push_back(Spacer());
    // Pressing the button resets the result, so during a test there is a spinner and no mark from
    // the test before.
    if (const auto& result = s().connectionTestResult) {
      if (!result->success) {
        label.push_back(Symbol("xmark.circle.fill").foregroundStyle(Color::named("red")));
      } else {
        std::vector<Node> mark{Symbol("checkmark.circle.fill").foregroundStyle(Color::named("green"))};
        if (result->latencyMs)
          mark.push_back(Text(std::to_string(*result->latencyMs) + " ms").font(Font::caption()).foregroundStyle(Color::secondary()));
        label.push_back(HStack(std::move(mark), 4));
      }
    }
    auto st = state;
    Node button = Button([st] {
                    // The press only records a request. Raising the attempt from 0 to 1 turns the
                    // task id "test-0" into "test-1", and the task for the new id does the work.
                    // The flag and the number must change in the same modify: a task that started
                    // and found the flag unset would return without testing.
                    st.modify([](ProviderEditorState& e) {
                      e.isTestingConnection = true;
                      e.connectionTestResult.reset();
                      ++e.testAttempt;
                    });
                  },
                         HStack(std::move(label)))
                      .disabled(s().isTestingConnection || s().localServerURL.empty())
                      .accessibilityIdentifier("providerEditor.testConnection");
    rows.push_back(withProviderRowBackground(ctx, std::move(button)));
    // A failure adds a row only if it has a message. A success adds one only if the server listed
    // models; with an empty list the green mark on the button is the whole answer.
    if (const auto& result = s().connectionTestResult) {
      if (!result->success && result->errorMessage)
        rows.push_back(withProviderRowBackground(
            ctx, HStack({Symbol("exclamationmark.triangle.fill").foregroundStyle(Color::named("orange")),
                         Text(*result->errorMessage).font(Font::caption()).foregroundStyle(Color::secondary())
                             .accessibilityIdentifier("providerEditor.connectionError")},
                        8)));
      if (result->success && !result->availableModels.empty())
        rows.push_back(withProviderRowBackground(
            ctx, VStack({Text(ProviderEditorRules::modelCountText(result->availableModels))
                             .font(Font::caption().weighted("medium"))
                             .foregroundStyle(Color::named("green"))
                             .accessibilityIdentifier("providerEditor.modelCount"),
                         Text(ProviderEditorRules::modelPreviewText(result->availableModels))
                             .font(Font::caption2())
                             .foregroundStyle(Color::secondary())
                             .lineLimit(2)
                             .accessibilityIdentifier("providerEditor.modelPreview")},
                        4, "leading")));
    }
    return Section(std::move(rows), "Connection",
                   "Test your connection to fetch available models. Models will be auto-populated after a successful connection.");
  }

  Node advancedSection() const {
    Node streaming = Toggle(VStack({Text("Enable Streaming").font(Font::callout()),
                                    Text("Stream responses in real-time").font(Font::caption()).foregroundStyle(Color::secondary())},
                                   2, "leading"),
                            editorField(state, &ProviderEditorState::streamingEnabled))
                         .padding("top", 8)
                         .accessibilityIdentifier("providerEditor.streaming");
    std::vector<PickerOption> segments;
    // The tag is the number of seconds as text, the form in which the binding below reads and
    // writes it; the label is for display only.
    for (auto seconds : LocalProviderConfig::timeoutOptions())
      segments.push_back({std::to_string(seconds), ProviderEditorRules::timeoutLabel(seconds), ""});
    auto st = state;
    Binding<std::string> timeout(
        [st] {
          // A stored time-out that is no option selects no segment.
          const auto& options = LocalProviderConfig::timeoutOptions();
          auto v = st->timeoutSeconds;
          return std::find(options.begin(), options.end(), v) != options.end() ? std::to_string(v) : std::string();
        },
        [st](std::string tag) {
          // std::stoll throws on text that is no number, such as the empty tag that stands for no
          // segment. The exception is swallowed and the stored time-out stays as it was.
          try {
            auto v = std::stoll(tag);
            st.modify([&](ProviderEditorState& e) { e.timeoutSeconds = v; });
          } catch (...) {
          }
        });
    Node timeouts = VStack({editorFieldLabel("Request Timeout"),
                            Picker("Timeout", timeout, std::move(segments), "segmented").accessibilityIdentifier("providerEditor.timeout")},
                           8, "leading")
                        .padding("top", 8);
    // Whether the group is open is part of the editor state, so it stays open when a toggle or
    // picker inside it causes a redraw.
    Node group = DisclosureGroup("Advanced Options", editorField(state, &ProviderEditorState::showAdvancedOptions),
                                 {std::move(streaming), std::move(timeouts)})
                     .accessibilityIdentifier("providerEditor.advanced");
    return Section({withProviderRowBackground(ctx, std::move(group))});
  }

  // ---- cloud provider ----

  Node configurationSection() const {
    std::vector<Node> rows;
    // Drives the tick beside the key, the tone and the wording of the button. It does not disable
    // the button, so a key can be checked again after it has passed.
    const bool validated = s().hasRefreshedModels();
    std::vector<Node> keyLine{SecureField("Enter your API key", editorField(state, &ProviderEditorState::apiKey))
                                  .autocorrectionDisabled()
                                  .set(prop::textContentType, std::string("password"))
                                  .accessibilityIdentifier("providerEditor.apiKey")};
    if (validated) keyLine.push_back(Symbol("checkmark.circle.fill").foregroundStyle(Color::named("green")));
    std::vector<Node> keyRow{editorFieldLabel("API Key"), HStack(std::move(keyLine))};
    if (auto problem = ProviderEditorRules::secretProblem(s(), provider))
      keyRow.push_back(Text(*problem).font(Font::caption()).foregroundStyle(Color::named("red")).accessibilityIdentifier("providerEditor.keyProblem"));
    rows.push_back(withProviderRowBackground(ctx, VStack(std::move(keyRow), 8, "leading")));

    std::vector<Node> howTo{Text("How to get your API key:").font(Font::subheadline().weighted("semibold")).foregroundStyle(Color::primary()),
                            Text(setupInstructions(provider)).font(Font::caption()).foregroundStyle(Color::secondary())};
    // The button appears only for a provider that has such a page. The opener and the address are
    // copied out because the handler runs after this body, when the context may be gone.
    if (auto page = apiKeyHelpURL(provider)) {
      auto open = ctx.environment().openURL;
      std::string url = *page;
      howTo.push_back(Button([open, url] { open(url); },
                             HStack({Symbol("arrow.up.right.square"), Text("Open " + std::string(shortName(provider)) + " Dashboard")}, 6)
                                 .font(Font::subheadline().weighted("medium"))
                                 .foregroundStyle(AppTheme::accent()))
                          .accessibilityIdentifier("providerEditor.dashboard"));
    }
    rows.push_back(withProviderRowBackground(ctx, VStack(std::move(howTo), 12, "leading").padding("vertical", 4)));

    const Color tone = validated ? Color::named("green") : Color::primary();
    std::vector<Node> validateLabel;
    if (s().isRefreshingModels)
      validateLabel.push_back(ProgressView().scaleEffect(0.8));
    else
      validateLabel.push_back(Symbol(validated ? "checkmark.shield.fill" : "checkmark.shield").foregroundStyle(tone));
    validateLabel.push_back(Text(validated ? "API Key Validated" : "Validate API Key").foregroundStyle(tone));
    validateLabel.push_back(Spacer());
    auto st = state;
    const bool keyMissing = s().apiKey.empty();
    rows.push_back(withProviderRowBackground(
        ctx, Button(
                 [st, p = provider] {
                   // A key that cannot be sent is reported before anything goes out.
                   if (auto problem = ProviderEditorRules::secretProblem(st.get(), p)) {
                     // Neither the busy flag nor the attempt changes on this path, so no task
                     // starts. The message uses the same row as a failed request.
                     st.modify([&](ProviderEditorState& e) { e.refreshError = *problem; });
                     HapticManager::error();
                     return;
                   }
                   // The new attempt number gives the list task a new id, which starts
                   // editorRefreshTask; clearing the old error removes its row meanwhile.
                   // saveAfterCheck is not set, so a check begun here updates the form and leaves
                   // the sheet open.
                   st.modify([](ProviderEditorState& e) {
                     e.isRefreshingModels = true;
                     e.refreshError.reset();
                     ++e.refreshAttempt;
                   });
                 },
                 HStack(std::move(validateLabel)))
                 .disabled(s().isRefreshingModels || keyMissing)
                 .accessibilityIdentifier("providerEditor.validate")));
    if (s().refreshError)
      rows.push_back(withProviderRowBackground(
          ctx, HStack({Symbol("exclamationmark.triangle.fill").foregroundStyle(Color::named("orange")),
                       Text(*s().refreshError).font(Font::caption()).foregroundStyle(Color::secondary()).accessibilityIdentifier("providerEditor.refreshError")})));

    // Bound like the other fields but not passed to fetchModels, which gets the provider, the key
    // and the Azure region.
    if (provider == AIProvider::google) {
      Node field = TextField("your-gcp-project-id", editorField(state, &ProviderEditorState::googleProjectId))
                       .textInputAutocapitalization("never")
                       .autocorrectionDisabled()
                       .accessibilityIdentifier("providerEditor.projectId");
      rows.push_back(withProviderRowBackground(
          ctx, VStack({HStack({editorFieldLabel("Project ID"), editorBadge("Required for Transcription", Color::named("orange"))}),
                       std::move(field),
                       Text("Find this in Google Cloud Console → Project Settings").font(Font::caption()).foregroundStyle(Color::tertiary())},
                      8, "leading")));
    }
    if (provider == AIProvider::azure) {
      std::vector<PickerOption> regions;
      for (auto r : platform::allCases<AzureRegion>()) regions.push_back({std::string(platform::rawValue(r)), std::string(displayName(r)), ""});
      // The picker works with raw values. A tag that matches no region is ignored and the earlier
      // choice stays. The refresh task reads the region when it starts, so a change made during a
      // check counts from the next one.
      Binding<std::string> region([st] { return std::string(platform::rawValue(st->azureRegion)); },
                                  [st](std::string tag) {
                                    if (auto r = platform::fromRawValue<AzureRegion>(tag))
                                      st.modify([&](ProviderEditorState& e) { e.azureRegion = *r; });
                                  });
      rows.push_back(withProviderRowBackground(
          ctx, VStack({HStack({editorFieldLabel("Region"), editorBadge("Required", Color::named("blue"))}),
                       Picker("Azure Region", region, std::move(regions), "menu").accessibilityIdentifier("providerEditor.region"),
                       Text("Select the region where your Azure Translator resource is deployed").font(Font::caption()).foregroundStyle(Color::tertiary())},
                      8, "leading")));
    }
    return Section(std::move(rows), "Configuration");
  }

  // ---- capabilities ----

  Node capabilitiesSection() const {
    std::vector<Node> rows;
    const auto supported = supportedCategories(provider);
    // Walks the whole enum and skips what the provider does not support, so the rows keep the
    // enum's order whatever order the supported set has.
    for (auto category : platform::allCases<ProviderUsageCategory>()) {
      if (!supported.contains(category)) continue;
      const bool on = s().usageCategories.contains(category);
      const Color tint = capabilityColor(category);
      Node label = HStack({Symbol(capabilitySymbol(category)).font(Font::body()).foregroundStyle(tint).frame(24, std::nullopt),
                           VStack({Text(std::string(displayName(category))).font(Font::callout().weighted("medium")).foregroundStyle(Color::primary()),
                                   Text(std::string(description(category))).font(Font::caption()).foregroundStyle(Color::secondary())},
                                  2, "leading"),
                           Spacer(),
                           Symbol(on ? "checkmark.circle.fill" : "circle")
                               .font(Font::title3())
                               .foregroundStyle(on ? tint : Color::secondary().opacity(0.3))});
      auto st = state;
      std::vector<Node> row{Button(
                                [st, category] {
                                  HapticManager::selection();
                                  st.modify([&](ProviderEditorState& e) {
                                    // erase returns how many entries it removed: 1 means the
                                    // category was on and is now off, 0 means it was off and is
                                    // inserted. One expression thus serves as the toggle, and the
                                    // model chosen for the category is left alone.
                                    if (!e.usageCategories.erase(category)) e.usageCategories.insert(category);
                                  });
                                },
                                std::move(label))
                                .buttonStyle("plain")
                                .accessibilityIdentifier("providerEditor.capability." + std::string(platform::rawValue(category)))};
      if (on) {
        const bool speech = category == ProviderUsageCategory::transcription;
        // Only speech rows can carry streaming marks, and only for a provider of the streaming
        // family; other rows get neither the bolt nor the line below the picker.
        const bool streams = speech && ProviderEditorRules::isStreamingFamily(provider);
        std::vector<PickerOption> options;
        for (const auto& name : ProviderEditorRules::modelOptions(provider, s(), category)) {
          // The value stays the bare model name and only the label gains the bolt, so the mark
          // never ends up in the stored choice.
          PickerOption option{name, name, ""};
          if (streams && modelSupportsStreaming(provider, name)) option.label = name + " ⚡";
          options.push_back(std::move(option));
        }
        // Picks the field this row's picker writes to. Everything that is neither transcription
        // nor translation falls through to powerModeModel, so a category added later would share
        // that field unless it gets its own case here.
        std::string ProviderEditorState::*member = speech ? &ProviderEditorState::transcriptionModel
                                                 : category == ProviderUsageCategory::translation ? &ProviderEditorState::translationModel
                                                                                                  : &ProviderEditorState::powerModeModel;
        row.push_back(Picker("Model", editorField(state, member), std::move(options), "menu")
                          .padding("leading", 32)
                          .accessibilityIdentifier("providerEditor.model." + std::string(platform::rawValue(category))));
        if (ProviderEditorRules::offersCatalogueNames(provider, s(), category))
          row.push_back(Text("Names from the catalogue " + std::string(ProviderChoices::kCatalogueMark) +
                             ": Validate API Key to list the models your account has.")
                            .font(Font::caption())
                            .foregroundStyle(Color::secondary())
                            .padding("leading", 32)
                            .accessibilityIdentifier("providerEditor.catalogueNote." + std::string(platform::rawValue(category))));
        if (streams) {
          // Judged by the model now chosen, not by the list, so the line changes as soon as the
          // picker does.
          const bool live = modelSupportsStreaming(provider, s().transcriptionModel);
          const Color tone = live ? Color::named("green") : Color::secondary();
          row.push_back(HStack({Symbol(live ? "bolt.fill" : "bolt.slash").font(Font::caption()).foregroundStyle(tone),
                                Text(live ? "Streaming supported" : "Batch only (no streaming)").font(Font::caption()).foregroundStyle(tone)},
                               6)
                            .padding("leading", 32)
                            .accessibilityIdentifier("providerEditor.streamingLine"));
        }
      }
      rows.push_back(withProviderRowBackground(ctx, VStack(std::move(row), 8, "leading")));
    }
    return Section(std::move(rows), "Capabilities & Models", "Enable the capabilities you want to use and select the model for each.");
  }

  Node removalSection() const {
    auto st = state;
    // Only raises the flag that the alert in the body is bound to; nothing is removed until that
    // alert is confirmed.
    Node button = Button([st] { st.modify([](ProviderEditorState& e) { e.showDeleteConfirmation = true; }); },
                         HStack({Spacer(), Text("Remove Provider"), Spacer()}))
                      .role("destructive")
                      .accessibilityIdentifier("providerEditor.remove");
    return Section({withProviderRowBackground(ctx, std::move(button))});
  }
};

// The model refresh (key check and listing) of attempt `attempt`; `save` stores the sheet's
// configuration and closes it, for a Save that waited for this check.
TaskFn editorRefreshTask(EditorState state, std::shared_ptr<ProviderModelDiscovery> discovery, AIProvider provider,
                         std::function<void()> save) {
  return [state, discovery, provider, save]() -> asio::awaitable<void> {
    // The task also runs when the form first appears, under the id "refresh-0", when nobody has
    // asked for a check. The flag covers the other case: if the same id runs again after its check
    // has ended, the request is not repeated.
    if (state->refreshAttempt == 0 || !state->isRefreshingModels) co_return;
    // Taken before the request because the user can go on typing during it. The outcome is filed
    // under this copy; reading the field afterwards could mark a key as checked that was never
    // sent.
    const std::string key = ProviderModelDiscovery::trimmedSecret(state->apiKey);
    const std::string region(platform::rawValue(state->azureRegion));
    std::optional<DiscoveredModels> models;
    std::string failure;
    bool rejected = false;
    // C++ allows no co_await inside a catch handler, so the failure is only noted in local
    // variables here. The state is written further down, once cancellation has been ruled out.
    try {
      models = co_await discovery->fetchModels(provider, key, region);
    } catch (const std::exception& e) {
      // A rejected key gets a fixed message, any other failure its own text. The difference also
      // decides below whether a waiting Save may go ahead.
      rejected = ProviderModelDiscovery::isKeyRejection(e);
      failure = rejected ? std::string(ProviderModelDiscovery::kInvalidKeyMessage) : e.what();
    }
    // Asked after success and failure alike, since a cancelled request may itself end in the
    // handler above. It comes before the first write and the haptic, so a sheet that has been
    // closed gives no late reaction.
    if (co_await editorTaskCancelled()) co_return;
    bool saveNow = false;
    if (models) {
      state.modify([&](ProviderEditorState& e) {
        // An empty list is stored as no list. If the account has language models but no speech
        // models, only refreshedLLMModels gets a value.
        e.refreshedSTTModels = models->speech.empty() ? std::nullopt : std::optional(models->speech);
        e.refreshedLLMModels = models->language.empty() ? std::nullopt : std::optional(models->language);
        // A choice the account does not have (a catalogue default) becomes its first model.
        auto keepListed = [](std::string& choice, const std::vector<std::string>& listed) {
          // With "a" and "b" listed, a choice of "b" stays, while "c" or an empty choice becomes
          // "a". An empty list changes nothing, so the choice survives when the provider names no
          // models of that kind.
          if (!listed.empty() && std::find(listed.begin(), listed.end(), choice) == listed.end()) choice = listed.front();
        };
        keepListed(e.transcriptionModel, models->speech);
        // Translation and power mode both choose from the language models; only transcription uses
        // the speech list.
        keepListed(e.translationModel, models->language);
        keepListed(e.powerModeModel, models->language);
        e.isRefreshingModels = false;
        e.checkedKey = key;
        e.checkedKeyRejected = false;
        // Reads and clears the request in one step, so a later Validate does not save by surprise.
        // The answer is carried out of the modify because saveAndClose reads the state and needs
        // the models and the checked key already in place.
        saveNow = std::exchange(e.saveAfterCheck, false);
      });
      HapticManager::success();
    } else {
      // The order in the last assignment matters. exchange runs first, so the waiting Save is used
      // up even on a refusal; with the operands swapped, a refusal would skip it and the next
      // successful check would close the sheet. A waiting Save with a refused key yields false,
      // with an unreachable provider true.
      state.modify([&](ProviderEditorState& e) {
        e.refreshError = failure;
        e.isRefreshingModels = false;
        // A refusal is the provider's answer about this key; a failure to reach it says nothing.
        e.checkedKey = rejected ? std::optional(key) : std::nullopt;
        e.checkedKeyRejected = rejected;
        // Saved anyway when the provider could not be asked (offline): only a refusal keeps it out.
        saveNow = std::exchange(e.saveAfterCheck, false) && !rejected;
      });
      HapticManager::error();
    }
    // Comes last because saving also dismisses the sheet, and this task belongs to the sheet's
    // list.
    if (saveNow && save) save();
  };
}

// The connection test of attempt `attempt`, its latency on the runtime's monotonic clock;
// `save` stores the sheet's configuration and closes it, for a Save that waited for this test.
TaskFn editorConnectionTask(EditorState state, std::shared_ptr<ProviderModelDiscovery> discovery, platform::Clock& clock,
                            std::function<void()> save) {
  // The clock is held by reference and must outlive the task; the state handle, the discovery
  // object and the save function are copies.
  return [state, discovery, &clock, save]() -> asio::awaitable<void> {
    // The same two guards as in the refresh: attempt 0 means nobody has asked, and a cleared flag
    // means this attempt has already been answered.
    if (state->testAttempt == 0 || !state->isTestingConnection) co_return;
    LocalServerRequest request{state->localProviderType, state->localServerURL, state->useAuthToken, state->localAuthToken,
                               state->timeoutSeconds};
    // Made from the same state as the request and before the wait. If the user edits the address
    // during the test, the outcome still belongs to the server that was asked and not to the one
    // now in the field.
    const std::string checked = ProviderEditorRules::serverCheckKey(state.get());
    const auto start = clock.monotonicNow();
    std::optional<std::vector<std::string>> names;
    std::string failure;
    bool refused = false;
    try {
      names = co_await discovery->localServerModels(std::move(request));
    } catch (const std::exception& e) {
      failure = e.what();
      // A refusal is an answer from the server, any other failure means it could not be asked.
      // Both show the error text, but only a refusal stops a waiting Save.
      refused = ProviderModelDiscovery::isServerRefusal(e);
    }
    // Taken right after the request ends and before anything else is awaited or written, so the
    // figure covers the request alone.
    const auto elapsed = std::chrono::duration<double, std::milli>(clock.monotonicNow() - start).count();
    if (co_await editorTaskCancelled()) co_return;
    using Check = ProviderEditorState::ServerCheck;
    bool saveNow = false;
    if (names) {
      // Cut, not rounded: 12.9 ms is shown as 12, and anything under one millisecond counts as 0.
      const auto latency = static_cast<std::int64_t>(std::trunc(elapsed));
      state.modify([&](ProviderEditorState& e) {
        // An empty list is still a success; the server answered. It is cached as it is, replacing
        // the list of an earlier test.
        e.cachedModels = *names;
        e.connectionTestResult = LocalProviderConnectionResult::succeeded(latency, *names);
        e.isTestingConnection = false;
        e.checkedServer = checked;
        e.checkedServerOutcome = Check::succeeded;
        saveNow = std::exchange(e.saveAfterCheck, false);
      });
      HapticManager::success();
      // The helper works on a plain ModelChoices, so the three fields are copied in and back out.
      // This happens before the save at the end, so a waiting Save stores the models filled in
      // here. The cloud refresh differs: it replaces a choice that is not listed.
      state.modify([&](ProviderEditorState& e) {
        ModelChoices choices{e.transcriptionModel, e.translationModel, e.powerModeModel};
        ProviderModelDiscovery::fillEmptyChoices(choices, *names);
        e.transcriptionModel = choices.transcription;
        e.translationModel = choices.translation;
        e.powerModeModel = choices.powerMode;
      });
    } else {
      // As in the refresh, exchange stands before the refusal test so that the waiting Save is
      // used up either way. cachedModels is not touched, so a failed test does not lose the models
      // an earlier one found.
      state.modify([&](ProviderEditorState& e) {
        e.connectionTestResult = LocalProviderConnectionResult::failure(failure);
        e.isTestingConnection = false;
        e.checkedServer = checked;
        e.checkedServerOutcome = refused ? Check::refused : Check::unreachable;
        // Saved when the server could not be asked (the card then says it is not connected);
        // a refusal keeps it out, and the error row says why.
        saveNow = std::exchange(e.saveAfterCheck, false) && !refused;
      });
      HapticManager::error();
    }
    if (saveNow && save) save();
  };
}

}  // namespace

// Runs again on each redraw, so it only builds nodes and attaches handlers. The handlers and the
// two tasks can run after it has returned, which is why the configuration, the callbacks and
// dismiss are copied into them instead of being reached through `this` or the context.
Node AIProviderEditorSheet::body(Context& ctx) const {
  // Loaded once, when the form is first shown: the state's first value.
  auto state = ctx.state<ProviderEditorState>("editor", ProviderEditorRules::loadConfiguration(config));
  // The tasks share the operations, so a transfer still winding down never outlives them.
  std::shared_ptr<ProviderModelDiscovery> net =
      discovery ? discovery
                : ctx.state<std::shared_ptr<ProviderModelDiscovery>>("discovery", std::make_shared<ProviderModelDiscovery>()).get();

  const AIProvider provider = config.provider;
  EditorParts parts{ctx, state, provider};
  std::vector<Node> sections{parts.headerRow()};
  // Decides the whole layout: a local provider gets server type, address, connection test and
  // advanced options, a cloud provider a single configuration section. The setup guide follows for
  // both.
  const bool local = isLocalProvider(provider);
  if (local) {
    sections.push_back(parts.serverTypeSection());
    sections.push_back(parts.serverURLSection());
    sections.push_back(parts.connectionSection());
    sections.push_back(parts.advancedSection());
  } else {
    sections.push_back(parts.configurationSection());
  }
  sections.push_back(Section({ui::view(ProviderSetupGuideSection{provider})}));
  // A provider being edited shows its stored models at once; a new one once its key answered.
  if (state->hasRefreshedModels() || local || (isEditing && config.isConfigured()))
    sections.push_back(parts.capabilitiesSection());
  // The presence of a delete handler is passed as a plain bool, so the rule can take it into
  // account without knowing the handler.
  if (ProviderEditorRules::showsRemoval(config, isEditing, static_cast<bool>(onDelete))) sections.push_back(parts.removalSection());

  Node list = List(std::move(sections), "insetGrouped").scrollContentBackground("hidden");
  auto save = onSave;
  const AIProviderConfig original = config;
  auto dismiss = ctx.environment().dismiss;
  // The one place that stores, used by a direct Save and by both tasks. canSave is asked again
  // because the form may have changed while a check was running; if it fails, nothing is stored
  // and the sheet stays open. What is stored is the state at this moment laid over the original
  // configuration, including models the check has just chosen.
  auto saveAndClose = [state, save, original, dismiss] {
    if (!ProviderEditorRules::canSave(original, state.get())) return;
    if (save) save(ProviderEditorRules::savedConfiguration(original, state.get()));
    dismiss();
  };
  // The id changes only with the attempt number. Redraws caused by typing keep the same id and
  // leave a running check alone, while a new attempt starts a new task.
  list.task("refresh-" + std::to_string(state->refreshAttempt), editorRefreshTask(state, net, provider, saveAndClose));
  // Both tasks are attached whatever the provider. The one that does not apply keeps attempt 0 and
  // returns at once.
  list.task("test-" + std::to_string(state->testAttempt), editorConnectionTask(state, net, ctx.clock(), saveAndClose));

  Node content = ZStack({screenBackground(ctx), std::move(list)});
  inlineTitle(content, isEditing ? "Edit Provider" : "Add Provider");
  // Closes without storing. The tasks go with the view, so a check still running writes nothing
  // afterwards.
  content.toolbar("topBarLeading", Button([dismiss] { dismiss(); }, Text("Cancel")).accessibilityIdentifier("providerEditor.cancel"));
  // Disabled while either check runs. A second tap would raise the attempt number and replace the
  // very task that is to finish the waiting Save.
  Node saveButton = Button(
                        [state, original, saveAndClose, provider] {
                          // The disabled state was worked out when the button was drawn; the
                          // handler asks again with the state as it is at the tap.
                          if (!ProviderEditorRules::canSave(original, state.get())) return;
                          // Three ways on: store now and close, stop with the sheet open, or leave
                          // the switch and start a check. Only the last reaches the code below.
                          switch (ProviderEditorRules::saveStep(original, state.get())) {
                            case ProviderEditorRules::SaveStep::save: saveAndClose(); return;
                            case ProviderEditorRules::SaveStep::refused:
                              // The warning row already says why; the key stays out of the store.
                              HapticManager::error();
                              return;
                            case ProviderEditorRules::SaveStep::checkFirst: break;
                          }
                          // The test the Validate button makes, placed before any flag is set. If
                          // saveAfterCheck were set first, this return would leave it standing
                          // with no check to use it up, and a later Validate would close the
                          // sheet.
                          if (auto problem = ProviderEditorRules::secretProblem(state.get(), provider)) {
                            state.modify([&](ProviderEditorState& e) { e.refreshError = *problem; });
                            HapticManager::error();
                            return;
                          }
                          if (isLocalProvider(provider)) {
                            // The server is tested first, as Test Connection does.
                            state.modify([](ProviderEditorState& e) {
                              // Differs from the Test Connection button only in saveAfterCheck,
                              // which makes editorConnectionTask call saveAndClose when the server
                              // answers or cannot be reached, but not when it refuses.
                              e.isTestingConnection = true;
                              e.saveAfterCheck = true;
                              e.connectionTestResult.reset();
                              ++e.testAttempt;
                            });
                            return;
                          }
                          state.modify([](ProviderEditorState& e) {
                            // The cloud counterpart. On a first Save the attempt goes from 0 to 1
                            // and the task "refresh-1" checks the key. The handler then returns;
                            // storing and closing are left to that task.
                            e.isRefreshingModels = true;
                            e.saveAfterCheck = true;
                            e.refreshError.reset();
                            ++e.refreshAttempt;
                          });
                        },
                        Text("Save").fontWeight("semibold"))
                        .disabled(!ProviderEditorRules::canSave(config, *state) || state->isRefreshingModels || state->isTestingConnection)
                        .accessibilityIdentifier("providerEditor.save");
  content.toolbar("topBarTrailing", std::move(saveButton));
  auto remove = onDelete;
  // Shown through the flag set by the Remove Provider row. Confirming passes by canSave and the
  // checks, since unsaved edits no longer matter: it calls the delete handler, if there is one,
  // and then closes the sheet.
  content.alert("Remove Provider?", editorField(state, &ProviderEditorState::showDeleteConfirmation),
                {Button("Cancel", [] {}, "cancel"), Button(
                                                        "Remove",
                                                        [remove, dismiss] {
                                                          if (remove) remove();
                                                          dismiss();
                                                        },
                                                        "destructive")},
                "This will remove " + std::string(displayName(provider)) + " from your configured providers.");
  return NavigationStack(std::move(content));
}

}  // namespace orvale
