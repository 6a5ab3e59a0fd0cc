#pragma once
// The keyboard serving a private IBus for one test: the typing home (view model, services, spell
// checker table, logs), the keyboard's IBus side and the engine host on the keyboard's loop. Apps
// are `IBusTestApp`s made with `app()`.

#include "keyboard/ibus/IBusEngineHost.h"
#include "keyboard/ibus/IBusKeyboard.h"
#include "keyboard/ibus/testing/IBusTestApp.h"
#include "keyboard/ibus/testing/IBusTestBus.h"
#include "keyboard/typing/TypingTestSupport.h"

#include <ibus.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace orvale::keyboard::testing {

struct IBusRig {
  IBusTestBus ibus;
  TypingHome home;
  std::vector<std::string> kept;  // results kept on the clipboard
  std::vector<std::string> told;  // what the user was told outside the field (title: message)
  std::shared_ptr<IBusKeyboard> keyboard;
  std::unique_ptr<IBusEngineHost> host;

  explicit IBusRig(bool keepDisplay = false) : ibus(keepDisplay) {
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
    d.showAuxiliary = [this](std::uint64_t c, std::string t) {
      if (host) host->showAuxiliary(c, std::move(t));
    };
    d.afterEdits = [this](std::function<void()> then) {
      if (host) host->afterEdits(std::move(then));
      else then();
    };
    d.keepResult = [this](const std::string& t) { kept.push_back(t); };
    d.tellUser = [this](const std::string& title, const std::string& message) { told.push_back(title + ": " + message); };
    keyboard = IBusKeyboard::create(std::move(d));
    host = IBusEngineHost::start({}, keyboard, home.loop.get_executor());
  }
  ~IBusRig() {
    host.reset();
    home.home.pump();
  }

  // Picks `engine` as IBus's global engine, as the user does. The daemon answers once it made
  // the engine, which this process makes on the keyboard's loop: the loop turns meanwhile.
  bool pickGlobalEngine(IBusBus* bus, const char* engine = "orvale") {
    auto picked = std::async(std::launch::async, [bus, engine] { return ibus_bus_set_global_engine(bus, engine) != FALSE; });
    home.home.waitFor([&] { return picked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                      std::chrono::seconds(30));
    return picked.get();
  }

  std::unique_ptr<IBusTestApp> app(IBusTestApp::Options o = {}) {
    return std::make_unique<IBusTestApp>(home.loop, std::move(o));
  }
  // Pumps until `done` holds while the user has stopped typing: the clock moves on by the
  // candidate window's pause at every turn.
  bool pumpPaused(IBusTestApp& app, const std::function<bool()>& done) {
    return app.pump([&] {
      home.clock.advance(platform::seconds(IBusKeyboard::kCandidatePause));
      return done();
    });
  }
  // Turns the loops for a while (for "nothing arrives" checks), the clock moving on as above.
  void settlePaused(IBusTestApp& app) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    pumpPaused(app, [&] { return std::chrono::steady_clock::now() >= until; });
  }
  // The view model's dictation is possible: a provider is set and the app's session runs.
  void dictationReady() {
    home.viewModel->transcriptionProvider = KeyboardAIProviderInfo{"Applespeech", std::nullopt, true};
    home.home.startSession();
    home.viewModel->refreshTethraSessionState();
  }
};

}  // namespace orvale::keyboard::testing
