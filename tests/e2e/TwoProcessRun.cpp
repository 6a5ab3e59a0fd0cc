/*
 * Runs the app and the keyboard as child processes on one temporary home and drives the keyboard's
 * page like a user, turning what goes wrong into a gtest failure with the processes' output. A
 * test calls startApp, then startKeyboard, which sets the page handle that the later steps use
 * without checking it, then linkToWhatsApp, and dictate as often as it likes. Steps act through
 * the page and read the outcome from the page, the app group's defaults or the URL file. The times
 * noted by speak and linkToWhatsApp tell dictate when the words have been played. history is read
 * once stop has ended both processes.
 */
#include "tests/e2e/TwoProcessRun.h"

#include "app/persistence/CoreDataManager.h"
#include "app/persistence/PersistenceController.h"
#include "core/Constants.h"
#include "core/models/LogEntry.h"
#include "core/services/SharedLogFile.h"
#include "platform/Bundle.h"
#include "platform/store/CloudMirror.h"
#include "platform/store/Containers.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/store/UserDefaults.h"
#include "tests/support/SpokenAudio.h"

#include <boost/asio/io_context.hpp>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace orvale::testing::e2e {

namespace fs = std::filesystem;
namespace K = Constants::Keys;
using namespace std::chrono_literals;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

namespace {

// Goes into the JSON of the select message unescaped, so it must hold no quote or backslash.
constexpr const char* kWhatsAppBundleId = "net.whatsapp.WhatsApp";

// Keeps the end, where the latest output is. The size is in bytes: of 3500 bytes the last 3000
// remain behind an ellipsis, and the cut can fall inside a multi-byte character.
std::string tail(const std::string& text, std::size_t n = 3000) {
  return text.size() <= n ? text : "…" + text.substr(text.size() - n);
}

}  // namespace

// When neither place applies, the path beside the test is returned although no file is there, so
// the failure to start names a full path.
fs::path buildProgram(const fs::path& folder, const std::string& name) {
  const auto beside = platform::Bundle::programFolder() / name;
  if (fs::exists(beside)) return beside;
  // A variable that is set but empty counts as unset; otherwise the result would be a path
  // relative to the working directory.
  if (const char* build = std::getenv("ORVALE_BUILD_DIR"); build != nullptr && *build != '\0')
    return fs::path(build) / folder / name;
  return beside;
}

// A node that is not there yet gives false, so this can be polled while a page builds up. An empty
// text matches any node that exists.
bool shows(const UIClient& c, const std::string& id, const std::string& text) {
  auto n = c.findById(id);
  return n && c.textOf(n->id).find(text) != std::string::npos;
}

// The script and the silent microphone file must exist before startApp, which puts the bin folder
// on the app's PATH and names the file in its environment.
TwoProcessRun::TwoProcessRun() {
  const auto bin = path() / "bin";
  fs::create_directories(bin);
  const auto stub = bin / "xdg-open";
  {
    std::ofstream out(stub);
    // Each call appends one line, its arguments joined by spaces, which returnedTo reads back. The
    // path stands in single quotes in the script, so it must not contain one itself. The non-zero
    // exit code tells the caller that nothing was opened.
    out << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (path() / "returned-to.txt").string() << "'\nexit 3\n";
  }
  fs::permissions(stub, fs::perms::owner_all);
  // Until a test speaks, the microphone is silence.
  microphone_ = writeMicrophone(path(), kLeadInSeconds, {});
}

// Also does the work when a test ends early without stop(); resetting an empty handle does
// nothing.
TwoProcessRun::~TwoProcessRun() {
  // The page first, then the processes: ChildProcess kills and reaps whatever still runs.
  page.reset();
  keyboard.reset();
  app.reset();
}

double TwoProcessRun::speak(const std::string& words) {
  const auto speech = speakToPCM16k(words, path(), 150, "en-us+f2");
  microphone_ = writeMicrophone(path(), kLeadInSeconds, speech);
  // Only the words count here, not the lead-in, which dictate adds itself. For example, 48000
  // samples at a rate of 16000 would be 3.0 seconds.
  speechSeconds_ = static_cast<double>(speech.size()) / kMicrophoneRate;
  // With the app running, the new file plays from its start now.
  if (app) spokenAt_ = std::chrono::steady_clock::now();
  return speechSeconds_;
}

AssertionResult TwoProcessRun::startApp(std::vector<std::string> environment) {
  const char* inherited = std::getenv("PATH");
  // The bin folder comes first, so a lookup of xdg-open finds the script before an installed one.
  // The rest of PATH stays, for the other programs the app may need.
  environment.push_back("PATH=" + (path() / "bin").string() + ":" + (inherited ? inherited : "/usr/bin:/bin"));
  environment.push_back("XDG_CONFIG_HOME=" + (path() / "config").string());
  environment.push_back("ORVALE_AUDIO_INPUT=file:" + microphone_.string());
  try {
    app = std::make_unique<OrvaleProcess>(path(), std::vector<std::string>{"--port", "0"}, environment);
  } catch (const std::exception& e) {
    return AssertionFailure() << "orvale could not be started (" << OrvaleProcess::program() << "): " << e.what();
  }
  const auto line = app->firstLine(60s);
  if (line.find("Orvale is running at") == std::string::npos) {
    // Gives a process that is just ending up to two seconds more, so that its last error output
    // can reach the message.
    app->wait(2s);
    return AssertionFailure() << "orvale printed no address within 60 s: \"" << line << "\"\n" << tail(app->err);
  }
  return AssertionSuccess();
}

// The caller's arguments follow the port option, but the three environment entries set here
// replace the caller's entries of the same name, so the keyboard always shares this run's home. An
// exception from the start or the connection becomes an assertion failure.
AssertionResult TwoProcessRun::startKeyboard(std::vector<std::string> arguments,
                                             std::map<std::string, std::optional<std::string>> environment) {
  const auto program = buildProgram("keyboard", "orvale-keyboard");
  arguments.insert(arguments.begin(), {"--port", "0"});
  environment["ORVALE_HOME"] = path().string();
  environment["XDG_CONFIG_HOME"] = (path() / "config").string();
  // An entry without a value, which is not the same as an empty string. It is assigned after the
  // caller's entries, so no cloud folder can be passed in through them.
  environment["ORVALE_CLOUD_FOLDER"] = std::nullopt;
  try {
    keyboard = std::make_unique<ChildProcess>(program, std::move(arguments), std::move(environment));
  } catch (const std::exception& e) {
    return AssertionFailure() << "orvale-keyboard could not be started (" << program << "): " << e.what();
  }
  const auto line = keyboard->firstLine(60s);
  std::smatch m;
  // The match keeps iterators into the line, so the line must stay a named variable for as long as
  // m[1] is read.
  if (!std::regex_search(line, m, std::regex(R"((http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+))")))
    return AssertionFailure() << "orvale-keyboard printed no address within 60 s: \"" << line << "\"\n" << tail(keyboard->err);
  try {
    page = UIClient::connect(m[1].str(), 20s);
  } catch (const std::exception& e) {
    return AssertionFailure() << "the keyboard's page did not connect: " << e.what();
  }
  if (!page->waitForId("voice.main", 20s)) return AssertionFailure() << "the keyboard's page showed no main button";
  auto toggle = page->findById("host.fullAccess");
  if (!toggle || !page->send(toggle->id, "toggle", R"({"flag":true})"))
    return AssertionFailure() << "the page has no Full Access toggle";
  // Sending the toggle is not the end of the step: only the page's own state shows that it took
  // effect. A node that lacks the property counts as not on yet.
  if (!page->waitUntil([](const UIClient& c) { 
        auto t = c.findById("host.fullAccess");
        return t && t->props.contains("isOn") && t->props.at("isOn") == "true";
      }, 10s))
    return AssertionFailure() << "Full Access did not turn on";
  return AssertionSuccess();
}

// Needs both processes running. Each press waits for what the one before it brought up, so a
// failure names the exact stage that was not reached.
AssertionResult TwoProcessRun::linkToWhatsApp() {
  if (!page->tap("voice.link")) return AssertionFailure() << "the keyboard shows no Link button";
  if (!page->waitForId("picker.tethra", 10s)) return AssertionFailure() << "Link opened no app picker";
  auto wheel = page->findById("picker.wheel");
  if (!wheel || !page->send(wheel->id, "select", std::string(R"({"text":")") + kWhatsAppBundleId + "\"}"))
    return AssertionFailure() << "the app picker has no wheel";
  // The selection must show on the page before Start is pressed, or the session could start for
  // whichever app the wheel held before.
  if (!page->waitUntil([](const UIClient& c) {
        auto w = c.findById("picker.wheel");
        return w && w->string("selection") == kWhatsAppBundleId;
      }, 10s))
    return AssertionFailure() << "WhatsApp could not be selected";
  if (!page->tap("picker.confirm")) return AssertionFailure() << "the app picker has no Start button";
  if (!page->waitForId("voice.endSession", 30s))
    return AssertionFailure() << "the keyboard never showed the running session (session active in the app group: "
                              << appGroupString(K::tethraSessionActive).value_or("(unset)") << ")\n"
                              << output();
  // Taken when the session is seen, which is later than the engine's start. dictate counts from
  // here, so its wait comes out slightly long rather than cutting off the words.
  sessionSeen_ = std::chrono::steady_clock::now();
  // The URL file is read afresh on each poll, and a line has to equal the URL exactly.
  if (!waitFor([&] {
        for (const auto& url : returnedTo())
          if (url == "whatsapp://") return true;
        return false;
      }, 15s))
    return AssertionFailure() << "the app never returned to whatsapp:// (asked to open: " << returnedTo().size() << " URLs)\n"
                              << output();
  return AssertionSuccess();
}

// Returns only when the page reports exactly this text, so the next step does not act on the
// field's older content.
AssertionResult TwoProcessRun::typeIntoField(const std::string& text) {
  if (!page->type("host.field", text, text.size())) return AssertionFailure() << "the page has no host field";
  if (!page->waitUntil([&](const UIClient& c) { return c.findById("host.field")->string("value") == text; }, 10s))
    return AssertionFailure() << "the host field did not take \"" << text << "\" (it holds \"" << field() << "\")";
  return AssertionSuccess();
}

// The main button's label is the evidence for the mode: it has to contain "Edit text" within ten
// seconds.
AssertionResult TwoProcessRun::turnEditModeOn() {
  auto main = page->findById("voice.main");
  if (!main || !page->send(main->id, "longPress", R"({"value":1.0,"dx":0})"))
    return AssertionFailure() << "the main button takes no long press";
  if (!page->waitUntil([](const UIClient& c) { return c.textOf(c.findById("voice.main")->id).find("Edit text") != std::string::npos; }, 10s))
    return AssertionFailure() << "edit mode did not turn on";
  return AssertionSuccess();
}

// Success means that recording has ended, not that a transcript has arrived; fieldBecomes or
// fieldHolds waits for that. A status key that is not set reads as an empty string, which counts
// as not recording.
AssertionResult TwoProcessRun::dictate(const std::function<AssertionResult()>& during, const std::function<bool()>& press) {
  auto status = [&] { return appGroupString(K::tethraProcessingStatus).value_or(""); };
  auto main = [&] { return press ? press() : page->tap("voice.main"); };
  if (!main()) return AssertionFailure() << "the keyboard shows no main button";
  if (!waitFor([&] { return status() == "recording" || status() == "streaming"; }, 15s))
    return AssertionFailure() << "the app did not start recording (status \"" << status() << "\")\n" << output();
  // The end of the words is a fixed point in time, so the time spent in this callback is part of
  // the wait and not added to it.
  if (during)
    if (auto r = during(); !r) return r;
  // The words play from the engine's start (before the session was seen) plus the lead-in.
  const auto wordsEnd = std::max(sessionSeen_, spokenAt_) +
                        std::chrono::milliseconds(static_cast<int>((kLeadInSeconds + speechSeconds_ + 0.5) * 1000));
  // Keeps the recording going for at least one second more, even if the words are long over. With
  // 2.5 seconds of speech they end 4 + 2.5 + 0.5 = 7 seconds after the later of the two start
  // times; if the callback returns at 9 seconds, the second press comes at about 10.
  const auto earliest = std::chrono::steady_clock::now() + 1s;
  // A condition that is never true makes this a plain pause, during which waitFor goes on reading
  // both processes' output. The result is false by design and is ignored.
  waitFor([] { return false; }, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::max(wordsEnd, earliest) - std::chrono::steady_clock::now()));
  if (!main()) return AssertionFailure() << "the main button went away while recording";
  if (!waitFor([&] { return status() != "recording" && status() != "streaming"; }, 15s))
    return AssertionFailure() << "the app did not stop recording (status \"" << status() << "\")\n" << output();
  return AssertionSuccess();
}

AssertionResult TwoProcessRun::fieldBecomes(const std::string& expected, std::chrono::milliseconds limit) {
  return fieldHolds([&](const std::string& text) { return text == expected; }, "\"" + expected + "\"", limit);
}

// A missing field counts as not there yet, while a field without a value is tested as an empty
// string. With a limit of zero the loop does not run and the step fails, unlike waitFor, which
// tests its condition at least once.
AssertionResult TwoProcessRun::fieldHolds(const std::function<bool(const std::string&)>& wanted, const std::string& what,
                                          std::chrono::milliseconds limit) {
  bool done = false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    // Waits in slices of 200 ms so that the processes' output is read in between. The last slice
    // may begin just before the deadline, so the whole can exceed the limit by about one slice.
    done = page->waitUntil(
        [&](const UIClient& c) {
          auto f = c.findById("host.field");
          return f && wanted(f->string("value").value_or(""));
        },
        200ms);
    if (app) app->drain();
    if (keyboard) keyboard->drain();
  }
  if (done) return AssertionSuccess();
  return AssertionFailure() << "the host field holds \"" << field() << "\", not " << what << " (app status \""
                            << appGroupString(K::tethraProcessingStatus).value_or("") << "\", result \""
                            << appGroupString(K::tethraTranscriptionResult).value_or("") << "\")\n"
                            << output();
}

// A failure of the keyboard does not keep the app from being ended; the problems of both are
// collected into one message. The process handles stay set afterwards, so output() still works,
// but the page is gone and field() returns an empty string.
AssertionResult TwoProcessRun::stop() {
  page.reset();
  std::ostringstream problems;
  // The list needs one element type, hence the cast of the app's pointer to its base class.
  for (auto* child : {keyboard.get(), static_cast<ChildProcess*>(app.get())}) {
    if (!child) continue;
    const char* name = child == keyboard.get() ? "orvale-keyboard" : "orvale";
    child->signal(SIGTERM);
    const auto code = child->wait(30s);
    // An exit code that is absent also differs from 0, so a process still running after its 30
    // seconds is reported as well.
    if (code != 0)
      problems << name << " ended with " << (code ? std::to_string(*code) : "nothing: still running after 30 s") << "\n"
               << tail(child->err) << "\n";
  }
  if (problems.str().empty()) return AssertionSuccess();
  return AssertionFailure() << problems.str();
}

// An empty string can mean an empty field, a missing one or no page at all.
std::string TwoProcessRun::field() const {
  auto n = page ? page->findById("host.field") : std::nullopt;
  return n ? n->string("value").value_or("") : "";
}

// Created on first use and kept until the run is destroyed, which is how long the reference is
// valid.
platform::UserDefaults& TwoProcessRun::suite() const {
  if (!suite_)
    suite_ = std::make_unique<platform::UserDefaults>(platform::UserDefaults::suite(home.paths(), Constants::appGroupIdentifier));
  return *suite_;
}

std::optional<std::string> TwoProcessRun::appGroupString(std::string_view key) const {
  return suite().stringForKey(std::string(key));
}

double TwoProcessRun::appGroupDouble(std::string_view key) const { return suite().doubleForKey(std::string(key)); }

std::optional<std::string> TwoProcessRun::pasteboard() const {
  return platform::Pasteboard::inAppGroup(home.paths(), Constants::appGroupIdentifier).string();
}

// Before the first request there is no file, and the result is an empty list.
std::vector<std::string> TwoProcessRun::returnedTo() const {
  std::vector<std::string> urls;
  std::ifstream in(path() / "returned-to.txt");
  for (std::string line; std::getline(in, line);) urls.push_back(line);
  return urls;
}

// Opens the record store in the test's own process with the app's persistence classes, with log
// lines discarded. The order of the locals matters: the manager holds a pointer to the persistence
// controller, and both use the loop's executor, so they must be destroyed before what they use.
std::vector<TranscriptionRecord> TwoProcessRun::history() const {
  boost::asio::io_context loop;
  PersistenceController::Dependencies p;
  p.container = home.paths().appGroupContainer(Constants::appGroupIdentifier);
  p.fallbackFolder = home.paths().appSupport();
  p.mainExecutor = loop.get_executor();
  p.log = [](std::string, std::string, LogEntry::LogLevel) {};
  PersistenceController persistence(std::move(p));
  CoreDataManager::Dependencies m;
  m.persistence = &persistence;
  m.executor = loop.get_executor();
  m.log = [](std::string, std::string, LogEntry::LogLevel) {};
  CoreDataManager manager(std::move(m));
  // Nothing else runs this loop, so handlers queued during construction run only here. It must
  // come before the history is read, and it does not block when none are ready.
  loop.poll();
  return manager.transcriptionHistory.get();
}

std::string TwoProcessRun::sharedLog() {
  // Read under the writers' lock: the app trims the file in place now and then, and a plain
  // read at that moment sees only part of it.
  return SharedLogFile(home.paths().appGroupContainer(Constants::appGroupIdentifier) / std::string(sharedLogFileName))
      .readAll()
      .value_or("");
}

// Reads the pending output first, so the message includes the latest lines. Each process gives at
// most its last 3000 bytes.
std::string TwoProcessRun::output() {
  std::string out;
  if (app) {
    app->drain();
    out += "orvale: " + tail(app->err) + "\n";
  }
  if (keyboard) {
    keyboard->drain();
    out += "orvale-keyboard: " + tail(keyboard->err) + "\n";
  }
  // The shared log both processes write, its last lines.
  std::ifstream log(home.paths().appGroupContainer(Constants::appGroupIdentifier) / std::string(sharedLogFileName));
  std::deque<std::string> last;
  // A sliding window of 40 lines: of 100 lines, 61 to 100 remain. A missing log leaves just the
  // heading.
  for (std::string line; std::getline(log, line);) {
    last.push_back(line);
    if (last.size() > 40) last.pop_front();
  }
  out += "shared log:\n";
  for (const auto& line : last) out += line + "\n";
  return out;
}

// The condition is tested before the deadline, so it is asked at least once even with a limit of
// zero, and once more after the last sleep before the wait gives up.
bool TwoProcessRun::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (app) app->drain();
    if (keyboard) keyboard->drain();
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace orvale::testing::e2e
