/*
 * Supplies a fixed, ordered list of recommendation cards. The entries go through make(), which
 * adds a random identity to the given texts and providers, and all() hands out a reference to the
 * one list. The identities therefore hold for the current run and differ in the next, so they can
 * tell cards apart on screen but are no use as stored keys.
 */
#include "core/ui/ProviderRecommendations.h"

namespace orvale {

// The braces fill the struct by position, so the order here must follow the order of its fields.
// Several neighbours are strings, and swapping two of them would still compile.
ProviderRecommendation ProviderRecommendation::make(std::string useCase, std::string description, std::string icon,
                                                    NamedColor iconColor, AIProvider recommendedProvider,
                                                    std::vector<AIProvider> alternativeProviders, std::string reasoning) {
  return ProviderRecommendation{platform::UUID::random(), std::move(useCase), std::move(description), std::move(icon),
                                iconColor, recommendedProvider, std::move(alternativeProviders), std::move(reasoning)};
}

// Callers may rely on the position of an entry, as the tests do. A recommended provider does not
// appear again among its own alternatives, and an empty list of alternatives, as under "Privacy
// First", is valid.
const std::vector<ProviderRecommendation>& ProviderRecommendations::all() {
  using P = AIProvider;
  // The language runs this initialisation once even if several threads make the first call
  // together, and the const reference keeps callers from changing the shared entries.
  static const std::vector<ProviderRecommendation> list{
      ProviderRecommendation::make("Just Transcription", "Convert speech to text only", "waveform", NamedColor::blue, P::openAI,
                                   {P::deepgram, P::assemblyAI, P::elevenLabs},
                                   "OpenAI Whisper offers the best accuracy across all languages"),
      ProviderRecommendation::make("Transcription + Translation", "Speak in one language, get text in another", "globe",
                                   NamedColor::purple, P::openAI, {P::google, P::deepL},
                                   "OpenAI handles both transcription and translation with one API key"),
      ProviderRecommendation::make("Best Translation Quality", "Highest quality translations", "text.book.closed.fill",
                                   NamedColor::teal, P::deepL, {P::openAI, P::google},
                                   "DeepL is widely regarded as having the best translation quality"),
      ProviderRecommendation::make("Power Mode & AI Agents", "Full AI capabilities with tools", "bolt.fill", NamedColor::orange,
                                   P::openAI, {P::anthropic, P::google},
                                   "OpenAI offers the best balance of capabilities, speed, and cost"),
      ProviderRecommendation::make("Privacy First", "Keep all data on your own computers", "lock.shield.fill", NamedColor::green,
                                   P::local, {},
                                   "Local AI processes everything on a server you run - no data leaves your network"),
      ProviderRecommendation::make("Budget Conscious", "Minimize API costs", "dollarsign.circle.fill", NamedColor::yellow,
                                   P::google, {P::deepgram, P::elevenLabs},
                                   "Google offers a generous free tier with good quality"),
  };
  return list;
}

}  // namespace orvale
