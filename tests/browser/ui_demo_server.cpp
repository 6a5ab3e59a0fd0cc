// Serves a page of shared components through the web renderer for the browser test: prints
// its address on the first line and runs until killed.

#include "core/ui/AppTheme.h"
#include "core/ui/ButtonStyles.h"
#include "core/ui/Waveforms.h"
#include "platform/Clock.h"
#include "platform/ui/Runtime.h"
#include "platform/ui/WebServer.h"

#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <iostream>

using namespace orvale;
using namespace orvale::ui;

namespace {

struct DemoPage {
  Node body(Context& ctx) const {
    auto enabled = ctx.state<bool>("enabled", false);
    auto taps = ctx.state<int>("taps", 0);
    auto name = ctx.state<std::string>("name", "");
    auto ticks = ctx.state<int>("ticks", 0);
    return NavigationStack(
        Form({Section({Toggle("Enabled", enabled.binding()).accessibilityIdentifier("demo.toggle"),
                       Text(enabled.get() ? "Switched on" : "Switched off").accessibilityIdentifier("demo.toggleState")},
                      "Switches"),
              Section({styled(Button([taps] { taps.set(taps.get() + 1); }, Text("Tap me"))
                                  .accessibilityIdentifier("demo.button"),
                              PrimaryButtonStyle{false}),
                       HStack({ctx.view(ModeBadge{"bolt.fill", "Power", Color::named("orange")}),
                               ctx.view(ModeBadge{"lock.shield", "Private", Color::named("green")}), Spacer()}),
                       HStack({ctx.view(ThemedStatItem{"mic.fill", std::to_string(taps.get()), "Taps"}),
                               ctx.view(ThemedStatItem{"clock", "12m", "Saved"})}),
                       Text("Taps: " + std::to_string(taps.get())).accessibilityIdentifier("demo.taps")},
                      "Buttons"),
              Section({TextField("Your name", name.binding()).textFieldStyle("roundedBorder").accessibilityIdentifier("demo.name"),
                       Text("Hello, " + name.get()).accessibilityIdentifier("demo.greeting"),
                       Text("Tick " + std::to_string(ticks.get())).monospacedDigit().accessibilityIdentifier("demo.tick")},
                      "Typing"),
              Section({ctx.view(MirroredBarWaveformView{20, AppTheme::accent(), enabled.get(), 0.4, std::nullopt, 300, 60}),
                       ctx.view(SpectrumWaveformView{24, AppTheme::accent(), enabled.get(), std::nullopt, 300, 60})},
                      "Waveforms")})
            .navigationTitle("Components")
            .onTimer(0.05, [ticks] { ticks.set(ticks.get() + 1); }));
  }
};

}  // namespace

int main(int argc, char** argv) {
  boost::asio::io_context loop;
  platform::SystemClock clock;
  Runtime runtime([](Context& c) { return c.view(DemoPage{}); }, loop.get_executor(), clock);
  if (argc > 1 && std::string(argv[1]) == "--dark") runtime.setColorScheme(ColorScheme::dark);
  WebServer server(runtime, {});
  server.start();
  runtime.render();
  std::cout << server.url() << std::endl;
  loop.run();
}
