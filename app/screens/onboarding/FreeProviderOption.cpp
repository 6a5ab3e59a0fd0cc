#include "app/screens/onboarding/FreeProviderOption.h"

#include "core/models/WebPages.h"

namespace orvale {

using namespace ui;

const FreeProviderOptionInfo& info(FreeProviderOption option) {
  static const FreeProviderOptionInfo openAI{
      "OpenAI", AIProvider::openAI, Color::named("green"), Gradient{{Color::named("green"), Color::named("mint")}, "topLeading", "bottomTrailing"},
      "openai", "sk-proj-...", "https://platform.openai.com/api-keys", "Open OpenAI Platform",
      "~$0.006/min transcription • Typical: ~$0.30/month", "whisper-1", "gpt-4o-mini",
      {{{"1", "Go to platform.openai.com/api-keys"},
        {"2", "Sign in or create account"},
        {"3", "Click \"Create new secret key\""},
        {"4", "Copy the key (starts with sk-proj-...)"}}}};
  // Gemini's current default model: the experimental one is no longer served.
  static const FreeProviderOptionInfo gemini{
      "Gemini", AIProvider::google, Color::named("blue"), Gradient{{Color::named("blue"), Color::named("purple")}, "topLeading", "bottomTrailing"},
      "gemini", "AIza...", std::string(WebPages::googleAIStudioKeys), "Open Google AI Studio",
      "Free tier available • Pay-as-you-go after", "long", defaultLLMModel(AIProvider::google).value_or("gemini-2.5-flash"),
      {{{"1", "Go to aistudio.google.com/app/apikey"},
        {"2", "Sign in with Google account"},
        {"3", "Click \"Create API Key\""},
        {"4", "Copy the key (starts with AIza...)"}}}};
  return option == FreeProviderOption::openAI ? openAI : gemini;
}

}  // namespace orvale
