#pragma once
// The typing surface in a temporary home for tests: the keyboard's home (suite, view model,
// haptics recorder), a proxy over a host field that records every call, the real autocorrect
// history, correction-quality log and shared log in the container, and a spell checker that
// answers from a table.

#include "keyboard/HostTextField.h"
#include "keyboard/KeyboardTestSupport.h"
#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/prediction/AutocorrectHistoryService.h"
#include "keyboard/prediction/CorrectionQualityLogService.h"
#include "keyboard/typing/KeyboardTyping.h"
#include "keyboard/typing/TypingServices.h"
#include "platform/store/Containers.h"
#include "platform/text/Text.h"

#include <boost/asio/thread_pool.hpp>

#include <map>

namespace orvale::keyboard::testing {

// The host field, with each proxy call written down ("insert:x", "delete", "move:-2").
// With `wholeContext` it hands over all of the text either side of the cursor, as a host
// whose proxy is not bounded would, instead of the field's window.
class RecordingProxy final : public platform::TextDocumentProxy {
public:
  HostTextField field;
  std::vector<std::string> calls;
  bool wholeContext = false;

  // The field's text with the cursor after `before` (and `after` behind it).
  void setText(std::string before, std::string after = "") {
    field.userDidEdit(before + after, platform::text::characterCount(before));
    calls.clear();
  }
  const std::string& text() const { return field.text(); }

  std::optional<std::string> documentContextBeforeInput() const override {
    if (wholeContext) return std::string(platform::text::prefix(field.text(), field.cursor()));
    return field.documentContextBeforeInput();
  }
  std::optional<std::string> documentContextAfterInput() const override {
    if (wholeContext) return std::string(platform::text::dropPrefix(field.text(), field.cursor()));
    return field.documentContextAfterInput();
  }
  void insertText(std::string_view t) override {
    calls.push_back("insert:" + std::string(t));
    field.insertText(t);
  }
  void deleteBackward() override {
    calls.push_back("delete");
    field.deleteBackward();
  }
  void adjustTextPositionByCharacterOffset(long offset) override {
    calls.push_back("move:" + std::to_string(offset));
    field.adjustTextPositionByCharacterOffset(offset);
  }
  std::optional<int> returnKeyType() const override { return field.returnKeyType(); }
};

// Services for key views: the suite's settings and sounds, nothing else.
inline std::shared_ptr<TypingServices> keyServices(std::shared_ptr<platform::UserDefaults> suite) {
  auto s = std::make_shared<TypingServices>();
  s->suite = std::move(suite);
  return s;
}

struct TypingHome {
  boost::asio::io_context loop;
  platform::ManualClock clock;
  KeyboardHome home{loop, clock};
  boost::asio::thread_pool pool{1};
  KeyboardLogWriter log{[this] { return std::optional(home.container); }, clock, pool.get_executor()};
  CorrectionQualityLogService quality{home.container / "correction_quality_log.json", log, pool.get_executor()};
  AutocorrectHistoryService history{home.suite, clock, log, loop.get_executor()};
  std::map<std::string, std::string> corrections;  // the spell checker's answers
  std::vector<bool> correctionStarts;               // whether each word it was asked for began a sentence
  std::shared_ptr<RecordingProxy> proxy = std::make_shared<RecordingProxy>();
  std::shared_ptr<KeyboardViewModel> viewModel = openViewModel();
  std::shared_ptr<TypingServices> services = makeServices();

  KeyboardTyping typing(bool withViewModel = true) {
    return KeyboardTyping(proxy, withViewModel ? std::weak_ptr<KeyboardViewModel>(viewModel) : std::weak_ptr<KeyboardViewModel>(),
                          services);
  }
  void setApp(std::string_view key, const platform::PropertyListValue& v) { home.appSet(key, v); }

  std::vector<CorrectionQualityEntry> qualityEntries() {
    quality.flush();
    return quality.entries();
  }
  // Every line of the shared log, whole (as JSON text).
  std::string logFile() {
    log.flush();
    auto bytes = platform::readFileBytes(home.container / "orvale_logs.jsonl");
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }
  std::vector<std::string> sounds() const { return home.sounds(); }

private:
  std::shared_ptr<KeyboardViewModel> openViewModel() {
    auto vm = home.open();
    vm->textDocumentProxy = proxy;
    return vm;
  }
  std::shared_ptr<TypingServices> makeServices() {
    auto s = std::make_shared<TypingServices>();
    s->suite = home.suite;
    s->correction = [this](std::string_view word, std::string_view, bool startsSentence) -> std::optional<std::string> {
      correctionStarts.push_back(startsSentence);
      auto it = corrections.find(std::string(word));
      if (it == corrections.end()) return std::nullopt;
      return it->second;
    };
    s->history = &history;
    s->qualityLog = &quality;
    s->log = &log;
    s->clock = &clock;
    s->executor = loop.get_executor();
    return s;
  }
};

}  // namespace orvale::keyboard::testing
