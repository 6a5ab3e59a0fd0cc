#pragma once
// Where a whole process finds the providers' hosts when it is pointed at local stand-ins (the
// end-to-end tests and the browser tests run the real executables so):
// "openai=http://127.0.0.1:PORT deepgram=ws://127.0.0.1:PORT/…", entries separated by blanks or
// commas, provider by raw value. Only addresses on this machine are taken, so a stray value can
// never send a key elsewhere. Read by the provider factory's endpoints and by the on-device
// model installer (its model hosts).

#include "core/models/AIProvider.h"

#include <map>
#include <string>
#include <string_view>

namespace orvale {

struct ProviderStandIns {
  static constexpr const char* kBaseURLsVariable = "ORVALE_PROVIDER_URLS";
  static constexpr const char* kStreamingURLsVariable = "ORVALE_STREAMING_URLS";

  std::map<AIProvider, std::string> baseURLs;       // the HTTP services (and the model hosts)
  std::map<AIProvider, std::string> streamingURLs;  // the live (WebSocket) services

  // The process's, read from its environment once, at the first use; a variable with entries
  // that are not provider=URL of this machine is logged with how many were skipped.
  static const ProviderStandIns& environment();

  // One variable's entries; an entry that is not provider=local URL is skipped and counted.
  struct URLList {
    std::map<AIProvider, std::string> urls;
    int skipped = 0;
  };
  static URLList parse(std::string_view text);
};

}  // namespace orvale
