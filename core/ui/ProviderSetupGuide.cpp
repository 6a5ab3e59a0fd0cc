/*
 * Holds the fixed setup texts for the speech, translation and language-model providers and hands
 * them out by provider. Each guide function builds its guide once in a function-local static:
 * steps() numbers the step texts and turns them into SetupStep values with fresh ids, and
 * ProviderSetupGuide::make joins them with tips, cost line, tags and links. guide() picks the
 * function for a provider and returns a copy of its guide, and allGuides() calls guide() for each
 * enum value. The statics are the only shared state and are const, so no call has to come before
 * another.
 */
#include "core/ui/ProviderSetupGuide.h"

#include "platform/RawEnum.h"

namespace orvale {

// Two calls with equal arguments give steps that differ in id, so the id tells apart steps whose
// number and title are the same. A caller that needs a stable id has to keep the step it got, as
// the guide functions do with their statics.
SetupStep SetupStep::make(std::int64_t number, std::string title, std::optional<std::string> description,
                          std::optional<std::string> actionURL) {
  // The values are matched to the fields by position. description and actionURL share a type, so
  // swapping those two here or in the struct would still compile and put a link where the text
  // belongs.
  return SetupStep{platform::UUID::random(), number, std::move(title), std::move(description), std::move(actionURL)};
}

// apiKeyURL is the one argument that may be replaced. The others go into the guide as given, so an
// absent website, pricing or documentation link stays absent.
ProviderSetupGuide ProviderSetupGuide::make(AIProvider provider, std::vector<SetupStep> steps, std::vector<std::string> tips,
                                            std::string estimatedCost, std::optional<std::string> freeCredits,
                                            std::vector<std::string> bestFor, std::optional<std::string> websiteURL,
                                            std::optional<std::string> apiKeyURL, std::optional<std::string> pricingURL,
                                            std::optional<std::string> documentationURL) {
  // Only an absent link is filled in; a link that is present wins. The lookup can come back empty
  // as well, as it does for whisperKit, and then the guide has no key link. This has to run before
  // apiKeyURL is moved from below.
  if (!apiKeyURL) apiKeyURL = apiKeyHelpURL(provider);
  // The order must follow the fields of the struct. The four links at the end have the same type,
  // so the compiler would not notice if two of them changed places.
  return ProviderSetupGuide{provider,           std::move(steps),      std::move(tips),   std::move(estimatedCost),
                            std::move(freeCredits), std::move(bestFor), std::move(websiteURL), std::move(apiKeyURL),
                            std::move(pricingURL), std::move(documentationURL)};
}

namespace {

using Opt = std::optional<std::string>;
// Stands for an absent value in the calls below. Passed to make as the key link it means "use the
// provider's help page", while in the other optional places it means that the guide has no such
// entry.
const Opt none = std::nullopt;

// Both texts are plain strings, so each step built through steps() has a description, although
// SetupStep allows a step without one.
struct StepText {
  std::string title, description;
};

// Numbers the steps from 1; only the first step may open a page.
std::vector<SetupStep> steps(std::vector<StepText> texts, Opt firstLink = none) {
  // Each call creates new ids, so a guide must call this once and keep the result. The guide
  // functions do so by calling it inside the initialiser of their static.
  std::vector<SetupStep> out;
  std::int64_t n = 1;
  for (auto& t : texts) {
    // With five texts and a link, the steps get the numbers 1 to 5, number 1 carries the link and
    // 2 to 5 carry none. If firstLink is left out, number 1 has no link either.
    out.push_back(SetupStep::make(n, t.title, t.description, n == 1 ? firstLink : none));
    ++n;
  }
  return out;
}

}  // namespace

// The static is initialised on the first call, and C++ makes concurrent first calls wait for that
// one initialisation. Later calls return the same object, which keeps the step ids stable and the
// reference valid until statics are destroyed at exit. Naming apiKeyHelpURL in the call gives the
// same link that make would fill in for none.
const ProviderSetupGuide& ProviderHelpDatabase::openAIGuide() {
  static const ProviderSetupGuide g = ProviderSetupGuide::make(
      AIProvider::openAI,
      steps({{"Go to platform.openai.com", "Open the OpenAI developer platform in your browser"},
             {"Sign in or create an account", "Use your email or continue with Google/Microsoft"},
             {"Navigate to API Keys section", "Click your profile icon, then select 'API keys'"},
             {"Click \"Create new secret key\"", "Give your key a name like 'Orvale'"},
             {"Copy the key and paste here", "Important: You won't be able to see the key again!"}},
            "https://platform.openai.com"),
      {"$5 free credits for new accounts", "Best all-around provider choice",
       "Supports transcription, translation, and Power Mode", "Whisper is the most accurate transcription model"},
      "~$0.006/minute", "$5 for new accounts", {"Transcription", "Translation", "Power Mode"}, "https://openai.com",
      apiKeyHelpURL(AIProvider::openAI), "https://openai.com/api/pricing", "https://platform.openai.com/docs");
  return g;
}

// The only guide without a free-credits entry; the last tip says that credits have to be added
// first. The test checks that this guide alone lacks the entry, so adding one here means changing
// that test too.
const ProviderSetupGuide& ProviderHelpDatabase::anthropicGuide() {
  static const ProviderSetupGuide g = ProviderSetupGuide::make(
      AIProvider::anthropic,
      steps({{"Go to console.anthropic.com", "Open the Anthropic console in your browser"},
             {"Create account", "Sign up with your email address"},
             {"Go to Settings > API Keys", "Open the settings menu and choose API Keys"},
             {"Click \"Create Key\"", "Give your key a name like 'Orvale'"},
             {"Copy the key and paste here", "The key is shown only once, so copy it now"}},
            "https://console.anthropic.com"),
      {"Excellent at nuanced rewriting", "Strong for translation and Power Mode", "Does not offer transcription",
       "Billing requires adding credits first"},
      "~$0.003-0.015/1K tokens", none, {"Translation", "Power Mode", "Complex Formatting"}, "https://www.anthropic.com",
      apiKeyHelpURL(AIProvider::anthropic), "https://www.anthropic.com/pricing", "https://docs.anthropic.com");
  return g;
}

// The only guide that passes a key link of its own instead of the provider's help page, so the
// fallback in make does not apply. The first step opens the start page of the site, while the key
// link leads straight to the key page.
const ProviderSetupGuide& ProviderHelpDatabase::googleGuide() {
  static const ProviderSetupGuide g = ProviderSetupGuide::make(
      AIProvider::google,
      steps({{"Go to aistudio.google.com", "Open Google AI Studio in your browser"},
             {"Sign in with Google", "Use your Google account"},
             {"Click \"Get API Key\"", "Find the button in the left-hand menu"},
             {"Create key in new or existing project", "Pick a Google Cloud project for the key"},
             {"Copy the key and paste here", "Keep the key private"}},
            "https://aistudio.google.com"),
      {"Generous free tier", "Good with rare languages", "Gemini handles Power Mode well", "Rate limits apply on the free tier"},
      "Free tier available", "15 requests/minute free", {"Translation", "Power Mode", "Rare Languages"}, "https://ai.google.dev",
      "https://aistudio.google.com/app/apikey", "https://ai.google.dev/pricing", "https://ai.google.dev/docs");
  return g;
}

// The free allowance is written out three times, in the first tip, the cost line and the
// free-credits line. The three are separate strings, so a change to the allowance has to be made
// in each.
const ProviderSetupGuide& ProviderHelpDatabase::elevenLabsGuide() {
  static const ProviderSetupGuide g = ProviderSetupGuide::make(
      AIProvider::elevenLabs,
      steps({{"Go to elevenlabs.io", "Open the ElevenLabs web site in your browser"},
             {"Create an account", "Sign up with your email or Google"},
             {"Go to Profile > API Keys", "Open your profile menu"},
             {"Copy your API key", "Create a key if none is listed"},
             {"Paste the key here", "The key is stored securely on this computer"}},
            "https://elevenlabs.io"),
      {"2.5 hours of free transcription each month", "High-quality speech recognition", "Transcription only",
       "Good with noisy recordings"},
      "Free tier: 2.5 hrs/month", "2.5 hours/month free", {"Transcription", "Voice Quality"}, "https://elevenlabs.io",
      apiKeyHelpURL(AIProvider::elevenLabs), "https://elevenlabs.io/pricing", "https://elevenlabs.io/docs");
  return g;
}

// The starting credit appears both in the first tip and in the free-credits line, and the two must
// be kept in step by hand. The cost line is plain text that nothing here parses or calculates
// with.
const ProviderSetupGuide& ProviderHelpDatabase::deepgramGuide() {
  static const ProviderSetupGuide g = ProviderSetupGuide::make(
      AIProvider::deepgram,
      steps({{"Go to deepgram.com", "Open the Deepgram web site in your browser"},
             {"Create a free account", "Sign up with your email or Google"},
             {"Go to Dashboard > API Keys", "Open the console dashboard"},
             {"Create a new API key", "Give it a name like 'Orvale'"},
             {"Copy the key and paste here", "The key is shown only once"}},
            "https://deepgram.com"),
      {"$200 free credits for new accounts", "Very fast transcription", "Supports real-time streaming",
       "Transcription only"},
      "~$0.0043/minute", "$200 for new accounts", {"Fast Transcription", "Real-time Audio"}, "https://deepgram.com",
      apiKeyHelpURL(AIProvider::deepgram), "https://deepgram.com/pricing", "https://developers.deepgram.com");
  return g;
}

// steps() gets no link here, so none of the five steps opens a page; what the user needs in the
// end is the address of their own server. The key link is passed as none but does not stay empty:
// make fills it from the help page, which for this provider is the same address as the website.
// The pricing link does stay empty.
const ProviderSetupGuide& ProviderHelpDatabase::localGuide() {
  static const ProviderSetupGuide g = ProviderSetupGuide::make(
      AIProvider::local,
      steps({{"Choose your local AI server", "Ollama and LM Studio both work well"},
             {"Install the software", "Download and install it on your computer"},
             {"Download a model", "For example: ollama pull llama3.2"},
             {"Start the server", "Make sure it accepts connections from your network"},
             {"Enter the server URL", "For example http://192.168.1.10:11434"}}),
      {"Completely free to use", "Your data never leaves your network", "Works without internet access",
       "Needs a reasonably powerful computer", "Keep the server running while you dictate"},
      "Free (local compute)", "Always free", {"Privacy", "Offline Use", "No API Costs"}, "https://ollama.com", none, none,
      "https://github.com/ollama/ollama/tree/main/docs");
  return g;
}

// Copying the key and pasting it are two steps here, where some other guides join them in one. The
// test expects five steps and four tips, so splitting or joining steps changes the expected
// counts.
const ProviderSetupGuide& ProviderHelpDatabase::assemblyAIGuide() {
  static const ProviderSetupGuide g = ProviderSetupGuide::make(
      AIProvider::assemblyAI,
      steps({{"Go to assemblyai.com", "Open the AssemblyAI web site in your browser"},
             {"Create a free account", "Sign up with your email or Google"},
             {"Go to Account Settings", "Open the account page of the dashboard"},
             {"Copy your API key", "It is shown on the account page"},
             {"Paste the key here", "The key is stored securely on this computer"}},
            "https://www.assemblyai.com"),
      {"$50 free credits for new accounts", "Identifies different speakers", "Accurate transcription",
       "Transcription only"},
      "~$0.015/minute", "$50 for new accounts", {"Transcription", "Speaker Identification"}, "https://www.assemblyai.com",
      apiKeyHelpURL(AIProvider::assemblyAI), "https://www.assemblyai.com/pricing", "https://www.assemblyai.com/docs");
  return g;
}

// The first step leads to the page with the API plans rather than to the start page, since a plan
// has to be chosen before there is a key to copy.
const ProviderSetupGuide& ProviderHelpDatabase::deepLGuide() {
  static const ProviderSetupGuide g = ProviderSetupGuide::make(
      AIProvider::deepL,
      steps({{"Go to the DeepL API plans page", "Choose the free or Pro API plan"},
             {"Create an account", "Sign up with your email address"},
             {"Go to Account summary", "Open your account page"},
             {"Scroll to API Keys", "The keys are listed near the bottom"},
             {"Create and copy your key", "Paste it here"}},
            "https://www.deepl.com/pro-api"),
      {"500,000 free characters each month", "Excellent translation quality", "Best with European languages",
       "Translation only"},
      "Free tier available", "500K chars/month free", {"Translation Quality", "European Languages"}, "https://www.deepl.com",
      apiKeyHelpURL(AIProvider::deepL), "https://www.deepl.com/pro#developer", "https://developers.deepl.com/docs");
  return g;
}

// The region comes up in the third step, the fifth step and the last tip, because the region
// chosen in the app has to be the one the resource was created in. Keep the three consistent when
// editing them.
const ProviderSetupGuide& ProviderHelpDatabase::azureGuide() {
  static const ProviderSetupGuide g = ProviderSetupGuide::make(
      AIProvider::azure,
      steps({{"Go to portal.azure.com", "Sign in to the Azure portal"},
             {"Create a Translator resource", "Search for Translator and create it"},
             {"Choose your region", "Pick the region closest to you"},
             {"Go to Keys and Endpoint", "Open the resource's keys page"},
             {"Copy Key 1 or Key 2", "Paste it here and choose the same region"}},
            "https://portal.azure.com"),
      {"2 million free characters each month", "Over 100 languages", "Enterprise-grade reliability",
       "The region must match your resource"},
      "2M chars/month free", "2M characters/month", {"Translation", "Enterprise", "Rare Languages"},
      "https://azure.microsoft.com/products/ai-services/ai-translator", apiKeyHelpURL(AIProvider::azure),
      "https://azure.microsoft.com/pricing/details/cognitive-services/translator/",
      "https://learn.microsoft.com/azure/ai-services/translator/");
  return g;
}

// The engine needs no account, so there are just two steps, no step link and neither a key link
// nor a pricing link. The website and documentation links are copies of the one docs string, and
// the test checks that they are equal.
const ProviderSetupGuide& ProviderHelpDatabase::appleSpeechGuide() {
  static const std::string docs = "https://github.com/cmusphinx/pocketsphinx";
  static const ProviderSetupGuide g = ProviderSetupGuide::make(
      AIProvider::appleSpeech,
      steps({{"Choose " + std::string(kOnDeviceSpeechName), "Select it as the transcription provider"},
             {"That's it!", std::string(kOnDeviceSpeechName) + " runs on this computer with PocketSphinx - no account or API key needed"}}),
      {"100% free - no API costs ever", "Complete privacy - all processing on this computer", "Works offline",
       "US English", "Best for quick dictation tasks"},
      "Free (on-device)", "Always free", {"Privacy", "Offline Use", "No Setup"}, docs, none, none, docs);
  return g;
}

// Website and documentation share the site string, and no step carries a link, because the work is
// done in the app's own settings. The tips, tags and step texts must not name another platform;
// the test looks through them for that.
const ProviderSetupGuide& ProviderHelpDatabase::whisperKitGuide() {
  static const std::string site = "https://github.com/argmaxinc/WhisperKit";
  static const ProviderSetupGuide g = ProviderSetupGuide::make(
      AIProvider::whisperKit,
      steps({{"Go to Settings \u2192 Local Models", "Open the on-device engines"},
             {"Choose a Whisper model", "Smaller models are faster, larger ones more accurate"},
             {"Download the model", "Stay on Wi-Fi while it downloads"},
             {"Turn on " + std::string(kOnDeviceWhisperName), "Use it for transcription"}}),
      {"Free after the download", "Audio never leaves the device", "Works offline", "Larger models need more storage",
       "Newer devices run larger models faster"},
      "Free (on-device)", "Always free", {"Privacy", "Offline Use", "Accuracy"}, site, none, none, site);
  return g;
}

// Unlike the other two on-device guides, this one has different website and documentation links:
// the first leads to the model files, the second to the page of the model itself. The step texts
// are checked for names of other platforms as well.
const ProviderSetupGuide& ProviderHelpDatabase::parakeetMLXGuide() {
  static const ProviderSetupGuide g = ProviderSetupGuide::make(
      AIProvider::parakeetMLX,
      steps({{"Download the Parakeet model", "Over 1 GB, or use a model file you have"},
             {"Go to Settings \u2192 Local Models", "Open the on-device engines"},
             {"Check Installation", "Let the app load the model"},
             {"Enable and transcribe", "Turn it on for transcription"}}),
      {"Free and fully on-device", "Runs on this computer's processor", "25 languages supported",
       "Picks the spoken language itself", "Needs about 2 GB of memory while it runs"},
      "Free (on-device)", "Always free", {"Privacy", "Offline Use", "Accuracy"},
      "https://huggingface.co/ggml-org/parakeet-GGUF", none, none, "https://huggingface.co/nvidia/parakeet-tdt-0.6b-v3");
  return g;
}

// Returns a copy of the stored guide, with the same step ids on each call, so a caller may change
// its copy without touching the static. Code that only reads can avoid the copy by calling the
// guide function directly.
ProviderSetupGuide ProviderHelpDatabase::guide(AIProvider provider) {
  // There is no default label, so a compiler that warns about unhandled enum values can point out
  // a provider that was added without a guide.
  switch (provider) {
    case AIProvider::openAI: return openAIGuide();
    case AIProvider::anthropic: return anthropicGuide();
    case AIProvider::google: return googleGuide();
    case AIProvider::elevenLabs: return elevenLabsGuide();
    case AIProvider::deepgram: return deepgramGuide();
    case AIProvider::local: return localGuide();
    case AIProvider::assemblyAI: return assemblyAIGuide();
    case AIProvider::deepL: return deepLGuide();
    case AIProvider::azure: return azureGuide();
    case AIProvider::appleSpeech: return appleSpeechGuide();
    case AIProvider::whisperKit: return whisperKitGuide();
    case AIProvider::parakeetMLX: return parakeetMLXGuide();
  }
  // Reached only for a value outside the listed cases, such as an integer cast to the enum. The
  // function then still returns a complete guide, though its provider field says openAI and not
  // the value asked for.
  return openAIGuide();
}

// The order is that of platform::allCases, not the order of the functions above. The first call
// builds the guides not yet built; later calls only copy them.
std::vector<ProviderSetupGuide> ProviderHelpDatabase::allGuides() {
  std::vector<ProviderSetupGuide> out;
  for (AIProvider p : platform::allCases<AIProvider>()) out.push_back(guide(p));
  return out;
}

}  // namespace orvale
