/*
 * Checks how path flags turn into a quality and a status text, without depending on the machine's
 * network except in the last test. A manual monitor feeds chosen paths through the real handler,
 * and a silent one exposes the initial flags. The expectations right after setPath rely on the
 * handler having run by the time it returns.
 */
#include "core/services/NetworkQualityMonitor.h"

#include "platform/desktop/NetworkPathMonitor.h"

#include <gtest/gtest.h>

using namespace orvale;
using orvale::platform::ManualPathMonitor;
using orvale::platform::NetworkPath;

namespace {
// A connected path; the status must be satisfied or every description would read as no connection.
NetworkPath path(bool constrained, bool expensive) {
  NetworkPath p;
  p.status = NetworkPath::Status::satisfied;
  p.isConstrained = constrained;
  p.isExpensive = expensive;
  return p;
}
}  // namespace

TEST(NetworkQualityMonitor, RecommendsQualityFromThePath) {
  struct Case {
    bool constrained, expensive;
    AudioQualityMode quality;
    const char* text;
  };
  // All four flag combinations; the first row pins that constrained wins when both are set.
  const Case cases[] = {
      {true, true, AudioQualityMode::lowBandwidth, "Low Data Mode active"},
      {true, false, AudioQualityMode::lowBandwidth, "Low Data Mode active"},
      {false, true, AudioQualityMode::standard, "Cellular/metered connection"},
      {false, false, AudioQualityMode::high, "Wi-Fi or unlimited connection"},
  };
  auto monitor = std::make_unique<ManualPathMonitor>();
  // Taken before the move: the monitor under test owns the object, and this pointer stays valid
  // while it lives.
  auto* manual = monitor.get();
  NetworkQualityMonitor quality(std::move(monitor));
  for (const auto& c : cases) {
    manual->setPath(path(c.constrained, c.expensive));
    EXPECT_EQ(quality.isConstrained(), c.constrained);
    EXPECT_EQ(quality.isExpensive(), c.expensive);
    EXPECT_EQ(quality.recommendedQuality(), c.quality);
    EXPECT_EQ(quality.networkStatusDescription(), c.text);
  }
  // No route out: no claim of a kind of connection.
  manual->setPath(NetworkPath{});
  EXPECT_FALSE(quality.isConnected());
  EXPECT_EQ(quality.networkStatusDescription(), "No network connection");
}

TEST(NetworkQualityMonitor, StartsUnconstrainedAndInexpensiveBeforeAnyUpdate) {
  // Drops the handler, so the flags keep their initial values for the whole test.
  class Silent final : public platform::NetworkPathMonitor {
  public:
    void setUpdateHandler(UpdateHandler) override {}
    void start() override {}
    void cancel() override {}
  };
  NetworkQualityMonitor quality(std::make_unique<Silent>());
  EXPECT_EQ(quality.recommendedQuality(), AudioQualityMode::high);
  EXPECT_EQ(quality.networkStatusDescription(), "Wi-Fi or unlimited connection");
}

TEST(NetworkQualityMonitor, TakesTheInitialPathWhenMonitoringStarts) {
  // The path is given before construction and no setPath follows, so standard can only come from
  // the initial delivery.
  NetworkQualityMonitor quality(std::make_unique<ManualPathMonitor>(path(false, true)));
  EXPECT_EQ(quality.recommendedQuality(), AudioQualityMode::standard);
}

TEST(NetworkQualityMonitor, SharedInstanceMonitorsTheRealPath) {
  auto& shared = NetworkQualityMonitor::shared();
  EXPECT_EQ(&shared, &NetworkQualityMonitor::shared());
  // The real network decides the value, so only the exclusion of automatic can be checked.
  EXPECT_NE(shared.recommendedQuality(), AudioQualityMode::automatic);
}
