// The making of each cloud live service from a provider's configuration: one table of cases,
// run over every service.
#include "core/services/speech/WebSocketStreamingService.h"

#include "core/services/speech/AssemblyAIStreamingService.h"
#include "core/services/speech/DeepgramStreamingService.h"
#include "core/services/speech/OpenAIStreamingService.h"
#include "tests/support/LiveSessionRecorder.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvale {
namespace {

// What each service is, beside what it is made from.
template <class Service>
struct Made;

// The primary template is only declared, so a service added to the type list without its own
// specialization fails to compile. Each specialization gives the expected delta flag, providers
// whose configuration must be refused, and a hook for checks that make sense for that service
// alone.
template <>
struct Made<OpenAIStreamingService> {
  static constexpr bool partialsAreDelta = true;
  // A sample of foreign providers, not the full set; each adds one refused row to the case table.
  static std::vector<AIProvider> others() { return {AIProvider::deepgram, AIProvider::local}; }
  static void expectItsOwn(OpenAIStreamingService& service) {
    // The publishers exist with the instance.
    EXPECT_EQ(service.finalTranscriptPublisher().connectionCount(), 0u);
    EXPECT_EQ(service.sessionEndedPublisher().connectionCount(), 0u);
  }
};

template <>
struct Made<DeepgramStreamingService> {
  static constexpr bool partialsAreDelta = false;
  static std::vector<AIProvider> others() { return {AIProvider::openAI, AIProvider::assemblyAI}; }
  // Empty because the shared test calls the hook for every service, so it has to exist even with
  // nothing extra to check.
  static void expectItsOwn(DeepgramStreamingService&) {}
};

template <>
struct Made<AssemblyAIStreamingService> {
  static constexpr bool partialsAreDelta = false;
  static std::vector<AIProvider> others() { return {AIProvider::deepgram, AIProvider::openAI}; }
  // The comparison is exact, so changing the service's default threshold means changing this
  // number too.
  static void expectItsOwn(AssemblyAIStreamingService& service) { EXPECT_EQ(service.confidenceThreshold, 0.85); }
};

// An empty fixture is enough: typed suites need a class template to instantiate per service, and
// each test builds its own loop and services.
template <class Service>
struct StreamingServiceMake : ::testing::Test {};

using Services = ::testing::Types<OpenAIStreamingService, DeepgramStreamingService, AssemblyAIStreamingService>;
TYPED_TEST_SUITE(StreamingServiceMake, Services);

// Builds four rows for each service: its own provider with a key, its own with an empty key, and
// two foreign providers with a key. Only the first may yield an instance, which must then start
// out disconnected with an empty transcript.
TYPED_TEST(StreamingServiceMake, NeedsTheServicesOwnConfigurationWithAKey) {
  using Service = TypeParam;
  struct Case {
    AIProvider provider;
    std::string key;
    bool made;
  };
  std::vector<Case> cases{{Service::kProvider, "k", true}, {Service::kProvider, "", false}};
  // The key is valid here, so a refusal can only come from the provider mismatch.
  for (auto other : Made<Service>::others()) cases.push_back({other, "k", false});
  // Declared outside the loop over the cases, so it outlives every service made on its executor.
  testing::TestLoop loop;
  for (const auto& c : cases) {
    // The rows share the same assertions, so the trace tells which provider and key a failure
    // belongs to.
    SCOPED_TRACE(std::string(platform::rawValue(c.provider)) + " '" + c.key + "'");
    auto service = Service::make(AIProviderConfig::make(c.provider, c.key), loop.executor());
    EXPECT_EQ(service != nullptr, c.made);
    // Refused rows end here; it also keeps a failed expectation above from leading to a null
    // dereference.
    if (!service) continue;
    EXPECT_EQ(service->providerId(), Service::kProvider);
    EXPECT_TRUE(service->isConfigured());
    EXPECT_EQ(service->partialsAreDelta(), Made<Service>::partialsAreDelta);
    EXPECT_EQ(testing::describe(service->connectionState()), "disconnected");
    EXPECT_EQ(service->fullTranscript(), "");
    Made<Service>::expectItsOwn(*service);
  }
}

// The services whose model the configuration chooses (AssemblyAI's follows the session's
// language) take the configured one, else their own default.
template <class Service>
struct ModelledStreamingServiceMake : ::testing::Test {};

using ModelledServices = ::testing::Types<OpenAIStreamingService, DeepgramStreamingService>;
TYPED_TEST_SUITE(ModelledStreamingServiceMake, ModelledServices);

TYPED_TEST(ModelledStreamingServiceMake, TakesTheConfiguredModelOrItsDefault) {
  using Service = TypeParam;
  testing::TestLoop loop;
  // With no model in the configuration, `make` falls back to the service's `defaultModel`.
  EXPECT_EQ(Service::make(AIProviderConfig::make(Service::kProvider, "k"), loop.executor())->model(),
            Service::defaultModel);
  // The last argument is the transcription model; the two empty optionals before it leave the
  // other settings unset.
  auto custom = AIProviderConfig::make(Service::kProvider, "k", std::nullopt, std::nullopt, std::string("custom-model"));
  EXPECT_EQ(Service::make(custom, loop.executor())->model(), "custom-model");
}

}  // namespace
}  // namespace orvale
