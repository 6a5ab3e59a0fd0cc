/*
 * Builds a column of an emblem, two texts and two capsule buttons, one for each provider on offer.
 * Both buttons get their handlers from one small factory, so apart from their looks they differ
 * only in the provider passed to onSetup. The view keeps no state and leaves what follows a choice
 * to its owner.
 */
#include "app/screens/root/SetupRequiredView.h"

#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"

namespace orvale {

using namespace ui;

Node SetupRequiredView::body(Context& ctx) const {
  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  // The handlers hold this copy instead of the view, so they still work if the view object is gone
  // when a tap comes.
  auto setup = onSetup;
  // With an empty onSetup a tap gives the haptic and nothing more; the check is needed because
  // calling an empty std::function throws.
  auto choose = [setup](AIProvider p) {
    return [setup, p] {
      HapticManager::lightTap();
      if (setup) setup(p);
    };
  };
  // The offset puts the small circle on the rim of the large one: 28 each way is about 39.6 from
  // the centre, against a radius of 40.
  Node emblem = ZStack({Circle().fill(dark ? Color::white(1, 0.08) : Color::rgb(0, 0, 0, 0.04)).frame(80, 80),
                        Symbol("waveform").font(Font::system(32)).foregroundStyle(Color::secondary()),
                        ZStack({Circle().fill(Color::named("orange")).frame(24, 24),
                                Symbol("exclamationmark").font(Font::caption().weighted("bold")).foregroundStyle(Color::white(1))})
                            .offset(28, -28)});
  Node texts = VStack({Text("Setup Required").font(Font::headline()).foregroundStyle(Color::primary()),
                       Text("Choose a provider to start transcribing")
                           .font(Font::subheadline())
                           .foregroundStyle(Color::secondary())
                           .multilineTextAlignment("center")},
                      6);
  // Both width limits are 200 here and on the second button, so the capsules match although their
  // labels differ in length.
  Node openAI = Button(choose(AIProvider::openAI),
                       HStack({Symbol("brain").font(Font::subheadline()), Text("OpenAI").font(Font::subheadline().weighted("semibold"))}, 8)
                           .foregroundStyle(Color::white(1))
                           .frameLimits(200, 200, std::nullopt, std::nullopt)
                           .padding("vertical", 12)
                           .background(ui::LinearGradient(AppTheme::accentGradient()))
                           .clipShape("capsule"))
                    .accessibilityIdentifier("setup.openAI");
  // The on-device recogniser: nothing to enter and nothing to download.
  Node onDevice = Button(choose(AIProvider::appleSpeech),
                         HStack({Symbol("desktopcomputer").font(Font::subheadline()),
                                 Text("On-Device (Free)").font(Font::subheadline().weighted("medium"))},
                                8)
                             .foregroundStyle(Color::primary())
                             .frameLimits(200, 200, std::nullopt, std::nullopt)
                             .padding("vertical", 12)
                             .background(ColorView(Color::secondary().opacity(0.2)))
                             .clipShape("capsule"))
                      .accessibilityIdentifier("setup.onDevice");
  return VStack({std::move(emblem), std::move(texts), VStack({std::move(openAI), std::move(onDevice)}, 12)}, 20)
      .maxWidthInfinity()
      .accessibilityIdentifier("setupRequired");
}

}  // namespace orvale
