// The app's entry point: one app per home, its scene served to a browser on loopback, its URL
// scheme answered on a socket in the app-group container, and an orderly end on SIGINT/SIGTERM.
//
//   orvale [--port N] [--open-url URL]
//   orvale [--port N] --open-page [URL]   (the desktop entry: shows the app's page in the browser)
//   orvale --version
#include "app/OrvaleBuildInfo.h"
#include "app/diagnostics/CloudKitLogSync.h"
#include "app/persistence/PersistenceController.h"
#include "app/powermodes/execution/PowerModeOrchestrator.h"
#include "app/powermodes/execution/ShortcutBridge.h"
#include "app/screens/onboarding/OnboardingView.h"
#include "app/share/ShareContentSweep.h"
#include "app/navigation/ShareHandOffInbox.h"
#include "app/startup/DesktopOpener.h"
#include "app/startup/InstanceLock.h"
#include "app/startup/OrvaleApp.h"
#include "app/startup/RunningAppAddress.h"
#include "app/startup/URLSchemeServer.h"
#include "app/tethra/TethraAppSchemes.h"
#include "core/Constants.h"
#include "core/LogSanitizer.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/ShutdownAtExit.h"
#include "platform/desktop/URLOpener.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/WebServer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_future.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace orvale;

constexpr const char* kUsage =
    "usage: orvale [--port N] [--open-url URL]\n       orvale [--port N] --open-page [URL]\n       orvale --version\n";

struct CommandLine {
  bool version = false;
  std::uint16_t port = 0;
  std::optional<std::string> openURL;
  // Started from the desktop (its entry, a file manager, a browser handing on an orvale: URL):
  // the page is shown in the browser once served, and the address stays off the terminal.
  bool openPage = false;
};

bool isAppURL(std::string_view text) { return platform::bareScheme(text) == platform::URLScheme::scheme; }

// The command line, or nothing (after saying why) when it is not understood.
std::optional<CommandLine> parse(int argc, char** argv) {
  CommandLine cl;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--version") {
      cl.version = true;
    } else if (a == "--port" && i + 1 < argc) {
      std::string v = argv[++i];
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 0 || n > 65535) {
        std::cerr << "orvale: --port takes a number from 0 to 65535, not \"" << v << "\"\n";
        return std::nullopt;
      }
      cl.port = static_cast<std::uint16_t>(n);
    } else if (a == "--open-url") {
      if (i + 1 >= argc) {
        std::cerr << "orvale: --open-url needs a URL\n" << kUsage;
        return std::nullopt;
      }
      cl.openURL = argv[++i];
    } else if (a == "--open-page") {
      cl.openPage = true;
      // The entry's %u: an orvale: URL when one is being opened, else nothing.
      if (i + 1 < argc && isAppURL(argv[i + 1])) cl.openURL = argv[++i];
    } else if (isAppURL(a) && !cl.openURL) {
      cl.openURL = std::string(a);  // a lone orvale: URL, as a desktop's handler passes it
    } else {
      std::cerr << "orvale: unknown argument \"" << a << "\"\n" << kUsage;
      return std::nullopt;
    }
  }
  return cl;
}

// Waits until every log line written so far is in the file.
void drainLog() {
  auto drained = asio::co_spawn(
      platform::sharedPool(),
      []() -> asio::awaitable<void> {
        // Twice: a line being written may itself hop once more onto the log's strand.
        co_await SharedLogManager::shared().logFileSize();
        co_await SharedLogManager::shared().logFileSize();
      },
      asio::use_future);
  drained.wait_for(std::chrono::seconds(5));
}

// Hands the URL to the app already running for this home: its answer, or nothing.
std::optional<std::string> handToRunningApp(const fs::path& socket, const std::string& url,
                                            std::chrono::milliseconds patience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (auto answer = platform::sendURLToApp(socket, url)) return answer;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int runApp(const CommandLine& cl) {
  std::signal(SIGPIPE, SIG_IGN);
  auto& paths = platform::ContainerPaths::shared();
  fs::path container, support;
  try {
    container = paths.appGroupContainer(Constants::appGroupIdentifier);
    support = paths.appSupport();
    paths.ensureAppGroupFolders(Constants::appGroupIdentifier);
    paths.ensureAppFolders();
  } catch (const platform::PrivateFolderError& e) {
    std::cerr << "orvale: " << e.advice() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "orvale: the data folder " << paths.home() << " cannot be used: " << e.what() << "\n";
    return 1;
  }
  const fs::path socket = container / std::string(platform::URLScheme::socketName);

  // What a second start hands to the running app: its URL, or for the desktop entry the bare
  // scheme, which brings the running app's page up (its DesktopOpener shows it).
  const std::optional<std::string> handOff =
      cl.openURL ? cl.openURL : (cl.openPage ? std::optional<std::string>(std::string(platform::URLScheme::scheme) + "://") : std::nullopt);
  if (cl.openURL) {
    if (auto refused = platform::URLScheme::refusal(*cl.openURL)) {
      std::cerr << "orvale: " << refused->substr(std::strlen("error: ")) << "\n";
      return 2;
    }
  }
  if (handOff) {
    if (auto answer = handToRunningApp(socket, *handOff, std::chrono::milliseconds(0))) {
      if (*answer == platform::URLScheme::okAnswer) return 0;
      std::cerr << "orvale: the running app refused the URL: " << *answer << "\n";
      return 1;
    }
  }

  InstanceLock lock(support / InstanceLock::kFileName);
  if (!lock.held()) {
    // Another orvale holds this home; when it is still starting, its socket opens shortly.
    if (handOff)
      if (auto answer = handToRunningApp(socket, *handOff, std::chrono::seconds(3)))
        return *answer == platform::URLScheme::okAnswer ? 0 : 1;
    // The running app keeps its address in the container: a user who lost it finds it here.
    if (auto address = RunningAppAddress(container).read())
      std::cerr << "orvale: Orvale is already running at " << *address << "\n";
    else
      std::cerr << "orvale: Orvale is already running for the data folder " << paths.home().string()
                << "; only one app runs per data folder (ORVALE_HOME).\n";
    return 1;
  }

  // A settings file that cannot be read (damaged, or replaced by a folder) stops the start
  // here, saying which and what to do, before any part of the app reads it half way.
  try {
    platform::UserDefaults::suite(paths, Constants::appGroupIdentifier);
    platform::UserDefaults::standard();
  } catch (const std::exception& e) {
    std::cerr << "orvale: a settings file cannot be read: " << e.what()
              << "\norvale: move that file aside (Orvale then starts with default settings) or put back a copy that works, "
                 "then start Orvale again.\n";
    return 1;
  }

  // One an app that ended without its clean-up left would name a page that is gone.
  RunningAppAddress address(container);
  address.remove();
  // Hand-offs no import screen consumed: old files, and a pending one left for a day.
  if (const int swept = ShareContentSweep::run(paths, std::chrono::system_clock::now()); swept > 0)
    SharedLogManager::logDetached("Removed " + std::to_string(swept) + " shared item file(s) older than a day", "Startup",
                                  LogEntry::LogLevel::info);

  auto& loop = platform::MainLoop::context();
  asio::signal_set signals(loop, SIGINT, SIGTERM);

  OrvaleApp::Dependencies appDeps;
  appDeps.onboarding = onboardingBuilder(systemOnboardingServices(platform::MainLoop::executor()));  // the first-run pages
  OrvaleApp app(std::move(appDeps));
  ui::Runtime runtime(app.scene(), platform::MainLoop::executor());
  // A share sheet's Copy goes where every other copy of the app goes: the general pasteboard.
  runtime.environment().copyText = [](const std::string& text) {
    return platform::Pasteboard::inAppGroup(platform::ContainerPaths::shared(), Constants::appGroupIdentifier).setString(text);
  };
  std::optional<DesktopOpener> desktop;  // made once the settings store (its allow-list) is loaded
  // Every URL the app is opened with; none is handled before the main loop runs.
  auto deliver = [&runtime, &desktop, &paths](std::string url) {
    // A shared item is the app's from here on (the share extension waits for this): its
    // hand-off is taken before anything else, so the next share can follow at once.
    ShareHandOffInbox::takeFromURL(paths, url);
    // A Shortcut's callback is for the run waiting on it, not a reason to show the page.
    if (desktop && !url.starts_with(ShortcutBridge::kCallbackPrefix.substr(0, ShortcutBridge::kCallbackPrefix.find('?'))))
      desktop->urlArrived();
    runtime.openURL(std::move(url));
  };
  URLSchemeServer urlServer(
      platform::MainLoop::executor(), socket, deliver,
      [](std::string warning) { SharedLogManager::logDetached(std::move(warning), "Startup", LogEntry::LogLevel::warning); });
  try {
    urlServer.start();
  } catch (const URLSchemeServerError& e) {
    std::cerr << "orvale: " << e.what() << "\n";
    return 1;
  }

  ui::WebServer::Options web;  // the client files of the program's resources
  web.port = cl.port;
  web.tokenRefusal = "A valid token is required. Run `orvale` again to see the address.\n";
  ui::WebServer server(runtime, web);
  try {
    server.start();  // the scene is in the background until a page shows it
  } catch (const std::exception& e) {  // the system's message only ("Address already in use")
    std::cerr << "orvale: the page cannot be served on 127.0.0.1:" << cl.port << ": " << e.what() << "\n";
    return 1;
  }
  // The scene is installed and its content evaluated: the settings store loads here.
  app.install(runtime);
  LogSanitizer::rememberSecret(server.token());  // whatever echoes the address, the log masks it
  // The log records of the user's other machines, reloaded at every sync of the record store.
  auto& persistence = PersistenceController::shared();
  CloudKitLogSync cloudLogSync({&persistence, persistence.mirrorDeviceId(), CloudKitLogSync::hostName()});
  // Power Modes chained by an output action run in the background, each on a fresh run.
  platform::ScopedConnection chainedRuns = PowerModeOrchestrator::runChainedPowerModes(
      OutputActionEvents::process(), app.settings(), platform::MainLoop::executor());
  desktop.emplace(runtime, returnAppURLOpener(app.settings(), platform::MainLoop::executor()));
  desktop->install();
  desktop->setPageAddress(server.url());
  desktop->setConnectedPages([&server] { return server.connectedClients(); });
  if (!address.write(server.url()))
    SharedLogManager::logDetached("The app's address could not be kept for a second `orvale`", "Startup", LogEntry::LogLevel::warning);
  runtime.render();
  if (cl.openPage) desktop->urlArrived();  // no page is connected yet: the browser shows it
  if (cl.openURL) deliver(*cl.openURL);

  // The address with its token goes to the terminal only, never to the shared log. Started
  // from the desktop, the output goes to the session's log: the page is in the browser and a
  // second `orvale --open-page` brings it up again, so the address is not written.
  if (cl.openPage)
    std::printf("Orvale is running; its page is shown in the browser\n");
  else
    std::printf("Orvale is running at %s\n", server.url().c_str());
  std::fflush(stdout);

  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
    // The views see the background first (the app lock ends its unlocked period there).
    runtime.setScenePhase(ui::ScenePhase::background);
    runtime.render();
    PersistenceController::shared().save();
    address.remove();
    server.stop();
    urlServer.stop();
    platform::MainLoop::stop();
  });
  platform::MainLoop::run();
  // Let the operations cancelled above finish before their objects go.
  loop.restart();
  loop.poll();
  drainLog();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ShutdownAtExit shutdownAtExit;  // the pool and the main loop end before static objects go
  auto cl = parse(argc, argv);
  if (!cl) return 2;
  if (cl->version) {
    std::printf("orvale %s\n", buildinfo::kVersionText);
    return 0;
  }
  return runApp(*cl);
}
