/*
 * Builds the onboarding page that takes a provider's key, checks it and stores it. The view is
 * built from one shared APIKeyPageState: taps and typing change its fields, and a key check
 * running as a coroutine writes its outcome into the same fields. Next either saves at once, when
 * the key is already marked valid, or leaves a flag for the check, which then calls
 * saveAndContinue itself. Saving runs in a fixed order: the configuration, the models the check
 * listed, the provider selections, then the callback that moves the pager on.
 */
#include "app/screens/onboarding/APIKeyScreen.h"

#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/providers/APIKeyCheck.h"
#include "app/screens/onboarding/OnboardingStyle.h"
#include "app/screens/onboarding/ProviderOptionCard.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/ProviderIcon.h"
#include "platform/text/Text.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>

namespace orvale {

using namespace ui;

namespace {

// A pasted key often brings a line break or blanks along; no provider's key holds either.
std::string trimmedKeyText(const std::string& text) { return std::string(platform::text::trimWhitespaceAndNewlines(text)); }

// Sets three selections and leaves the formatting one as it was. It does not look whether the
// provider has a configuration, so a skip can select a provider that has no key stored.
void applyDefaultProviders(SharedSettings& settings, AIProvider provider) {
  settings.providers().selectedTranscriptionProvider = provider;
  settings.providers().selectedTranslationProvider = provider;
  settings.providers().selectedPowerModeProvider = provider;
}

// Stores the typed key: a new configuration with the option's models, or, when the provider is
// configured already, the key (and project) in that configuration, whose other fields stay.
void storeTypedKey(SharedSettings& settings, const APIKeyPageState& page) {
  // The option is read from the page at the moment of saving. Its entry supplies both the provider
  // to store under and the default models for a new configuration.
  const auto& o = info(page.selectedProvider.get());
  const std::string key = trimmedKeyText(page.apiKey.get());
  if (key.empty()) return;
  std::optional<std::string> project;
  // The project text outlives a change of option, so it is read for Gemini alone. A blank field
  // leaves the optional empty rather than holding an empty string: "  my-project-42 \n" becomes
  // "my-project-42", while "  " becomes no project.
  if (page.selectedProvider.get() == FreeProviderOption::gemini) {
    std::string p = trimmedKeyText(page.googleProjectId.get());
    if (!p.empty()) project = std::move(p);
  }
  // The list is copied, so the iterator found below points into this local copy and does not
  // depend on the stored list while that is being updated.
  const auto configured = settings.providers().configuredAIProviders.get();
  auto existing = std::find_if(configured.begin(), configured.end(), [&](const AIProviderConfig& c) { return c.provider == o.aiProvider; });
  if (existing != configured.end()) {
    AIProviderConfig config = *existing;
    config.apiKey = key;
    // A project left blank on this page does not erase one that the configuration already has; a
    // new text replaces it.
    if (project) config.googleProjectId = project;
    settings.providers().updateAIProvider(config);
    return;
  }
  // The one chat model of the option fills both the translation and the Power Mode field. Fields
  // not set here, such as the formatting model and the usage categories, keep what make gave them.
  AIProviderConfig config = AIProviderConfig::make(o.aiProvider, "");
  config.apiKey = key;
  config.transcriptionModel = o.transcriptionModel;
  config.translationModel = o.chatModel;
  config.powerModeModel = o.chatModel;
  config.googleProjectId = project;
  settings.providers().addAIProvider(config);
}

// Next: the typed key stored with the models its check listed, the selections set, the pager
// moved on.
void saveAndContinue(SharedSettings* settings, const APIKeyPageState& page, const std::function<void()>& onContinue) {
  // Without a settings store nothing is saved, yet the page still moves on.
  if (settings) {
    storeTypedKey(*settings, page);
    // The listed models belong to one key, so they are applied when that same key is being stored.
    // Example: key A is checked, then B is typed and its check gets no answer; checkedKey is still
    // A, so B is stored with the option's own models and not with A's list.
    if (page.checkedModels && page.checkedKey == trimmedKeyText(page.apiKey.get()))
      applyDiscoveredModels(*settings, *page.checkedModels, info(page.selectedProvider.get()).chatModel);
    applyDefaultProviders(*settings, info(page.selectedProvider.get()).aiProvider);
  }
  if (onContinue) onContinue();
}

// The check, as the page's task: not cancelled by anything the user does meanwhile. When Next
// waits for it, the page moves on afterwards unless the provider refused the key: a key that
// could not be checked (no network) is kept as before, a refused one never is.
boost::asio::awaitable<void> runKeyCheck(std::shared_ptr<APIKeyPageState> page, std::shared_ptr<OnboardingServices> services,
                                         SharedSettings* settings, platform::Clock* clock, std::function<void()> onContinue) {
  // Option and key are read once, before the first suspension. The user can go on typing while the
  // check waits, and the later steps need to know which key the answer is about.
  const auto option = page->selectedProvider.get();
  const std::string key = trimmedKeyText(page->apiKey.get());
  bool valid = false, refused = false;
  try {
    if (option == FreeProviderOption::gemini) {
      co_await services->keyChecks().checkGeminiKey(*clock, key);
    } else {
      // Both fields are set after the call has returned, so a check that throws leaves the pair
      // from the last successful one untouched and the two still match each other.
      page->checkedModels = co_await services->keyChecks().checkOpenAIKey(*clock, key);
      page->checkedKey = key;
    }
    valid = true;
  } catch (const APIKeyCheckError& e) {
    // An error of this type can mean a refusal or merely that no verdict was reached, and
    // refusedKey tells them apart. Exceptions of other types leave refused at false. The page
    // shows the same error for all of them, but Next moves on after the ones that are not
    // refusals.
    refused = e.refusedKey();
  } catch (const std::exception&) {
    valid = false;  // every failure reads alike on the page
  }
  // The checking state ends before the outcome is shown, because the spinner takes precedence over
  // both marks and would hide them.
  page->isValidating = false;
  if (valid) {
    page->isValid = true;
    HapticManager::success();
  } else {
    page->showError = true;
    HapticManager::error();
  }
  // The flag is read after the check rather than passed in at its start, so pressing Next while a
  // check started by Test is running still takes effect.
  if (!page->continueAfterCheck.get()) co_return;
  // The flag is cleared before the conditions below are tested. A Next that is turned down here is
  // thereby used up, and a later press of Test does not move the page on by surprise.
  page->continueAfterCheck = false;
  // The key may have changed while the check ran: only the key that was checked moves on.
  if (refused || trimmedKeyText(page->apiKey.get()) != key) co_return;
  saveAndContinue(settings, *page, onContinue);
}

}  // namespace

// Each call builds the whole view from the current page state. The shared pointer is copied into
// the handlers, bindings and the check, so the state lives as long as one of them holds it.
// Observing the page ties the view to its published fields; checkedModels and checkedKey are plain
// members, as nothing drawn here depends on them.
Node APIKeyScreen::body(Context& ctx) const {
  auto holder = ctx.state<std::shared_ptr<APIKeyPageState>>("page", std::make_shared<APIKeyPageState>());
  std::shared_ptr<APIKeyPageState> page = holder.get();
  ctx.observe(*page);
  // The members are copied to locals so that the handlers capture values and not this; they run
  // after body has returned. The store and the clock remain plain pointers and have to outlive the
  // handlers and a running check.
  SharedSettings* store = settings;
  auto svc = services;
  auto onContinue = this->onContinue;
  platform::Clock* clock = &ctx.clock();
  auto executor = ctx.runtime().executor();
  const auto option = page->selectedProvider.get();
  const auto& o = info(option);
  const bool visible = page->contentVisible.get();
  const bool hasCustomIcon = svc && svc->hasAsset && svc->hasAsset(o.assetName);

  // The typed key is dropped, but the chosen provider still becomes the selected one. Both skip
  // buttons share this handler.
  auto skip = [page, store, onContinue] {
    if (store) applyDefaultProviders(*store, info(page->selectedProvider.get()).aiProvider);
    if (onContinue) onContinue();
  };
  // Starts the check and returns at once; the outcome arrives later through the page's fields. The
  // checking state is set before the coroutine is spawned, so Test is disabled and a Next pressed
  // meanwhile sees a check under way. Clearing the old error keeps a stale message from standing
  // beside the spinner.
  auto test = [page, svc, store, clock, executor, onContinue] {
    page->isTextFieldFocused = false;
    HapticManager::mediumTap();
    page->isValidating = true;
    page->showError = false;
    if (!svc) return;
    boost::asio::co_spawn(executor, runKeyCheck(page, svc, store, clock, onContinue), boost::asio::detached);
  };
  auto next = [page, store, onContinue, svc, test] {
    // A tested key goes on at once; an untested one is checked first, so that a key the
    // provider refuses never leads to "You're All Set".
    if (page->isValid.get() || !svc) {
      HapticManager::mediumTap();
      saveAndContinue(store, *page, onContinue);
      return;
    }
    // The flag is set before the check starts, so the check finds it when it ends. If Test already
    // has one running, that one is left to finish the job and no second request goes out.
    page->continueAfterCheck = true;
    if (!page->isValidating.get()) test();
  };
  // Tapping the option already chosen keeps the typed key. Another option empties it, since a key
  // belongs to one provider, and drops the marks with it. The project text is kept, so going from
  // Gemini to OpenAI and back does not lose it.
  auto select = [page](FreeProviderOption chosen) {
    if (page->selectedProvider.get() == chosen) return;
    page->selectedProvider = chosen;
    page->apiKey = std::string();
    page->isValid = false;
    page->showError = false;
  };
  // Writing the same text back counts as no edit. Without that test, a field that reports its
  // unchanged text would wipe the valid mark and make Next check the key a second time.
  Binding<std::string> keyText([page] { return page->apiKey.get(); },
                               [page](std::string text) {
                                 if (text == page->apiKey.get()) return;
                                 page->apiKey = std::move(text);
                                 page->isValid = false;
                                 page->showError = false;
                               });
  // An edit here leaves the key's marks alone: the Gemini check is given the key and no project,
  // so its verdict does not depend on this text.
  Binding<std::string> projectText([page] { return page->googleProjectId.get(); },
                                   [page](std::string text) { page->googleProjectId = std::move(text); });
  Binding<bool> focus([page] { return page->isTextFieldFocused.get(); }, [page](bool f) { page->isTextFieldFocused = f; });

  // The key row and its mark.
  Node mark = EmptyView();
  // A running check comes first, so testing a valid key again shows the spinner in place of the
  // green mark.
  if (page->isValidating.get())
    mark = ProgressView().scaleEffect(0.8).accessibilityIdentifier("apiKey.checking");
  else if (page->isValid.get())
    mark = Symbol("checkmark.circle.fill").foregroundStyle(Color::named("green")).transition("scale.combined(opacity)").accessibilityIdentifier("apiKey.validMark");
  else if (page->showError.get())
    mark = Symbol("xmark.circle.fill").foregroundStyle(Color::named("red")).transition("scale.combined(opacity)").accessibilityIdentifier("apiKey.invalidMark");
  // The outcome of a check outranks focus: the option's accent shows around a focused field that
  // has neither mark, and the outline is clear otherwise.
  const Color outline = page->isValid.get() ? Color::named("green")
                        : page->showError.get() ? Color::named("red")
                        : page->isTextFieldFocused.get() ? o.accent
                                                         : Color::clear();
  Node field = SecureField(o.placeholder, keyText);
  field.set(prop::textContentType, std::string("password"))
      .textInputAutocapitalization("never")
      .autocorrectionDisabled()
      .font(Font::body())
      .focused(focus)
      .accessibilityIdentifier("apiKey.field");
  std::vector<Node> keySection{HStack({Symbol("key.fill").font(Font::body()).foregroundStyle(Color::secondary()), std::move(field), std::move(mark)}, 12)
                                   .padding(16)
                                   .background(MaterialView("ultraThinMaterial"))
                                   .clipShape("roundedRectangle", 12)
                                   .overlay(RoundedRectangle(12).stroke(outline, 2))
                                   .set(prop::outlineColor, outline)
                                   .accessibilityIdentifier("apiKey.keyRow")};
  // Google's speech recogniser works in a Cloud project: without it Gemini transcribes nothing.
  if (option == FreeProviderOption::gemini) {
    Node projectField = TextField("Google Cloud Project ID", projectText);
    projectField.textInputAutocapitalization("never").autocorrectionDisabled().font(Font::body()).accessibilityIdentifier("apiKey.projectField");
    keySection.push_back(HStack({Symbol("cloud.fill").font(Font::body()).foregroundStyle(Color::secondary()), std::move(projectField)}, 12)
                             .padding(16)
                             .background(MaterialView("ultraThinMaterial"))
                             .clipShape("roundedRectangle", 12));
  }
  // One message serves a refused key, a timeout and a lost connection, because the page state
  // records that the check failed and not why.
  if (page->showError.get())
    keySection.push_back(Text("Invalid API key. Please check and try again.")
                             .font(Font::footnote())
                             .foregroundStyle(Color::named("red"))
                             .transition("opacity")
                             .accessibilityIdentifier("apiKey.error"));

  // The instructions card.
  Node badge = HStack({Symbol("clock").font(Font::caption2()), Text("< 1 min").font(Font::caption().weighted("medium"))}, 4)
                   .foregroundStyle(Color::named("green"))
                   .padding("horizontal", 8)
                   .padding("vertical", 4)
                   .background(Capsule().fill(Color::named("green").opacity(0.15)));
  Node head = VStack({HStack({Symbol("bolt.fill").font(Font::body()).foregroundStyle(Color::named("orange")),
                              Text("Quick Setup").font(Font::callout().weighted("semibold")).foregroundStyle(Color::primary()), Spacer(), std::move(badge)}),
                      Text("Getting an API key is super easy!").font(Font::footnote()).foregroundStyle(Color::secondary()).maxWidthInfinity("leading")},
                     6)
                  .padding(16);
  std::vector<Node> steps;
  for (const auto& [number, text] : o.steps) steps.push_back(ctx.view(CompactInstructionStep{number, text}));
  // The address is copied into the handler, which runs after this call is over. A tap does nothing
  // beyond the haptic when no service for opening pages is set.
  steps.push_back(Button(
                      [svc, url = o.keyPage] {
                        HapticManager::lightTap();
                        if (svc && svc->openWebPage) svc->openWebPage(url);
                      },
                      HStack({Symbol("arrow.up.right.square").font(Font::caption()), Text(o.linkTitle).font(Font::caption().weighted("medium"))}, 6)
                          .foregroundStyle(o.accent)
                          .padding("horizontal", 12)
                          .padding("vertical", 8)
                          .background(RoundedRectangle(8).fill(o.accent.opacity(0.15))))
                      .buttonStyle("plain")
                      .padding("top", 2)
                      .accessibilityIdentifier("apiKey.keyPageLink"));
  steps.push_back(Text(o.pricingNote).font(Font::caption2()).foregroundStyle(Color::secondary()));
  Node card = VStack({std::move(head), Divider().padding("horizontal", 16), VStack(std::move(steps), 10, "leading").padding(14)}, 0)
                  .background(MaterialView("ultraThinMaterial"))
                  .clipShape("roundedRectangle", 12)
                  .padding("horizontal", 24)
                  .opacity(visible ? 1 : 0)
                  .animation(AppTheme::smoothSpring().name())
                  .accessibilityIdentifier("apiKey.instructions");

  // The buttons take no part in the entrance.
  Node buttons = EmptyView();
  // Dictation without any key: the on-device recogniser, chosen at once. Offered beside the
  // choice of provider, where a user without a key looks, not under the fold.
  Node onDeviceChoice = EmptyView();
  // The test is on the raw text, not the trimmed one, so a single blank already counts as typing
  // and swaps this button and the plain skip for Test and Next.
  if (page->apiKey.get().empty()) {
    auto onDevice = [store, onContinue] {
      HapticManager::lightTap();
      // This exit does not go through applyDefaultProviders, so the cloud option picked above is
      // not made the selected provider.
      if (store) store->providers().useOnDeviceSpeech();
      if (onContinue) onContinue();
    };
    onDeviceChoice = Button(onDevice, HStack({Symbol("desktopcomputer").font(Font::callout()),
                                              Text("On-Device (Free)").font(Font::callout().weighted("medium")),
                                              Text("- no key needed").font(Font::callout()).foregroundStyle(Color::secondary())},
                                             8)
                                          .foregroundStyle(Color::primary())
                                          .maxWidthInfinity()
                                          .frame(std::nullopt, 44)
                                          .background(MaterialView("ultraThinMaterial"))
                                          .clipShape("roundedRectangle", 12))
                         .buttonStyle("plain")
                         .padding("horizontal", 24)
                         .accessibilityIdentifier("apiKey.onDevice");
  }
  if (page->apiKey.get().empty()) {
    buttons = Button(skip, HStack({Text("Skip for now").font(Font::callout().weighted("medium")), Symbol("arrow.right").font(Font::callout())}, 8)
                               .foregroundStyle(Color::secondary())
                               .maxWidthInfinity()
                               .frame(std::nullopt, 44)
                               .background(MaterialView("ultraThinMaterial"))
                               .clipShape("roundedRectangle", 12))
                  .buttonStyle("plain")
                  .accessibilityIdentifier("apiKey.skip");
  } else {
    const bool valid = page->isValid.get(), checking = page->isValidating.get();
    Node testIcon = checking ? ProgressView().scaleEffect(0.7)
                    : valid  ? Symbol("checkmark.circle.fill").foregroundStyle(Color::named("green"))
                             : Symbol("play.circle");
    // Disabled during a check, so a second one cannot be started from here. Next stays enabled at
    // that time, as pressing it merely asks the running check to move the page on.
    Node testButton = Button(test, HStack({std::move(testIcon), Text(valid ? "Valid!" : "Test").font(Font::callout().weighted("medium"))}, 6)
                                       .foregroundStyle(valid ? Color::named("green") : Color::primary())
                                       .maxWidthInfinity()
                                       .frame(std::nullopt, 44)
                                       .background(MaterialView("ultraThinMaterial"))
                                       .clipShape("roundedRectangle", 12))
                          .buttonStyle("plain")
                          .disabled(checking)
                          .accessibilityIdentifier("apiKey.test");
    Node nextButton = Button(next, HStack({Text("Next").font(Font::callout().weighted("semibold")), Symbol("arrow.right").font(Font::callout().weighted("semibold"))}, 6)
                                       .foregroundStyle(Color::named("white"))
                                       .maxWidthInfinity()
                                       .frame(std::nullopt, 44)
                                       .background(ui::LinearGradient(o.gradient))
                                       .clipShape("roundedRectangle", 12))
                          .buttonStyle("plain")
                          .accessibilityIdentifier("apiKey.next");
    buttons = VStack({HStack({std::move(testButton), std::move(nextButton)}, 12),
                      Button(skip, Text("Skip without saving").font(Font::caption()).foregroundStyle(Color::secondary()))
                          .padding("top", 4)
                          .accessibilityIdentifier("apiKey.skipWithoutSaving")},
                     12);
  }

  Node column = VStack({Spacer(),
                        ctx.view(ProviderIcon{o.aiProvider, ProviderIcon::IconSize::extraLarge, ProviderIcon::IconStyle::filled, false, hasCustomIcon})
                            .animation(AppTheme::smoothSpring().name()),
                        Text("Almost There!").font(Font::largeTitle().weighted("bold")).foregroundStyle(Color::primary()),
                        Text("Choose your AI provider and enter your API key")
                            .font(Font::body())
                            .foregroundStyle(Color::secondary())
                            .multilineTextAlignment("center")
                            .padding("horizontal", 24),
                        ctx.view(ProviderSelector{option, select, svc ? svc->hasAsset : nullptr})
                            .padding("horizontal", 24)
                            .opacity(visible ? 1 : 0)
                            .animation(AppTheme::smoothSpring().name())
                            .accessibilityIdentifier("apiKey.selector"),
                        std::move(onDeviceChoice),
                        VStack(std::move(keySection), 12)
                            .padding("horizontal", 24)
                            .opacity(visible ? 1 : 0)
                            .offset(0, visible ? 0 : 20)
                            .animation(AppTheme::smoothSpring().name())
                            .accessibilityIdentifier("apiKey.keySection"),
                        std::move(card), std::move(buttons).padding("horizontal", 24), Spacer()},
                       20);
  return ZStack({onboardingBackground(ctx.colorScheme()), ScrollView(std::move(column))})
      .frameLimits(std::nullopt, infinity, std::nullopt, infinity)
      .accessibilityIdentifier("apiKey")
      .task([clock, page]() -> boost::asio::awaitable<void> {
        // The sections start transparent and appear 0.2 seconds after the page does. The wait goes
        // through the context's clock, so a test can step over it without really waiting.
        co_await clock->sleepFor(platform::seconds(0.2));
        page->contentVisible = true;
      });
}

}  // namespace orvale
