/*
 * Replaces the outside world of a Power Mode run with scripted objects whose public fields a test
 * sets beforehand and reads afterwards. PowerModeHome ties them to one settings store, a manual
 * clock and two event loops, and builds the action executors on top. Nothing advances by itself:
 * the main loop moves only while await, drive or settle polls it, and log lines are written only
 * when logged polls the second loop. The scripted services note a call before they fail it, so
 * failed calls show up in the records too.
 */
#pragma once
// What the Power Mode execution tests share: a home with its settings store, a main loop
// polled by the test on a manual clock, the shared log written to the container's file and
// read back from there, scripted providers, knowledge and desktop programs.

#include "app/dictation/DictationTestSupport.h"
#include "app/powermodes/execution/PowerModeKnowledge.h"
#include "app/powermodes/execution/PowerModeOrchestrator.h"
#include "core/Constants.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/Containers.h"
#include "platform/text/Text.h"
#include "platform/desktop/URLOpener.h"
#include "tests/support/RecordingNotificationCenter.h"
#include "tests/support/SharedLogRecords.h"
#include "tests/support/TestLoop.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <functional>
#include <future>
#include <ostream>

namespace orvale::testing {

// Compared field by field in tests; the stream operator lets a failed comparison print a readable
// line, with the level as its number.
struct PowerModeLogLine {
  std::string category;
  LogEntry::LogLevel level;
  std::string message;
  bool operator==(const PowerModeLogLine&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const PowerModeLogLine& l) {
    return os << l.category << "/" << static_cast<int>(l.level) << ": " << l.message;
  }
};

// What the desktop answers for the "shortcuts" scheme and for opening URLs; records argv.
class ShortcutsDesktop final : public platform::ProgramLauncher {
public:
  // Both ways of launching, run and start, record into `opened`, while runForOutput records into
  // `queries`. Only run answers with openStatus; start reports success whatever that is set to.
  boost::asio::awaitable<std::optional<int>> run(std::vector<std::string> argv, platform::Clock::Duration) override {
    opened.push_back(argv);
    co_return openStatus;
  }
  bool start(std::vector<std::string> argv) override {
    opened.push_back(std::move(argv));
    return true;
  }
  boost::asio::awaitable<std::optional<Output>> runForOutput(std::vector<std::string> argv,
                                                            platform::Clock::Duration) override {
    queries.push_back(argv);
    co_return Output{0, handler};
  }
  std::string handler = "shortcuts-runner.desktop\n";  // empty: no handler registered
  std::optional<int> openStatus = 0;
  std::vector<std::vector<std::string>> queries, opened;
};

// A transcription service that answers with a fixed text and records its calls.
class ScriptedTranscriber final : public TranscriptionProvider {
public:
  // Returned as it stands, with blanks at both ends, so any trimming seen in a test was done by
  // the caller.
  std::string text = "  spoken request  ";
  std::optional<TranscriptionError> failure;
  std::vector<std::optional<std::string>> hints;
  AIProvider providerId() const override { return AIProvider::openAI; }
  bool isConfigured() const override { return true; }
  std::string model() const override { return "whisper-1"; }
  boost::asio::awaitable<std::string> transcribe(std::filesystem::path, std::optional<Language>,
                                                 std::optional<std::string> hint) override {
    // Recorded before the failure check: the size of `hints` is the number of calls, failed ones
    // included. The path and language are ignored.
    hints.push_back(hint);
    if (failure) throw *failure;
    co_return text;
  }
  boost::asio::awaitable<bool> validateAPIKey(std::string) override { co_return true; }
};

// A language model that streams its pieces one per poll (or when released) and records prompts.
class ScriptedFormatter final : public StreamingFormattingProvider {
public:
  AIProvider provider = AIProvider::anthropic;
  bool streams = true;
  std::string reply = "Formatted reply";
  std::vector<std::string> pieces{"Hello", " there", " friend"};
  std::optional<TranscriptionError> failure;  // thrown after the pieces (or by a request)
  // Pieces wait for release(n) before they are sent when set.
  bool gated = false;
  // Number of pieces let through so far, counted from the start of each stream. With gated set and
  // released at 2, pieces 0 and 1 are sent and the stream waits before piece 2.
  std::size_t released = 0;
  // `text` holds the user message and `system` the custom prompt, which is where PowerModeRun
  // passes its system prompt. `streamed` tells which of the two request methods was used.
  struct Call {
    std::string text;
    std::optional<std::string> system;
    bool streamed;
  };
  std::vector<Call> calls;
  std::function<void()> onFormat;  // runs inside each unstreamed request (a test's time passing)

  AIProvider providerId() const override { return provider; }
  bool isConfigured() const override { return true; }
  std::string model() const override { return "model"; }
  bool supportsStreaming() const override { return streams; }
  boost::asio::awaitable<std::string> format(std::string text, FormattingMode, std::optional<std::string> customPrompt,
                                             std::optional<PromptContext>) override {
    calls.push_back({text, customPrompt, false});
    // Runs after the call is recorded and before the reply or failure, so a clock advanced here
    // counts as time the request took.
    if (onFormat) onFormat();
    if (failure) throw *failure;
    co_return reply;
  }
  boost::asio::awaitable<TextStream> formatStreaming(std::string text, FormattingMode,
                                                     std::optional<std::string> customPrompt,
                                                     std::optional<PromptContext>) override {
    calls.push_back({text, customPrompt, true});
    auto executor = co_await boost::asio::this_coro::executor;
    // The producer captures this object by pointer, so the formatter must outlive its streams.
    co_return TextStream::start(executor, [this](TextStream::Continuation& c) -> boost::asio::awaitable<void> {
      // A gated piece waits on the system clock, not the manual one: advancing the test's clock
      // does not release it, and the loop must be polled for the wait to end.
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        while (gated && released <= i) co_await platform::Clock::system().sleepFor(std::chrono::milliseconds(1));
        // A yield that answers false ends the producer at once, so the scripted failure is not
        // thrown in that case.
        if (!co_await c.yield(pieces[i])) co_return;
      }
      // Thrown only after all pieces. With the default pieces a run gets partial text plus a
      // marker; with `pieces` empty it gets the failure itself.
      if (failure) throw *failure;
    });
  }
};

// Hands out the same two objects on every call, so their records add up over a test and changes
// made in between take effect. Clearing a flag makes that service null; asking for a transcriber
// by type gives null in any case.
class ScriptedProviders final : public ProviderFactoryProtocol {
public:
  std::shared_ptr<ScriptedTranscriber> transcriber = std::make_shared<ScriptedTranscriber>();
  std::shared_ptr<ScriptedFormatter> formatter = std::make_shared<ScriptedFormatter>();
  bool hasTranscriber = true, hasFormatter = true;
  std::shared_ptr<TranscriptionProvider> createTranscriptionProvider() const override {
    return hasTranscriber ? transcriber : nullptr;
  }
  std::shared_ptr<FormattingProvider> createFormattingProvider() const override {
    return hasFormatter ? formatter : nullptr;
  }
  std::shared_ptr<TranscriptionProvider> createTranscriptionProvider(const ProviderType&) const override { return nullptr; }
};

// Notes and documents as a test sets them; records what was asked.
class ScriptedNoteSearch final : public PowerModeNoteSearch {
public:
  // Both query and loadAllNotes answer with these results unfiltered; the limit and minimum
  // similarity are recorded, not applied.
  std::vector<ObsidianSearchResult> results;
  std::optional<std::string> failure;
  struct Query {
    std::string text;
    std::vector<platform::UUID> vaults;
    std::int64_t limit;
    float minSimilarity;
  };
  std::vector<Query> queries;
  std::vector<std::int64_t> listLimits;
  boost::asio::awaitable<std::vector<ObsidianSearchResult>> query(std::string text, std::vector<platform::UUID> vaults,
                                                                  std::int64_t limit, float minSimilarity) override {
    queries.push_back({text, vaults, limit, minSimilarity});
    // A plain runtime_error is no cancellation; gatherKnowledge logs it as a warning and the run
    // goes on.
    if (failure) throw std::runtime_error(*failure);
    co_return results;
  }
  boost::asio::awaitable<std::vector<ObsidianSearchResult>> loadAllNotes(std::vector<platform::UUID>,
                                                                         std::int64_t limit) override {
    listLimits.push_back(limit);
    if (failure) throw std::runtime_error(*failure);
    co_return results;
  }
};

// Starts unconfigured, as a run without a key would find it. The first configureDocuments call
// flips the flag for good, so `configuredKeys` shows whether a later run configured again.
class ScriptedKnowledge final : public PowerModeKnowledge {
public:
  bool configured = false;
  std::vector<std::string> configuredKeys;
  std::vector<SimilarityResult> documents;
  std::optional<RAGOrchestratorError> documentFailure;
  int documentQueries = 0;
  std::shared_ptr<ScriptedNoteSearch> notes = std::make_shared<ScriptedNoteSearch>();
  bool hasNoteSearch = true;
  bool documentsConfigured() const override { return configured; }
  boost::asio::awaitable<void> configureDocuments(std::string key) override {
    configuredKeys.push_back(key);
    configured = true;
    co_return;
  }
  boost::asio::awaitable<std::vector<SimilarityResult>> queryDocuments(std::string, PowerMode) override {
    ++documentQueries;
    if (documentFailure) throw *documentFailure;
    co_return documents;
  }
  boost::asio::awaitable<std::shared_ptr<PowerModeNoteSearch>> makeNoteSearch(SharedSettings&) override {
    // A null here makes gatherKnowledge skip the vault query while the document query still runs.
    co_return hasNoteSearch ? std::static_pointer_cast<PowerModeNoteSearch>(notes) : nullptr;
  }
};

// One home with a main loop the test polls, its manual clock and the shared log's file.
struct PowerModeHome {
  // The order of members matters: settings and clock refer into `dictation`, the guard needs
  // `loop`, and the shared log needs `clock` and `logLoop`. Several lambdas capture this object,
  // so it has to outlive whatever was built from it.
  DictationHome dictation;
  SharedSettings& settings = *dictation.settings;
  platform::ManualClock& clock = dictation.home.clock;
  boost::asio::io_context loop;
  // Keeps the main loop from counting as out of work whenever its queue runs empty. The log loop
  // has no such guard.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard = boost::asio::make_work_guard(loop);
  boost::asio::io_context logLoop;
  SharedLogManager sharedLog{[this] { return std::optional(container()); }, clock, logLoop.get_executor(), [] { return false; }};
  std::shared_ptr<ShortcutsDesktop> desktop = std::make_shared<ShortcutsDesktop>();
  RecordingNotificationCenter notifications;
  std::shared_ptr<ShortcutCallbacks> callbacks = std::make_shared<ShortcutCallbacks>(logger());

  std::filesystem::path container() const {
    return dictation.home.home.paths().appGroupContainer(Constants::appGroupIdentifier);
  }
  // Only queues the write on the log loop; the file stays unchanged until logged is called.
  PowerModeOrchestrator::Logger logger() {
    return [this](std::string m, std::string c, LogEntry::LogLevel l) {
      boost::asio::co_spawn(logLoop, sharedLog.log(std::move(m), std::move(c), l), boost::asio::detached);
    };
  }
  // Every record of orvale_logs.jsonl, in order.
  std::vector<PowerModeLogLine> logged() {
    // A loop that ran out of work is stopped, and polling it would do nothing until it is
    // restarted.
    logLoop.restart();
    logLoop.poll();
    std::vector<PowerModeLogLine> out;
    for (const auto& e : sharedLogRecords(container() / std::string(SharedLogManager::logFileName)))
      out.push_back({e.category, e.level, e.message});
    return out;
  }
  // Uses the real opener with a recording launcher, so no program is started. Only the "shortcuts"
  // scheme is allowed, and any program name is found without a look at the disk: "tool" becomes
  // "/opt/bin/tool".
  std::shared_ptr<platform::URLOpener> opener() {
    platform::URLOpener::Options o;
    o.container = container();
    o.allowedSchemes = [] { return std::set<std::string>{"shortcuts"}; };
    o.launcher = desktop;
    o.findProgram = [](std::string_view name) -> std::optional<std::filesystem::path> {
      return std::filesystem::path("/opt/bin") / name;
    };
    o.clock = &clock;
    o.hasDesktop = [] { return true; };
    return std::make_shared<platform::URLOpener>(loop.get_executor(), std::move(o));
  }
  // Each call makes a new bridge with its own opener, but all of them share one callbacks object,
  // the desktop's records and the manual clock.
  std::shared_ptr<ShortcutBridge> bridge(double timeout = ShortcutBridge::kDefaultTimeoutSeconds) {
    ShortcutBridge::Dependencies d;
    d.opener = opener();
    d.clock = &clock;
    d.callbacks = callbacks;
    d.log = logger();
    return ShortcutBridge::make(std::move(d), timeout);
  }

  // Polls the loop until the future is ready, advancing the clock by `step` between polls
  // when given; false when it is not ready after `rounds`.
  // One webhook executor shared by both action executors, as a run gets them in the tests: no
  // action reaches the desktop, the speakers or the general pasteboard.
  void addExecutors(PowerModeOrchestrator::Dependencies& d, platform::Clock& actionClock,
                    std::shared_ptr<platform::AudioOutput> speaker, std::function<std::optional<std::string>()> readPasteboard) {
    // Input and output actions share this webhook executor with the run itself. Webhooks and input
    // actions follow `actionClock`, which may differ from the home's clock; the bridges and
    // openers keep to the home's.
    auto hooks = WebhookExecutor::make(settings, actionClock);
    InputActionExecutor::Dependencies in;
    in.settings = &settings;
    in.webhookExecutor = hooks;
    in.shortcutBridge = bridge();
    in.readPasteboard = std::move(readPasteboard);
    in.clock = &actionClock;
    in.log = logger();
    OutputActionExecutor::Dependencies out;
    out.settings = &settings;
    out.webhookExecutor = hooks;
    out.shortcutBridge = bridge();
    out.notifications = &notifications;
    out.opener = opener();
    out.pasteboard = dictation.pasteboard();
    out.events = std::make_shared<OutputActionEvents>();
    out.textToSpeech = std::make_shared<TextToSpeechService>(std::make_shared<platform::SpeechSynthesizer>(std::move(speaker)),
                                                             loop.get_executor());
    d.webhookExecutor = hooks;
    d.inputActions = InputActionExecutor::make(std::move(in));
    d.outputActions = OutputActionExecutor::make(std::move(out));
  }

  template <class T>
  bool drive(std::future<T>& f, platform::Clock::Duration step = {}, int rounds = 20000) {
    // Polls before it advances, so with a step of 100 ms and a future ready on the third poll the
    // clock has moved 200 ms. A zero step leaves the clock alone. The default 20000 rounds sleep
    // 200 microseconds each, which gives work on other threads at least 4 seconds of real time.
    for (int i = 0; i < rounds; ++i) {
      loop.restart();
      loop.poll();
      if (f.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
      if (step.count() > 0) clock.advance(step);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }
  // Runs one operation on the main loop to its end and returns its value; an exception from the
  // operation comes out of get. If it does not finish in time this throws instead, and the
  // operation stays suspended in the loop.
  template <class T>
  T await(boost::asio::awaitable<T> op, platform::Clock::Duration step = {}) {
    auto f = boost::asio::co_spawn(loop, std::move(op), boost::asio::use_future);
    if (!drive(f, step)) throw std::runtime_error("the operation did not finish");
    return f.get();
  }
  // For detached work that has no future to wait on, such as a note written in the background or
  // webhooks sent after a run. It sleeps about 10 ms in all by default and never advances the
  // manual clock, so waits on that clock do not end here.
  void settle(int rounds = 50) {
    for (int i = 0; i < rounds; ++i) {
      loop.restart();
      loop.poll();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
};

// Draws a new random id on each call, so a mode that should use the webhook has to be given this
// object's id. Fields not set here keep their defaults.
inline Webhook webhookNamed(std::string name, WebhookType type, std::string url) {
  Webhook w;
  w.id = platform::UUID::random();
  w.name = std::move(name);
  w.type = type;
  w.url = std::move(url);
  return w;
}

// Takes the category first and the message last, whereas the function made by logger takes the
// message first; both are strings, so a mix-up would compile.
inline PowerModeLogLine powerModeLine(std::string category, LogEntry::LogLevel level, std::string message) {
  return {std::move(category), level, std::move(message)};
}

}  // namespace orvale::testing
