/*
 * The shorter translate overloads forward to the five-argument virtual one, passing nullopt for
 * the source language, formality or context they leave out. They return its awaitable directly, so
 * a service has one function to implement.
 */
#include "core/protocols/TranslationProvider.h"

namespace orvale {

asio::awaitable<std::string> TranslationProvider::translate(std::string text, std::optional<Language> from, Language to) {
  return translate(std::move(text), from, to, std::nullopt, std::nullopt);
}

asio::awaitable<std::string> TranslationProvider::translate(std::string text, Language to) {
  return translate(std::move(text), std::nullopt, to, std::nullopt, std::nullopt);
}

asio::awaitable<std::string> TranslationProvider::translate(std::string text, std::optional<Language> from, Language to,
                                                            std::optional<Formality> formality) {
  return translate(std::move(text), from, to, formality, std::nullopt);
}

}  // namespace orvale
