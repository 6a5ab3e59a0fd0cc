#pragma once
// Turns the current network path into a recommended recording quality: smaller recordings
// on a constrained or metered path keep uploads to the speech services small.

#include "core/models/AudioQualityMode.h"
#include "platform/Mutex.h"

#include <memory>
#include <string>

namespace orvale {

namespace platform {
class NetworkPathMonitor;
}

class NetworkQualityMonitor {
public:
  enum class ConnectionType { wifi, cellular, wired, unknown };

  // The process-wide instance over the system's path monitor; created, and monitoring
  // started, on first use.
  static NetworkQualityMonitor& shared();

  // Starts monitoring `monitor` at once.
  explicit NetworkQualityMonitor(std::unique_ptr<platform::NetworkPathMonitor> monitor);
  ~NetworkQualityMonitor();
  NetworkQualityMonitor(const NetworkQualityMonitor&) = delete;
  NetworkQualityMonitor& operator=(const NetworkQualityMonitor&) = delete;

  bool isConstrained() const;
  bool isExpensive() const;
  // Whether the last path had a route out (true before the first path arrives).
  bool isConnected() const;
  // Never `automatic`.
  AudioQualityMode recommendedQuality() const;
  std::string networkStatusDescription() const;

private:
  // Shared with the path handler, which holds it weakly.
  struct Flags {
    mutable platform::Mutex lock;
    bool isConstrained ORVALE_GUARDED_BY(lock) = false;
    bool isExpensive ORVALE_GUARDED_BY(lock) = false;
    bool isConnected ORVALE_GUARDED_BY(lock) = true;  // until the first path says otherwise
  };
  std::shared_ptr<Flags> flags_;
  std::unique_ptr<platform::NetworkPathMonitor> monitor_;
};

}  // namespace orvale
