#pragma once
// Services that translate text between languages.

#include "core/models/AIProvider.h"
#include "core/models/Formality.h"
#include "core/models/Language.h"
#include "core/models/PromptContext.h"
#include "core/models/TokenUsage.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orvale {

namespace asio = boost::asio;

class TranslationProvider {
public:
  virtual ~TranslationProvider() = default;

  virtual AIProvider providerId() const = 0;
  virtual bool isConfigured() const = 0;
  virtual std::string model() const = 0;
  virtual std::vector<Language> supportedLanguages() const = 0;
  virtual bool supportsFormality() const { return false; }
  // The translation. No source language leaves it to the service. Throws the service's error.
  virtual asio::awaitable<std::string> translate(std::string text, std::optional<Language> from, Language to,
                                                 std::optional<Formality> formality,
                                                 std::optional<PromptContext> context) = 0;

  asio::awaitable<std::string> translate(std::string text, std::optional<Language> from, Language to);
  asio::awaitable<std::string> translate(std::string text, Language to);
  asio::awaitable<std::string> translate(std::string text, std::optional<Language> from, Language to,
                                         std::optional<Formality> formality);

  // The tokens the last call counted in its reply; none before a call, for a call that sent
  // nothing, and for a service or a reply that does not say.
  std::optional<TokenUsage> lastUsage() const { return lastUsage_; }

protected:
  void recordUsage(std::optional<TokenUsage> usage) { lastUsage_ = usage; }

private:
  std::optional<TokenUsage> lastUsage_;
};

}  // namespace orvale
