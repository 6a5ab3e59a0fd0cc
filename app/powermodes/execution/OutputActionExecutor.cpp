/*
 * Takes a finished run's text and carries it through a list of actions inside one coroutine, so a
 * slow action holds back those after it. execute sorts and filters the list, run picks the handler
 * for each type, and each handler answers with nothing on success or a message on failure, which
 * execute turns into a result. Handlers see the text, the mode and the input through a Delivery of
 * references into execute's own frame, so they must finish before execute does. Share and chain
 * requests are only announced through the shared events object; whoever listens there carries them
 * out.
 */
#include "app/powermodes/execution/OutputActionExecutor.h"

#include "app/persistence/SharedSettings.h"
#include "core/Constants.h"
#include "core/networking/URLEncoding.h"
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"
#include "platform/text/Text.h"

#include <algorithm>

namespace orvale {

namespace asio = boost::asio;
using OutputError = OutputActionExecutor::ExecutionError;

// The function static is set up once, on the first call, and each caller gets a pointer to that
// same object. An executor built without its own events therefore emits where the app's listeners
// have connected.
std::shared_ptr<OutputActionEvents> OutputActionEvents::process() {
  static auto* instance = new std::shared_ptr<OutputActionEvents>(std::make_shared<OutputActionEvents>());  // lives for the process
  return *instance;
}

OutputError OutputError::actionFailed(std::string text) { return {Kind::actionFailed, std::move(text)}; }
// The text is the failed action's own message. A required webhook action whose id is not stored
// gives "Required action failed: Webhook not found".
OutputError OutputError::requiredActionFailed(std::string text) {
  return {Kind::requiredActionFailed, "Required action failed: " + text};
}
OutputError OutputError::webhookNotFound(const platform::UUID& id) {
  return {Kind::webhookNotFound, "Webhook not found: " + id.uuidString()};
}
OutputError OutputError::powerModeNotFound(const platform::UUID& id) {
  return {Kind::powerModeNotFound, "Power Mode not found: " + id.uuidString()};
}
OutputError OutputError::unsupportedPlatform(OutputActionType type) {
  return {Kind::unsupportedPlatform, std::string(displayName(type)) + " is not supported on this platform"};
}
OutputError OutputError::actionNotEnabled() { return {Kind::actionNotEnabled, "Action is not enabled"}; }
OutputError OutputError::notificationDenied() { return {Kind::notificationDenied, "Notification permission denied"}; }

// make_shared needs a public constructor, so the private MadeByMake tag keeps outside code from
// naming what the constructor asks for. Going through here also guarantees shared ownership,
// without which shared_from_this in execute would throw.
std::shared_ptr<OutputActionExecutor> OutputActionExecutor::make(Dependencies deps) {
  return std::make_shared<OutputActionExecutor>(MadeByMake{}, std::move(deps));
}

std::shared_ptr<OutputActionExecutor> OutputActionExecutor::make() { return make(Dependencies{}); }

// Empty dependencies are filled with the app's shared objects or fresh ones. Settings and the
// notification centre are kept as references, so the ones passed in must outlive the executor.
OutputActionExecutor::OutputActionExecutor(MadeByMake, Dependencies deps)
    : settings_(deps.settings ? *deps.settings : SharedSettings::shared()),
      notifications_(deps.notifications ? *deps.notifications : platform::UserNotificationCenter::shared()),
      chainDepth_(deps.chainDepth) {
  // A default webhook executor is built over settings_, not over the shared settings, so the
  // lookup in sendWebhook and the sending read the same stored webhooks.
  webhookExecutor_ = deps.webhookExecutor ? std::move(deps.webhookExecutor) : WebhookExecutor::make(settings_);
  shortcutBridge_ = deps.shortcutBridge ? std::move(deps.shortcutBridge) : ShortcutBridge::make();
  textToSpeech_ = deps.textToSpeech ? std::move(deps.textToSpeech) : std::make_shared<TextToSpeechService>();
  if (deps.opener) {
    opener_ = std::move(deps.opener);
  } else {
    // These options apply only to the opener built here; one passed in keeps its own setup.
    platform::URLOpener::Options options;
    options.container = platform::ContainerPaths::shared().appGroupContainer(Constants::appGroupIdentifier);
    opener_ = std::make_shared<platform::URLOpener>(platform::MainLoop::executor(), std::move(options));
  }
  pasteboard_ = deps.pasteboard ? std::move(deps.pasteboard) : generalPasteboard();
  events_ = deps.events ? std::move(deps.events) : OutputActionEvents::process();
}

// Copies the template piece by piece and puts the encoded output where each placeholder stood.
// With "a={{output}}&b={{output}}" and the output "x y" the result is "a=x%20y&b=x%20y". A
// template without the placeholder comes back unchanged, and an empty output just removes it.
std::string OutputActionExecutor::filledURLTemplate(std::string_view urlTemplate, std::string_view output) {
  // Unreserved characters only: an output holding "&" or "=" must not add query items of its own.
  const std::string encoded = percentEncode(output);
  const std::string_view placeholder = kOutputPlaceholder;
  std::string out;
  std::size_t at = 0;
  while (true) {
    auto found = urlTemplate.find(placeholder, at);
    if (found == std::string_view::npos) break;
    out.append(urlTemplate.substr(at, found - at));
    out += encoded;
    // The search goes on behind the placeholder in the template, not in the text being built, so
    // inserted output is never scanned again and the loop ends after the last match.
    at = found + placeholder.size();
  }
  out.append(urlTemplate.substr(at));
  return out;
}

// The arguments are taken by value because the body runs after the call returns: the frame then
// owns them for the whole run, and the references in Delivery stay valid across each wait.
asio::awaitable<std::vector<OutputActionResult>> OutputActionExecutor::execute(std::vector<OutputAction> actions,
                                                                              std::string output, PowerMode powerMode,
                                                                              std::string input,
                                                                              std::optional<std::string> contextName) {
  // Keeps the executor alive while an action is suspended, even if the caller lets go of it. An
  // asio awaitable starts suspended, so this share is taken when the body begins; until then the
  // caller's pointer has to live.
  auto self = shared_from_this();
  std::vector<OutputActionResult> results;
  const Delivery delivery{output, powerMode, input, contextName};
  // Enabled only, in ascending order; equal orders keep their place in the list.
  for (const auto& action : actionsInDeliveryOrder(actions)) {
    auto failure = co_await run(action, delivery);
    auto result = failure ? OutputActionResult::failure(action, *failure) : OutputActionResult::succeeded(action);
    results.push_back(result);
    // The exception replaces the return value, so the results gathered so far are lost to the
    // caller, while the effects of the earlier actions remain. A failure of an action that is not
    // required only stays in the list.
    if (!result.success && action.isRequired)
      throw OutputError::requiredActionFailed(result.error.value_or("Unknown error"));
  }
  co_return results;
}

// An empty optional means success and a string is the failure message, so a handler must return a
// message on each path that did not deliver.
asio::awaitable<std::optional<std::string>> OutputActionExecutor::run(const OutputAction& action, const Delivery& delivery) {
  const std::string& output = delivery.output;
  switch (action.type) {
    case OutputActionType::clipboard:
    // Both types do the same here: the text goes to the pasteboard, and nothing is typed at a
    // cursor.
    case OutputActionType::insertAtCursor: pasteboard_(output); co_return std::nullopt;
    case OutputActionType::insertAndSend: co_return OutputError::unsupportedPlatform(action.type).errorDescription();
    case OutputActionType::obsidianSave: co_return saveToVault(action);
    case OutputActionType::triggerShortcut: co_return co_await runShortcut(action, output);
    case OutputActionType::webhook: co_return co_await sendWebhook(action, delivery);
    case OutputActionType::notification: co_return co_await notify(action, output);
    case OutputActionType::textToSpeech: co_return co_await speak(action, output);
    case OutputActionType::shareSheet:
      pasteboard_(output);
      // Success means the request was announced. The signal gives no answer back, so the action
      // counts as done whatever the listeners make of it.
      events_->showShareSheet.emit(output);
      co_return std::nullopt;
    case OutputActionType::openURL: co_return co_await openURL(action, output);
    case OutputActionType::chainPowerMode: co_return chain(action, output);
  }
  // Reached only by a type that has no case above, so a newly added type reports itself as
  // unsupported until it gets one.
  co_return OutputError::unsupportedPlatform(action.type).errorDescription();
}

std::optional<std::string> OutputActionExecutor::saveToVault(const OutputAction& action) const {
  // The editor shows an unset save action as the daily note; the run reads it the same way.
  const ObsidianSaveAction save = action.obsidianSaveAction.value_or(ObsidianSaveAction::appendDaily);
  if (!action.obsidianTargetVaultId) return "Target vault not specified";
  return "Obsidian save (" + std::string(displayName(save)) + ") not yet implemented for vault " +
         action.obsidianTargetVaultId->uuidString();
}

asio::awaitable<std::optional<std::string>> OutputActionExecutor::runShortcut(const OutputAction& action,
                                                                             const std::string& output) {
  if (!action.shortcutName || action.shortcutName->empty()) co_return std::string("Shortcut name is required");
  auto bridge = shortcutBridge_;
  try {
    // An unset waitForResult counts as false. Only a ShortcutError becomes a result; another kind
    // of exception would pass up through execute and end the whole call.
    co_await bridge->run(*action.shortcutName, output, action.waitForResult.value_or(false));
  } catch (const ShortcutBridge::ShortcutError& e) {
    co_return e.errorDescription();
  }
  co_return std::nullopt;
}

asio::awaitable<std::optional<std::string>> OutputActionExecutor::sendWebhook(const OutputAction& action,
                                                                             const Delivery& delivery) {
  const PowerMode& powerMode = delivery.powerMode;
  if (!action.webhookId) co_return std::string("Webhook ID is required");
  const auto& hooks = settings_.webhooks.get();
  auto hook = std::find_if(hooks.begin(), hooks.end(), [&](const Webhook& w) { return w.id == *action.webhookId; });
  if (hook == hooks.end()) co_return std::string("Webhook not found");
  // Copied before the first wait: the iterator points into the live settings, which may change
  // while the request is under way.
  const WebhookType type = hook->type;
  // The webhook executor works from a mode's enabled webhooks, so a throwaway mode enables just
  // this one. It keeps the real mode's name for the payload but has its own id, and the stored
  // mode is not touched.
  PowerMode transient;
  transient.id = platform::UUID::random();
  transient.name = powerMode.name;
  transient.icon = "bolt.fill";
  transient.enabledWebhookIds = {*action.webhookId};
  auto executor = webhookExecutor_;
  // A trigger goes out as a trigger; anything else is offered as an output destination, which
  // a context source is not, so it answers nothing. The webhook's own switches decide whether
  // the input and the context name go into its payload.
  auto results = type == WebhookType::automationTrigger
                     ? co_await executor->executeAutomationTriggers(std::move(transient), delivery.input, delivery.output,
                                                                   delivery.contextName)
                     : co_await executor->executeOutputDestinations(std::move(transient), delivery.input, delivery.output,
                                                                   delivery.contextName);
  // With one webhook enabled, the first result is this action's answer. An empty list counts as a
  // failure, which is how a context source ends up.
  if (results.empty()) co_return std::string("Webhook returned no result");
  if (results.front().success) co_return std::nullopt;
  co_return results.front().error.value_or("Webhook failed");
}

asio::awaitable<std::optional<std::string>> OutputActionExecutor::notify(const OutputAction& action,
                                                                        const std::string& output) {
  auto& center = notifications_;
  // The desktop grants notifications while its server answers; asking only probes for it.
  auto authorization = co_await center.requestAuthorization({});
  if (!authorization.granted) co_return std::string("Notification permission not granted");
  platform::NotificationRequest request;
  // A new identifier for each request keeps two notifications of one run apart.
  request.identifier = platform::UUID::random().uuidString();
  // The default stands in only for an unset title; an empty one is sent as it is.
  request.content.title = action.notificationTitle.value_or(kDefaultNotificationTitle);
  request.content.body = std::string(platform::text::prefix(output, kNotificationBodyCharacters));
  request.content.defaultSound = true;
  if (auto error = co_await center.add(std::move(request))) co_return error->localizedDescription();
  co_return std::nullopt;
}

asio::awaitable<std::optional<std::string>> OutputActionExecutor::speak(const OutputAction& action,
                                                                       const std::string& output) {
  auto service = textToSpeech_;
  try {
    co_await service->speak(output, action.speakVoice, std::nullopt);
  } catch (const TextToSpeechService::TTSError& e) {
    // The specific handler has to stand first, or the general one would take every TTSError that
    // is also a std::exception and report what() instead of its description.
    co_return e.errorDescription();
  } catch (const std::exception& e) {
    co_return std::string(e.what());
  }
  co_return std::nullopt;
}

asio::awaitable<std::optional<std::string>> OutputActionExecutor::openURL(const OutputAction& action,
                                                                         const std::string& output) {
  if (!action.urlTemplate || action.urlTemplate->empty()) co_return std::string("URL template is required");
  // Filling comes before the check so that the address tested is exactly the one opened. The
  // output cannot supply the scheme, because its ":" arrives as "%3A".
  const std::string url = filledURLTemplate(*action.urlTemplate, output);
  // Only web addresses open from a run: a template is the user's text, and any other scheme
  // would hand the output to whatever program claims it.
  if (!platform::URLOpener::isExternalWebURL(url)) co_return "Invalid URL: " + url;
  auto opener = opener_;
  if (!co_await opener->openExternal(url)) co_return "Cannot open URL: " + url;
  co_return std::nullopt;
}

// Checks that the target is still stored, then the depth, and only then emits, so a refused chain
// reaches no listener. An archived mode is accepted, since only the id is compared.
std::optional<std::string> OutputActionExecutor::chain(const OutputAction& action, const std::string& output) const {
  if (!action.chainedPowerModeId) return "Chained Power Mode ID is required";
  const auto& modes = settings_.powerModes.get();
  if (std::none_of(modes.begin(), modes.end(), [&](const PowerMode& m) { return m.id == *action.chainedPowerModeId; }))
    return "Chained Power Mode not found";
  // With a limit of 3, runs at depth 0, 1 and 2 may chain and emit depths 1, 2 and 3; the run at
  // depth 3 is refused. The listener has to pass the emitted depth on to the next executor for
  // this to hold.
  if (chainDepth_ >= kMaximumChainDepth) return "Power Mode chain limit reached";
  events_->chainPowerMode.emit(OutputActionEvents::ChainRequest{*action.chainedPowerModeId, output, chainDepth_ + 1});
  return std::nullopt;
}

}  // namespace orvale
