/*
 * Keeps the state of the latest network path as three flags behind a mutex and answers queries
 * from them. The constructor installs a handler and then starts the monitor. Each path the handler
 * receives overwrites all three flags, and the getters read them under the same lock. Quality and
 * status text are worked out afresh on every call.
 */
#include "core/services/NetworkQualityMonitor.h"

#include "platform/Mutex.h"
#include "platform/desktop/NetworkPathMonitor.h"

namespace orvale {

NetworkQualityMonitor& NetworkQualityMonitor::shared() {
  // Lives as long as the process: monitoring never stops.
  static auto* instance = new NetworkQualityMonitor(std::make_unique<platform::NetlinkPathMonitor>());
  return *instance;
}

NetworkQualityMonitor::NetworkQualityMonitor(std::unique_ptr<platform::NetworkPathMonitor> monitor)
    : flags_(std::make_shared<Flags>()), monitor_(std::move(monitor)) {
  // A weak reference lets the handler outlive this object: an update that comes after destruction
  // finds the flags gone and returns.
  std::weak_ptr<Flags> weak = flags_;
  monitor_->setUpdateHandler([weak](const platform::NetworkPath& path) {
    auto flags = weak.lock();
    if (!flags) return;
    platform::MutexLock guard(flags->lock);
    flags->isConstrained = path.isConstrained;
    flags->isExpensive = path.isExpensive;
    flags->isConnected = path.status == platform::NetworkPath::Status::satisfied;
  });
  // Started only once the handler is in place, so a path reported during the start is not missed.
  monitor_->start();
}

NetworkQualityMonitor::~NetworkQualityMonitor() { monitor_->cancel(); }

bool NetworkQualityMonitor::isConstrained() const {
  platform::MutexLock guard(flags_->lock);
  return flags_->isConstrained;
}

bool NetworkQualityMonitor::isConnected() const {
  platform::MutexLock guard(flags_->lock);
  return flags_->isConnected;
}

bool NetworkQualityMonitor::isExpensive() const {
  platform::MutexLock guard(flags_->lock);
  return flags_->isExpensive;
}

AudioQualityMode NetworkQualityMonitor::recommendedQuality() const {
  // Constrained outranks expensive: a path that is both gets lowBandwidth, not standard.
  if (isConstrained()) return AudioQualityMode::lowBandwidth;
  if (isExpensive()) return AudioQualityMode::standard;
  return AudioQualityMode::high;
}

std::string NetworkQualityMonitor::networkStatusDescription() const {
  if (!isConnected()) return "No network connection";
  if (isConstrained()) return "Low Data Mode active";
  if (isExpensive()) return "Cellular/metered connection";
  return "Wi-Fi or unlimited connection";
}

}  // namespace orvale
