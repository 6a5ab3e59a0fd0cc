#include "app/catalogue/ProviderStandIns.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

// The addresses a whole process can be given: local stand-ins only, so that a stray value can
// never send a key to another host.
TEST(ProviderStandIns, TakesProviderURLsOfThisMachineOnly) {
  const auto urls = ProviderStandIns::parse(
      "openai=http://127.0.0.1:5000 deepgram=ws://localhost:81/v1/listen,deepl=https://[::1]:9/v2 "
      "google=https://api.example.com anthropic=http://127.0.0.1.example.com "
      "gemini=http://127.0.0.1:1 azure=http://127.0.0.1@example.com elevenlabs=file:///etc/passwd assemblyai "
      "  ,, openai");
  const std::map<AIProvider, std::string> expected{{AIProvider::openAI, "http://127.0.0.1:5000"},
                                                   {AIProvider::deepgram, "ws://localhost:81/v1/listen"},
                                                   {AIProvider::deepL, "https://[::1]:9/v2"}};
  EXPECT_EQ(urls.urls, expected);
  EXPECT_EQ(urls.skipped, 7);
}

}  // namespace
}  // namespace orvale
