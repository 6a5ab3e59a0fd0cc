/*
 * Turns a list of input actions into results, each holding either content or an error message.
 * Calling execute drops disabled actions, runs everything but file pickers concurrently, waits for
 * them all, and then runs the pickers one by one. Each action passes through executeAction to run,
 * which picks the handler for its type, and resultFor stamps the handler's outcome with the time.
 * Handlers report ordinary failures as outcomes, and only execute turns a required action's
 * failure into an exception. Long page and screen texts are cut and marked on the way out.
 */
#include "app/powermodes/execution/InputActionExecutor.h"

#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/powermodes/execution/ContextCaptureManager.h"
#include "core/Constants.h"
#include "core/knowledge/HTMLTextExtractor.h"
#include "platform/MainLoop.h"
#include "core/networking/SSEParser.h"
#include "core/networking/URLSession.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/Containers.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/text/Text.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace orvale {

namespace asio = boost::asio;
using Level = LogEntry::LogLevel;
using InputError = InputActionExecutor::ExecutionError;

namespace {

bool isFetchableWebURL(std::string_view url) {
  const auto lower = platform::text::lowercased(url.substr(0, std::min<std::size_t>(url.size(), 8)));
  const std::string_view prefix = lower.starts_with("https://") ? "https://" : lower.starts_with("http://") ? "http://" : "";
  if (prefix.empty() || url.size() <= prefix.size()) return false;
  // A host must follow, and nothing that would end or split the URL may appear.
  if (url[prefix.size()] == '/' || url[prefix.size()] == '?' || url[prefix.size()] == '#') return false;
  // Rejects spaces, control bytes and DEL anywhere in the URL. The cast matters: where char is
  // signed, bytes from 0x80 up would be negative and compare as below 0x20. As it is, non-ASCII
  // bytes pass.
  return std::none_of(url.begin(), url.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

// A body cut at the byte cap may end inside a character: that partial character goes.
void dropPartialCharacter(std::string& body) {
  // Three steps suffice, since a UTF-8 character has at most 4 bytes and a partial one at most 3.
  // A body ending in E2 82 loses both bytes. One that is invalid elsewhere stays invalid and is
  // refused by the caller's check.
  for (int i = 0; i < 3 && !body.empty() && !isValidUTF8(body); ++i) body.pop_back();
}

void logInputToSharedLog(std::string message, std::string category, Level level) {
  SharedLogManager::logDetached(std::move(message), std::move(category), level);
}

}  // namespace

InputError InputError::actionFailed(std::string text) { return {Kind::actionFailed, std::move(text)}; }
InputError InputError::requiredActionFailed(std::string text) {
  return {Kind::requiredActionFailed, "Required action failed: " + text};
}
InputError InputError::shortcutNotFound(std::string name) { return {Kind::shortcutNotFound, "Shortcut '" + name + "' not found"}; }
InputError InputError::webhookNotFound(const platform::UUID& id) {
  return {Kind::webhookNotFound, "Webhook not found: " + id.uuidString()};
}
InputError InputError::urlFetchFailed(std::string text) { return {Kind::urlFetchFailed, "URL fetch failed: " + text}; }
InputError InputError::unsupportedPlatform(InputActionType type) {
  return {Kind::unsupportedPlatform, std::string(displayName(type)) + " is not supported on this platform"};
}
InputError InputError::actionNotEnabled() { return {Kind::actionNotEnabled, "Action is not enabled"}; }
InputError InputError::filePickerCancelled() { return {Kind::filePickerCancelled, "File picker was cancelled"}; }

std::shared_ptr<InputActionExecutor> InputActionExecutor::make(Dependencies deps) {
  return std::make_shared<InputActionExecutor>(MadeByMake{}, std::move(deps));
}

std::shared_ptr<InputActionExecutor> InputActionExecutor::make() { return make(Dependencies{}); }

// The settings, clock and screen capture are held by reference or raw pointer, so whoever passes
// them in must keep them alive as long as this object. The MadeByMake argument leaves the
// constructor public for make_shared while only code that can name the private type can call it.
InputActionExecutor::InputActionExecutor(MadeByMake, Dependencies deps)
    : settings_(deps.settings ? *deps.settings : SharedSettings::shared()),
      clock_(deps.clock ? *deps.clock : platform::Clock::system()),
      log_(deps.log ? std::move(deps.log) : Logger(&logInputToSharedLog)) {
  // Set in the body rather than the initializer list: this member is declared before clock_, so in
  // the list it would be initialized before the clock reference it needs.
  webhookExecutor_ = deps.webhookExecutor ? std::move(deps.webhookExecutor) : WebhookExecutor::make(settings_, clock_);
  if (deps.shortcutBridge) {
    shortcutBridge_ = std::move(deps.shortcutBridge);
  } else {
    ShortcutBridge::Dependencies bridge;
    // clock_ is a reference, so this is the address of the clock itself, not of a member of this
    // object.
    bridge.clock = &clock_;
    shortcutBridge_ = ShortcutBridge::make(std::move(bridge));
  }
  session_ = deps.session ? std::move(deps.session) : std::make_shared<URLSession>();
  screenCapture_ = deps.screenCapture ? deps.screenCapture : &ContextCaptureManager::shared();
  // The default opens the pasteboard at each call, so an action sees what is there when it runs.
  readPasteboard_ = deps.readPasteboard ? std::move(deps.readPasteboard) : [] {
    return platform::Pasteboard::inAppGroup(platform::ContainerPaths::shared(), Constants::appGroupIdentifier).string();
  };
}

void InputActionExecutor::log(std::string message, Level level) const {
  try {
    log_(std::move(message), kLogCategory, level);
  } catch (...) {
    // logging never fails the caller
  }
}

// The limit counts the text without the marker. With a maximum of 50,000, a text of 50,001
// characters becomes 50,000 plus the 15 of the marker, 50,015 in all.
std::string InputActionExecutor::truncated(std::string text, std::size_t maximum) {
  if (platform::text::characterCount(text) <= maximum) return text;
  std::string cut(platform::text::prefix(text, maximum));
  cut += kTruncationMarker;
  return cut;
}

// An error wins over content, and an outcome with neither becomes a success with an empty string.
// The time is taken here, so it tells when the action ended, not when it began.
InputActionResult InputActionExecutor::resultFor(const InputAction& action, Outcome outcome) const {
  InputActionResult result = outcome.error ? InputActionResult::failure(action, std::move(*outcome.error))
                                           : InputActionResult::success(action, outcome.content.value_or(std::string()));
  result.executedAt = clock_.now();
  return result;
}

asio::awaitable<std::vector<InputActionResult>> InputActionExecutor::execute(std::vector<InputAction> actions) {
  // Keeps this object alive across every suspension below, even if the caller lets go of its own
  // pointer.
  auto self = shared_from_this();
  // Disabled actions leave no result here, unlike in executeAction, which answers them with an
  // error.
  std::erase_if(actions, [](const InputAction& a) { return !a.isEnabled; });
  std::vector<InputActionResult> results;
  if (actions.empty()) co_return results;
  std::vector<InputAction> concurrent, sequential;
  // Only file pickers wait their turn. They run after the whole concurrent group, wherever they
  // stood in the list.
  for (auto& a : actions) (a.type == InputActionType::filePicker ? sequential : concurrent).push_back(a);

  if (!concurrent.empty()) {
    auto executor = co_await asio::this_coro::executor;
    using Operation = decltype(asio::co_spawn(executor, executeAction(concurrent.front()), asio::deferred));
    // A deferred operation does nothing until the group launches it, so building this vector
    // starts no action.
    std::vector<Operation> operations;
    operations.reserve(concurrent.size());
    for (const auto& a : concurrent) operations.push_back(asio::co_spawn(executor, executeAction(a), asio::deferred));
    // Waits for all of them: a failed required action does not stop its siblings. The order array
    // lists operation indices by completion, and the other two arrays are indexed by operation,
    // not by completion.
    auto [order, failures, outcomes] = co_await asio::experimental::make_parallel_group(std::move(operations))
                                           .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    for (auto index : order) {
      // executeAction never throws; a child ends with a failure only when the call is cancelled.
      if (failures[index]) std::rethrow_exception(failures[index]);
      results.push_back(std::move(outcomes[index]));
    }
    // Checked only after the group has ended, and in completion order, so of several failed
    // required actions the one that finished first names the error. The results are lost with the
    // throw, and no file picker is started.
    for (const auto& r : results) {
      if (!r.error) continue;
      // Results arrive in another order than the actions, so the id links them. The first match
      // decides, which relies on ids being unique within a call.
      auto action = std::find_if(concurrent.begin(), concurrent.end(), [&](const InputAction& a) { return a.id == r.actionId; });
      if (action != concurrent.end() && action->isRequired) throw InputError::requiredActionFailed(*r.error);
    }
  }
  for (const auto& a : sequential) {
    auto r = co_await executeAction(a);
    // Copied rather than moved, because the error is read on the next line. A required failure
    // here also keeps the remaining pickers from running.
    results.push_back(r);
    if (r.error && a.isRequired) throw InputError::requiredActionFailed(*r.error);
  }
  co_return results;
}

// Takes the action by value so that the coroutine's frame owns it: run and the handlers hold only
// a reference to it across their waits.
asio::awaitable<InputActionResult> InputActionExecutor::executeAction(InputAction action) {
  auto self = shared_from_this();
  if (!action.isEnabled) co_return resultFor(action, {std::nullopt, InputError::actionNotEnabled().errorDescription()});
  auto outcome = co_await run(action);
  co_return resultFor(action, std::move(outcome));
}

InputActionExecutor::Outcome InputActionExecutor::readMemory(const InputAction& action) const {
  // An unset flag counts as yes. Unset and empty memory end in the same message.
  if (action.includeGlobalMemory.value_or(true)) {
    const auto& memory = settings_.memory().globalMemory.get();
    if (memory && !memory->empty()) return {"Global Memory:\n" + *memory, std::nullopt};
  }
  return {std::nullopt, "No memory content available"};
}

asio::awaitable<InputActionExecutor::Outcome> InputActionExecutor::run(const InputAction& action) {
  switch (action.type) {
    case InputActionType::memory: co_return readMemory(action);
    case InputActionType::ragDocuments: {
      const std::string query = action.ragSearchQuery ? *action.ragSearchQuery : "No search query provided";
      co_return Outcome{std::nullopt, "RAG documents search not yet implemented. Query: " + query};
    }
    case InputActionType::obsidianVaults:
      co_return Outcome{std::nullopt, "Obsidian vaults search not yet implemented. Max results: " +
                                          std::to_string(action.obsidianMaxResults.value_or(5))};
    case InputActionType::clipboard: {
      // An empty string is treated like no text at all, so a success from the clipboard always has
      // content.
      auto text = readPasteboard_();
      if (text && !text->empty()) co_return Outcome{std::move(text), std::nullopt};
      co_return Outcome{std::nullopt, "Clipboard is empty or contains non-text data"};
    }
    case InputActionType::selectedText:
      co_return Outcome{std::nullopt, InputError::unsupportedPlatform(action.type).errorDescription()};
    case InputActionType::urlFetch: co_return co_await fetchURL(action);
    case InputActionType::filePicker:
      co_return Outcome{std::nullopt, "File picker requires user interaction - not yet implemented"};
    case InputActionType::shortcutResult: co_return co_await runShortcut(action);
    case InputActionType::webhook: co_return co_await fetchWebhook(action);
    case InputActionType::screenContext: co_return co_await captureScreen();
    case InputActionType::shareAudioImport:
    case InputActionType::shareTextImport:
    case InputActionType::shareImageImport:
    case InputActionType::shareURLImport:
    // The share kinds succeed with empty content, so even a required one does not fail the call.
    case InputActionType::sharePDFImport: co_return Outcome{std::string(), std::nullopt};
  }
  // Every case above returns, so this is reached only by a value outside the enumeration.
  co_return Outcome{std::nullopt, InputError::unsupportedPlatform(action.type).errorDescription()};
}

// Expects the content type in lower case, as fetchURL passes it, and searches within it, so
// "text/html; charset=utf-8" matches. A named type that is not HTML settles the matter:
// "text/plain" is no page even if the body starts with "<html".
bool InputActionExecutor::isHTML(std::string_view contentType, std::string_view body) {
  if (contentType.find("text/html") != std::string_view::npos || contentType.find("application/xhtml") != std::string_view::npos) return true;
  if (!contentType.empty()) return false;
  // A server that names no type: a page says what it is at its start.
  const auto start = body.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  // 15 bytes cover the longer of the two openings, "<!doctype html", which has 14.
  const std::string head = platform::text::lowercased(body.substr(start, 15));
  return head.starts_with("<!doctype html") || head.starts_with("<html");
}

asio::awaitable<InputActionExecutor::Outcome> InputActionExecutor::fetchURL(const InputAction& action) {
  // Only the web: a file: or any other URL would put local data into the prompt.
  if (!action.urlToFetch || !isFetchableWebURL(*action.urlToFetch)) co_return Outcome{std::nullopt, "Invalid or missing URL"};
  URLRequest request;
  request.url = *action.urlToFetch;
  request.httpMethod = "GET";
  // The request takes its idle limit in seconds as a double. The limit on the whole transfer is
  // applied separately, around the coroutine below.
  request.timeoutInterval = std::chrono::duration<double>(kURLIdleTimeout).count();

  struct Fetched {
    int status = 0;
    std::string contentType;
    std::string body;
    bool cut = false;
  };
  // The session and the request are parameters, not captures, so the coroutine's own frame keeps
  // them for as long as the transfer runs.
  auto transfer = [](std::shared_ptr<URLSession> session, URLRequest req) -> asio::awaitable<Fetched> {
    Fetched out;
    auto [head, stream] = co_await session->bytes(req);
    out.status = head.statusCode;
    out.contentType = platform::text::lowercased(head.value("Content-Type").value_or(""));
    // Only the status matters for a refused request, so its body is not read.
    if (out.status < 200 || out.status > 299) co_return out;
    while (auto piece = co_await stream->next()) {
      out.body += *piece;
      // A body of exactly 1,048,576 bytes is whole and not marked as cut. The piece is appended
      // before the check, so memory can briefly exceed the cap by one piece.
      if (out.body.size() > kMaximumURLBodyBytes) {
        out.body.resize(kMaximumURLBodyBytes);
        out.cut = true;  // dropping the stream stops the rest of the transfer
        break;
      }
    }
    co_return out;
  };
  std::optional<Fetched> fetched;
  try {
    fetched = co_await platform::withTimeout(clock_, kURLTotalTimeout, transfer(session_, std::move(request)));
  } catch (const URLError& e) {
    co_return Outcome{std::nullopt, e.localizedDescription()};
  }
  // No value means that the total limit ran out first. Text received until then is dropped with
  // the transfer.
  if (!fetched) co_return Outcome{std::nullopt, "The request timed out."};
  if (fetched->status < 200 || fetched->status > 299) co_return Outcome{std::nullopt, "HTTP " + std::to_string(fetched->status)};
  // Only a body cut here may lose its tail. One that arrived whole but ends badly has to fail the
  // check below instead.
  if (fetched->cut) dropPartialCharacter(fetched->body);
  if (!isValidUTF8(fetched->body)) co_return Outcome{std::nullopt, "Could not decode response as text"};
  // A web page reaches the prompt as its readable text, as a shared page does; any other
  // answer as the text it is.
  if (isHTML(fetched->contentType, fetched->body)) {
    // The page moves into the closure, which then owns it while the extraction runs. The body is
    // left moved-from until the result is assigned to it.
    auto extract = [page = std::move(fetched->body)] { return HTMLTextExtractor::extractMainContent(page); };
    fetched->body = co_await platform::runBlockingCancellable(std::move(extract));
    if (fetched->body.empty()) co_return Outcome{std::nullopt, "The page holds no text"};
  }
  // Counted after extraction and before the move on the next line. For a page this is its readable
  // text, not its markup.
  const std::size_t bodyCharacters = platform::text::characterCount(fetched->body);
  std::string text = truncated(std::move(fetched->body), kMaximumURLCharacters);
  // A body cut at the byte cap is marked even when its characters would have fitted.
  if (fetched->cut && bodyCharacters <= kMaximumURLCharacters) text += kTruncationMarker;
  co_return Outcome{std::move(text), std::nullopt};
}

asio::awaitable<InputActionExecutor::Outcome> InputActionExecutor::runShortcut(const InputAction& action) {
  if (!action.shortcutName || action.shortcutName->empty()) co_return Outcome{std::nullopt, "Shortcut name is required"};
  auto bridge = shortcutBridge_;
  try {
    // Waits for the output unless told otherwise. An output that is present but empty is a
    // success, and only a missing one is an error. Without waiting, a fixed note stands in for the
    // content.
    if (action.waitForResult.value_or(true)) {
      auto text = co_await bridge->runShortcutWithCallback(*action.shortcutName, std::nullopt);
      if (!text) co_return Outcome{std::nullopt, "Shortcut returned no output"};
      co_return Outcome{std::move(text), std::nullopt};
    }
    co_await bridge->runShortcut(*action.shortcutName, std::nullopt);
    co_return Outcome{"[Shortcut launched]", std::nullopt};
  } catch (const ShortcutBridge::ShortcutError& e) {
    co_return Outcome{std::nullopt, e.errorDescription()};
  }
}

asio::awaitable<InputActionExecutor::Outcome> InputActionExecutor::fetchWebhook(const InputAction& action) {
  if (!action.webhookId) co_return Outcome{std::nullopt, "Webhook ID is required"};
  const auto& hooks = settings_.webhooks.get();
  // Checks only that the id exists, not whether the webhook is enabled or of the right type. The
  // list reference is not used after the first wait, when the settings might have changed.
  if (std::none_of(hooks.begin(), hooks.end(), [&](const Webhook& w) { return w.id == *action.webhookId; }))
    co_return Outcome{std::nullopt, "Webhook not found"};
  // The webhook executor works on a mode's enabled webhooks, so a throwaway mode naming just this
  // one makes it fetch a single source.
  PowerMode transient;
  transient.id = platform::UUID::random();
  transient.name = "temp";
  transient.icon = "bolt.fill";
  transient.enabledWebhookIds = {*action.webhookId};
  auto executor = webhookExecutor_;
  auto results = co_await executor->fetchContextSources(std::move(transient));
  // An existing webhook can still yield nothing, for instance when it is disabled or is an output
  // destination.
  if (results.empty()) co_return Outcome{std::nullopt, "Webhook returned no result"};
  auto& first = results.front();
  if (first.content) co_return Outcome{std::move(first.content), std::nullopt};
  if (first.error) co_return Outcome{std::nullopt, std::move(first.error)};
  co_return Outcome{std::nullopt, "Webhook returned no result"};
}

asio::awaitable<InputActionExecutor::Outcome> InputActionExecutor::captureScreen() {
  if (!settings_.contextCaptureEnabled.get())
    co_return Outcome{std::nullopt,
                      "Screen context capture is disabled in settings. Enable it in Settings → Tethra → Context Capture."};
  // The flag read next is only as fresh as the last refresh, so the order of these two matters.
  screenCapture_->refreshState();
  if (!screenCapture_->isCapturing.get())
    co_return Outcome{std::nullopt,
                      "Screen recording is not active. Start a Tethra session with screen recording to capture screen context."};
  auto text = co_await screenCapture_->requestFreshContext(kScreenContextTimeoutSeconds);
  if (!text || text->empty())
    co_return Outcome{std::nullopt,
                      "No text detected on screen. Ensure the screen contains readable text and the broadcast extension is "
                      "responding."};
  // The count logged below is taken after the cut and includes the marker: a text of 30,001
  // characters is logged as 30,015. The text itself is not logged.
  std::string kept = truncated(std::move(*text), kMaximumScreenCharacters);
  log("Screen context captured: " + std::to_string(platform::text::characterCount(kept)) + " characters", Level::info);
  co_return Outcome{std::move(kept), std::nullopt};
}

}  // namespace orvale
