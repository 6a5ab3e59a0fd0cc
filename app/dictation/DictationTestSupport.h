#pragma once
// What the dictation tests share: a settings store on a private home, a scripted on-device
// language model and a scripted Whisper engine.

#include "app/persistence/SharedSettingsTestSupport.h"
#include "core/models/AIProviderConfig.h"
#include "platform/OnDeviceLanguageModel.h"
#include "platform/WhisperEngine.h"

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvale::testing {

struct DictationSettings {
  SettingsHome home;
  std::unique_ptr<SharedSettings> settings = home.open();

  // Stores a configuration (key included) for its provider, replacing an earlier one.
  void configure(AIProviderConfig config) {
    auto list = settings->configuredAIProviders.get();
    std::erase_if(list, [&](const AIProviderConfig& c) { return c.provider == config.provider; });
    list.push_back(std::move(config));
    settings->configuredAIProviders = list;
  }
  // A configuration with the key and none of the optional models filled in.
  static AIProviderConfig bare(AIProvider provider, std::string key = "sk-test") {
    auto c = AIProviderConfig::make(provider, std::move(key));
    c.transcriptionModel = c.translationModel = c.formattingModel = c.powerModeModel = std::nullopt;
    return c;
  }
};

// A language model whose availability and replies the test sets; it records what it was asked.
class ScriptedLanguageModel final : public platform::OnDeviceLanguageModel {
public:
  platform::LanguageModelAvailability state = platform::LanguageModelAvailability::available;
  std::string reply = "Formatted.";
  std::vector<std::string> snapshots;  // the growing reply of a streamed answer
  std::optional<std::string> failure;  // thrown by the session
  std::vector<std::string> instructions, prompts;

  platform::LanguageModelAvailability availability() const override { return state; }
  std::unique_ptr<platform::LanguageModelSession> makeSession(std::string i) override {
    instructions.push_back(i);
    return std::make_unique<Session>(*this);
  }

private:
  struct Session final : platform::LanguageModelSession {
    explicit Session(ScriptedLanguageModel& m) : model(m) {}
    ScriptedLanguageModel& model;
    boost::asio::awaitable<std::string> respond(std::string prompt) override {
      model.prompts.push_back(prompt);
      if (model.failure) throw std::runtime_error(*model.failure);
      co_return model.reply;
    }
    boost::asio::awaitable<void> streamResponse(std::string prompt, SnapshotHandler snapshot) override {
      model.prompts.push_back(prompt);
      for (const auto& s : model.snapshots) co_await snapshot(s);
      if (model.failure) throw std::runtime_error(*model.failure);
    }
  };
};

// A Whisper engine that answers from a script and records the options it was given.
struct ScriptedWhisper {
  std::vector<platform::WhisperResult> results{{"  hello from whisper \n"}};
  std::optional<std::string> loadFailure, transcribeFailure;
  bool withTokenizer = true;
  int loads = 0;
  std::vector<platform::WhisperEngineConfig> configs;
  std::vector<platform::WhisperDecodingOptions> options;
  // When set, loading waits for this timer (lets a test overlap two transcriptions).
  std::function<boost::asio::awaitable<void>()> duringLoad;

  struct Tokenizer final : platform::WhisperTokenizer {
    std::vector<int> encode(const std::string& text) const override {
      std::vector<int> out;
      for (unsigned char c : text)
        if (c != ' ') out.push_back(c);
      return out;
    }
  };
  struct Pipeline final : platform::WhisperPipeline {
    explicit Pipeline(ScriptedWhisper& s) : script(s) {}
    ScriptedWhisper& script;
    Tokenizer tok;
    const platform::WhisperTokenizer* tokenizer() const override { return script.withTokenizer ? &tok : nullptr; }
    boost::asio::awaitable<std::vector<platform::WhisperResult>> transcribe(std::string,
                                                                           platform::WhisperDecodingOptions o) override {
      script.options.push_back(o);
      if (script.transcribeFailure) throw std::runtime_error(*script.transcribeFailure);
      co_return script.results;
    }
  };

  platform::WhisperEngineLoader loader() {
    return [this](platform::WhisperEngineConfig c) -> boost::asio::awaitable<std::unique_ptr<platform::WhisperPipeline>> {
      ++loads;
      configs.push_back(c);
      if (duringLoad) co_await duringLoad();
      if (loadFailure) throw std::runtime_error(*loadFailure);
      co_return std::make_unique<Pipeline>(*this);
    };
  }
};

}  // namespace orvale::testing
