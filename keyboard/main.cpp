// The keyboard extension's entry point: the keyboard and the host field it types into, served
// as one page on loopback. It shares the app group's container with the app (ORVALE_HOME) and
// reaches the app only through it: the shared defaults, the notifications and the app's URL
// socket. It records no audio and makes no network call.
//
// With --ibus (how IBus starts it, from the component file) it is also the desktop's input
// method: the keyboard then types into the field of whichever app has focus, and its page
// shows which app that is. With --wayland it is instead the input method of a Wayland compositor
// that offers one (sway and the other wlroots compositors), for the apps there that type through
// the compositor rather than IBus.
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

// The keyboard's side reaches whichever front end serves it through the same calls; `slot` holds
// the host once started, as the host's events go to the keyboard's side made before it.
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

  // Typing into other apps: the IBus side starts before anything is served, so a missing daemon
  // ends the program with one line. The keyboard's side lives on the main loop, the engine on
  // its GLib thread; each reaches the other only through the host's posts.
  std::shared_ptr<keyboard::IBusKeyboard> otherApps;
  std::unique_ptr<keyboard::IBusEngineHost> ibus;
  std::unique_ptr<keyboard::WaylandInputMethodHost> wayland;
  if (arguments->ibus || arguments->wayland) {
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
    keyboard::IBusHotKey hotKey;
    if (auto key = keyboard::IBusHotKey::parse(
            keyboard::KeyboardSettings::load(controller->sharedDefaults().get()).dictationShortcut))
      hotKey = *key;
    if (arguments->ibus) {
      auto hostSlot = std::make_shared<keyboard::IBusEngineHost*>(nullptr);
      reachHost(k, hostSlot);
      otherApps = keyboard::IBusKeyboard::create(std::move(k));
      keyboard::IBusEngineHost::Options o;
      o.hotKey = hotKey;
      try {
        ibus = keyboard::IBusEngineHost::start(o, otherApps, platform::MainLoop::executor());
      } catch (const keyboard::IBusUnavailable& e) {
        std::cerr << "orvale-keyboard: " << e.what() << "\n";
        return 1;
      }
      *hostSlot = ibus.get();
      // Serving IBus is no use where the session's apps never reach it: the user hears how.
      if (auto hint = keyboard::ibusUnreachableHint([](const char* name) -> std::optional<std::string> {
            const char* v = std::getenv(name);
            if (!v) return std::nullopt;
            return std::string(v);
          }))
        std::cerr << "orvale-keyboard: " << *hint << "\n";
    } else {
      auto hostSlot = std::make_shared<keyboard::WaylandInputMethodHost*>(nullptr);
      reachHost(k, hostSlot);
      otherApps = keyboard::IBusKeyboard::create(std::move(k));
      keyboard::WaylandInputMethodHost::Options o;
      o.hotKey = hotKey;
      try {
        wayland = keyboard::WaylandInputMethodHost::start(o, otherApps, platform::MainLoop::executor());
      } catch (const keyboard::WaylandUnavailable& e) {
        std::cerr << "orvale-keyboard: " << e.what() << "\n";
        return 1;
      }
      *hostSlot = wayland.get();
    }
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

  asio::signal_set signals(platform::MainLoop::context(), SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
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
  });
  platform::MainLoop::run();
  auto& loop = platform::MainLoop::context();
  loop.restart();
  loop.poll();
  platform::HunspellTextChecker::shared().stopLoading();
  keyboard::flushPredictionStores();  // what the last handlers learned
  keyboard::CorrectionQualityLogService::shared().flush();  // its saves wait two seconds
  keyboard::KeyboardLogWriter::shared().flush();
  return 0;
}
