#pragma once
// What the provider screens' network tests share: a fake peer standing in for every
// provider's host, an HTTP client whose console is recorded, and the discovery pointed there.

#include "app/providers/ProviderModelDiscovery.h"
#include "core/networking/HTTPClient.h"
#include "platform/Mutex.h"
#include "tests/support/FakePeer.h"

#include <string>
#include <vector>

namespace orvale::testing {

struct ProviderPeerHome {
  FakePeer peer;
  URLSession session;
  platform::Mutex consoleMutex;
  std::vector<std::string> console ORVALE_GUARDED_BY(consoleMutex);
  HTTPClient client{session, platform::Clock::system(), [this](const std::string& line) {
                      platform::MutexLock lock(consoleMutex);
                      console.push_back(line);
                    }};

  ProviderEndpoints endpoints() {
    ProviderEndpoints e;
    e.httpClient = &client;
    for (auto p : {AIProvider::openAI, AIProvider::anthropic, AIProvider::google, AIProvider::elevenLabs, AIProvider::deepgram,
                   AIProvider::assemblyAI, AIProvider::deepL, AIProvider::azure})
      e.baseURLs[p] = peer.baseURL();
    return e;
  }
  std::shared_ptr<ProviderModelDiscovery> discovery() { return std::make_shared<ProviderModelDiscovery>(endpoints()); }

  bool consoleHolds(const std::string& secret) {
    platform::MutexLock lock(consoleMutex);
    for (auto& line : console)
      if (line.find(secret) != std::string::npos) return true;
    return false;
  }
};

}  // namespace orvale::testing
