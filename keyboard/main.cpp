// The keyboard extension's entry point: the keyboard and the host field it types into, served
// as one page on loopback. It shares the app group's container with the app (ORVALE_HOME) and
// reaches the app only through it: the shared defaults, the notifications and the app's URL
// socket. It records no audio and makes no network call.
//
// With --ibus (how IBus starts it, from the component file) it is also the desktop's input
// method: the keyboard then types into the field of whichever app has focus, and its page
// shows which app that is. With --wayland it is instead the input method of a Wayland compositor
// that offers one (sway and the other wlroots compositors), for the apps there that type through
// the compositor rather than IBus; a compositor that goes away is waited for, and the program
// ends with 1 when none comes back.
//
//   orvale-keyboard [--port N] [--ibus | --wayland]
#include "core/Constants.h"
#include "keyboard/KeyboardViewController.h"
#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/ibus/IBusEngineHost.h"
#include "keyboard/ibus/IBusKeyboard.h"
#include "keyboard/prediction/CorrectionQualityLogService.h"
#include "keyboard/wayland/WaylandInputMethodHost.h"
#include "keyboard/wayland/WaylandSessionHint.h"
#include "keyboard/prediction/MultiLanguageSpellChecker.h"
#include "keyboard/prediction/PredictionStores.h"
#include "keyboard/typing/KeyboardSettings.h"
#include "keyboard/typing/TypingServices.h"
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/ShutdownAtExit.h"
#include "platform/spelling/TextChecker.h"
#include "platform/desktop/URLOpener.h"
#include "platform/desktop/UserNotificationCenter.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/WebServer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace orvale;

// The language the user dictates and types in, as the app stores it; "en" when none is set.
std::string spokenLanguage(platform::UserDefaults& suite) {
  try {
    if (auto code = suite.stringForKey(std::string(Constants::Keys::selectedDictationLanguage)); code && !code->empty())
      return *code;
  } catch (const std::exception&) {
  }
  return "en";
}

struct KeyboardArguments {
  std::uint16_t port = 0;
  bool ibus = false;
  bool wayland = false;
};

// The keyboard's side reaches whichever front end serves it through the same calls.
template <class Host>
void reachHost(keyboard::IBusKeyboard::Dependencies& k, std::shared_ptr<Host*> slot) {
  k.apply = [slot](std::uint64_t c, keyboard::IBusEdit e) {
    if (*slot) (*slot)->apply(c, std::move(e));
  };
  k.showCandidates = [slot](std::uint64_t c, std::vector<std::string> t, bool pick) {
    if (*slot) (*slot)->showCandidates(c, std::move(t), pick);
  };
  k.showAuxiliary = [slot](std::uint64_t c, std::string t) {
    if (*slot) (*slot)->showAuxiliary(c, std::move(t));
  };
  k.afterEdits = [slot](std::function<void()> then) {
    if (*slot) (*slot)->afterEdits(std::move(then));
    else then();
  };
  k.setHotKey = [slot](keyboard::IBusHotKey key) {
    if (*slot) (*slot)->setHotKey(key);
  };
}

// The front end starts before the keyboard's side exists (a front end that cannot serve ends the
// program before the data folder is touched); what it tells in the meantime waits on the loop,
// which runs once the keyboard's side is there.
struct LaterKeyboard final : keyboard::IBusEngineEvents {
  std::shared_ptr<keyboard::IBusKeyboard> to;
  template <class F>
  void with(F f) {
    if (to) f(*to);  // none when the program ended before it was made
  }
  void focusIn(std::uint64_t c, std::string client) override {
    with([&](auto& k) { k.focusIn(c, std::move(client)); });
  }
  void focusOut(std::uint64_t c) override {
    with([&](auto& k) { k.focusOut(c); });
  }
  void contextGone(std::uint64_t c) override {
    with([&](auto& k) { k.contextGone(c); });
  }
  void capabilities(std::uint64_t c, bool surrounding) override {
    with([&](auto& k) { k.capabilities(c, surrounding); });
  }
  void contentType(std::uint64_t c, unsigned purpose, unsigned hints) override {
    with([&](auto& k) { k.contentType(c, purpose, hints); });
  }
  keyboard::IBusFieldText surroundingText(std::uint64_t c, std::string t, std::size_t cursor, std::uint64_t applied) override {
    return to ? to->surroundingText(c, std::move(t), cursor, applied) : keyboard::IBusFieldText::stale;
  }
  void key(std::uint64_t c, keyboard::IBusKeyPress press) override {
    with([&](auto& k) { k.key(c, std::move(press)); });
  }
  void keyPassed(std::uint64_t c, bool nextTextSays) override {
    with([&](auto& k) { k.keyPassed(c, nextTextSays); });
  }
  void candidateClicked(std::uint64_t c, unsigned index) override {
    with([&](auto& k) { k.candidateClicked(c, index); });
  }
  void bounced(std::uint64_t c, std::vector<keyboard::IBusEdit> edits) override {
    with([&](auto& k) { k.bounced(c, std::move(edits)); });
  }
  void connectionChanged(bool on) override {
    with([&](auto& k) { k.connectionChanged(on); });
  }
};

std::optional<KeyboardArguments> parseArguments(int argc, char** argv) {
  KeyboardArguments args;
  std::uint16_t& port = args.port;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--ibus") {
      args.ibus = true;
    } else if (a == "--wayland") {
      args.wayland = true;
    } else if (a == "--port" && i + 1 < argc) {
      std::string v = argv[++i];
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 0 || n > 65535) {
        std::cerr << "orvale-keyboard: --port takes a number from 0 to 65535, not \"" << v << "\"\n";
        return std::nullopt;
      }
      port = static_cast<std::uint16_t>(n);
    } else {
      std::cerr << "orvale-keyboard: unknown argument \"" << a << "\"\nusage: orvale-keyboard [--port N] [--ibus | --wayland]\n";
      return std::nullopt;
    }
  }
  if (args.ibus && args.wayland) {
    std::cerr << "orvale-keyboard: --ibus and --wayland are two ways into other apps: give one\n";
    return std::nullopt;
  }
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ShutdownAtExit shutdownAtExit;  // the pool and the main loop end before static objects go
  auto arguments = parseArguments(argc, argv);
  if (!arguments) return 2;
  const auto port = &arguments->port;
  std::signal(SIGPIPE, SIG_IGN);

  // Typing into other apps: the front end starts before anything else, so a missing daemon or
  // compositor ends the program with one line, before the data folder is touched. Both it and
  // the keyboard's side live on the main loop.
  auto later = std::make_shared<LaterKeyboard>();
  std::unique_ptr<keyboard::IBusEngineHost> ibus;
  std::unique_ptr<keyboard::WaylandInputMethodHost> wayland;
  int exitCode = 0;
  std::function<void()> shutDown;  // set once everything it ends exists
  if (arguments->ibus) {
    try {
      ibus = keyboard::IBusEngineHost::start({}, later, platform::MainLoop::executor());
    } catch (const keyboard::IBusUnavailable& e) {
      std::cerr << "orvale-keyboard: " << e.what() << "\n";
      return 1;
    }
  } else if (arguments->wayland) {
    keyboard::WaylandInputMethodHost::Options o;
    o.told = [&](keyboard::WaylandConnection what, const std::string& line) {
      std::cerr << "orvale-keyboard: " << line << "\n";
      if (what != keyboard::WaylandConnection::gaveUp) return;
      exitCode = 1;
      if (shutDown) shutDown();
    };
    try {
      wayland = keyboard::WaylandInputMethodHost::start(o, later, platform::MainLoop::executor());
    } catch (const keyboard::WaylandUnavailable& e) {
      std::cerr << "orvale-keyboard: " << e.what() << "\n";
      return 1;
    }
  }

  auto& paths = platform::ContainerPaths::shared();

  keyboard::KeyboardViewController::Dependencies d;
  std::optional<fs::path> container;
  try {
    container = paths.appGroupContainer(Constants::appGroupIdentifier);
    paths.ensureAppGroupFolders(Constants::appGroupIdentifier);
    d.model.sharedDefaults =
        std::make_shared<platform::UserDefaults>(platform::UserDefaults::suite(paths, Constants::appGroupIdentifier));
  } catch (const platform::PrivateFolderError& e) {
    std::cerr << "orvale-keyboard: " << e.advice() << "\n";
    return 1;
  } catch (const std::exception& e) {
    // Without the app group the keyboard could reach neither the app nor its notifications.
    std::cerr << "orvale-keyboard: the data folder " << paths.home() << " cannot be used: " << e.what() << "\n";
    return 1;
  }
  try {
    const fs::path own = paths.home() / "OrvaleKeyboard";
    platform::ensurePrivateDirectory(own);
    d.ownDefaults = std::make_shared<platform::UserDefaults>(own / std::string(platform::UserDefaults::kFileName));
  } catch (const platform::PrivateFolderError& e) {
    std::cerr << "orvale-keyboard: " << e.advice() << "\n";
    return 1;
  } catch (const std::exception&) {
    // Full Access then starts off in every run
  }
  // A dictionary takes up to half a second to load: start it now, off the main loop, so the
  // first words typed are already checked.
  asio::post(platform::sharedPool(), [language = spokenLanguage(*d.model.sharedDefaults)] {
    keyboard::MultiLanguageSpellChecker::shared().prepare(language);
  });
  platform::URLOpener::Options o;
  o.container = *container;
  o.allowedSchemes = [] { return std::set<std::string>{}; };  // the keyboard opens only the app
  auto opener = std::make_shared<platform::URLOpener>(platform::MainLoop::executor(), o);
  d.model.openURL = [opener](std::string url) { return opener->open(std::move(url)); };
  // A wait for the app ends at once when nothing listens where the app takes its URLs.
  d.model.appSocketRefuses = [socket = *container / std::string(platform::URLScheme::socketName)] {
    return platform::appSocketRefuses(socket);
  };
  auto pasteboard = std::make_shared<platform::Pasteboard>(*container, platform::DesktopClipboard::ofSession());
  d.model.pasteboard = pasteboard;

  auto controller = keyboard::KeyboardViewController::create(std::move(d));

  std::shared_ptr<keyboard::IBusKeyboard> otherApps;
  if (ibus || wayland) {
    keyboard::IBusKeyboard::Dependencies k;
    k.viewModel = controller->viewModel;
    k.services = keyboard::TypingServices::forProcess(controller->sharedDefaults());
    k.keepResult = [pasteboard](const std::string& t) { pasteboard->setString(t); };
    k.tellUser = [](const std::string& title, const std::string& message) {
      platform::NotificationRequest request;
      request.identifier = "orvale.keyboard.notice";
      request.content.title = title;
      request.content.body = message;
      boost::asio::co_spawn(
          platform::MainLoop::executor(),
          [request]() -> boost::asio::awaitable<void> { co_await platform::UserNotificationCenter::shared().add(request); },
          boost::asio::detached);
    };
    if (ibus) {
      reachHost(k, std::make_shared<keyboard::IBusEngineHost*>(ibus.get()));
    } else {
      reachHost(k, std::make_shared<keyboard::WaylandInputMethodHost*>(wayland.get()));
      k.route = "the Wayland compositor";
    }
    otherApps = keyboard::IBusKeyboard::create(std::move(k));
    later->to = otherApps;
    if (auto key = keyboard::IBusHotKey::parse(
            keyboard::KeyboardSettings::load(controller->sharedDefaults().get()).dictationShortcut)) {
      if (ibus) ibus->setHotKey(*key);
      else wayland->setHotKey(*key);
    }
    // Serving IBus is no use where the session's apps never reach it: the user hears how.
    if (ibus)
      if (auto hint = keyboard::ibusUnreachableHint([](const char* name) -> std::optional<std::string> {
            const char* v = std::getenv(name);
            if (!v) return std::nullopt;
            return std::string(v);
          }))
        std::cerr << "orvale-keyboard: " << *hint << "\n";
    controller->typeIntoOtherApps(otherApps);
  }
  controller->viewDidLoad();

  ui::Runtime runtime(controller->scene(), platform::MainLoop::executor());
  ui::WebServer::Options web;
  web.port = *port;
  ui::WebServer server(runtime, web);
  try {
    server.start();
  } catch (const std::exception& e) {
    std::cerr << "orvale-keyboard: the page cannot be served on 127.0.0.1:" << *port << ": " << e.what() << "\n";
    return 1;
  }
  runtime.render();
  // The app's onboarding opens this page (where Full Access is switched on) from a 0600 file
  // in the container that lives as long as the keyboard runs; the name is a literal on both sides.
  const fs::path pageAddress = *container / "orvale-keyboard.address";
  try {
    platform::writeFileAtomically(pageAddress, server.url() + "\n");
  } catch (const std::exception&) {
    // without it the onboarding's Open Settings opens nothing; the keyboard works as ever
  }
  // The address with its token goes to the terminal only, never to the shared log.
  std::printf("Orvale Keyboard is running at %s\n", server.url().c_str());
  std::fflush(stdout);

  shutDown = [&] {
    // A dictionary still loading would hold the exit until it is done.
    platform::HunspellTextChecker::shared().stopLoading();
    // Learning waits 2 s before it is saved; the last words typed are written now.
    keyboard::flushPredictionStores();
    runtime.setScenePhase(ui::ScenePhase::background);
    runtime.render();
    std::error_code removed;
    fs::remove(pageAddress, removed);
    server.stop();
    if (ibus) ibus->stop();
    if (wayland) wayland->stop();
    platform::MainLoop::stop();
  };
  asio::signal_set signals(platform::MainLoop::context(), SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (!ec) shutDown();
  });
  platform::MainLoop::run();
  auto& loop = platform::MainLoop::context();
  loop.restart();
  loop.poll();
  platform::HunspellTextChecker::shared().stopLoading();
  keyboard::flushPredictionStores();  // what the last handlers learned
  keyboard::CorrectionQualityLogService::shared().flush();  // its saves wait two seconds
  keyboard::KeyboardLogWriter::shared().flush();
  return exitCode;
}
