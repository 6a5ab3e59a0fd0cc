#pragma once
// The keyboard as the input method of a test's compositor: the typing home (view model,
// services, spell checker table, logs), the keyboard's side that the IBus engine drives too, and
// the Wayland front end serving it on the home's loop, which the test turns.

#include "keyboard/ibus/IBusKeyboard.h"
#include "keyboard/typing/TypingTestSupport.h"
#include "keyboard/wayland/WaylandInputMethodHost.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvale::keyboard::testing {

struct WaylandRig {
  TypingHome home;
  std::vector<std::string> kept;  // results kept on the clipboard
  std::vector<std::pair<WaylandConnection, std::string>> told;  // what the host said of its connection
  std::shared_ptr<IBusKeyboard> keyboard;
  std::unique_ptr<WaylandInputMethodHost> host;

  explicit WaylandRig(const std::filesystem::path& socket, std::chrono::milliseconds comeBackWithin = std::chrono::seconds(30)) {
    home.proxy.reset();
    IBusKeyboard::Dependencies d;
    d.viewModel = home.viewModel;
    d.services = home.services;
    d.apply = [this](std::uint64_t c, IBusEdit e) {
      if (host) host->apply(c, std::move(e));
    };
    d.showCandidates = [this](std::uint64_t c, std::vector<std::string> t, bool pick) {
      if (host) host->showCandidates(c, std::move(t), pick);
    };
    d.afterEdits = [this](std::function<void()> then) {
      if (host) host->afterEdits(std::move(then));
      else then();
    };
    d.keepResult = [this](const std::string& t) { kept.push_back(t); };
    keyboard = IBusKeyboard::create(std::move(d));
    WaylandInputMethodHost::Options o;
    o.display = socket.string();
    o.comeBackWithin = comeBackWithin;
    o.told = [this](WaylandConnection what, const std::string& line) { told.emplace_back(what, line); };
    host = WaylandInputMethodHost::start(o, keyboard, home.loop.get_executor());
  }
  ~WaylandRig() {
    host.reset();
    home.home.pump();
  }

  // The view model's dictation is possible: a provider is set and the app's session runs.
  void dictationReady() {
    home.viewModel->transcriptionProvider = KeyboardAIProviderInfo{"Applespeech", std::nullopt, true};
    home.home.startSession();
    home.viewModel->refreshTethraSessionState();
  }
};

}  // namespace orvale::keyboard::testing
