#pragma once
// The on-device machine translator: the language pairs installed on this machine and the
// translation of one text through one pair. The system's engine is Apertium, run as a child
// process (its arguments passed directly, never through a shell; the text on its standard
// input); tests stand in their own engine.

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {

// One installed direction: `mode` is the engine's name for it ("eng-spa", "spa-eng_US");
// `source` and `target` are its language codes as the engine writes them (two or three letters).
struct TranslationPair {
  std::string mode;
  std::string source;
  std::string target;
  bool operator==(const TranslationPair&) const = default;

  // "eng-spa" → eng, spa; "spa-eng_US" → spa, eng (the variant after "_" is not a language);
  // nothing for a name that is not two codes joined by "-".
  static std::optional<TranslationPair> fromMode(std::string_view mode);
};

// Whether an engine's language code (two or three letters, any case) names the language of a
// locale identifier ("en", "zh-Hans", ...).
bool codeMatchesLocale(std::string_view code, std::string_view localeIdentifier);

// A machine translation as a person would write it: the engine keeps the blanks of its input
// and leaves one where it drops a word ("  Es todo   sabemos ,"), so each line loses its
// leading and trailing blanks, a run of blanks becomes one space and none stays before a comma
// or a full stop. Line breaks stay.
std::string tidiedTranslation(std::string_view text);

struct TranslationEngineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TranslationEngine {
public:
  virtual ~TranslationEngine() = default;
  // Blocking; an engine that cannot be asked has no pairs.
  virtual std::vector<TranslationPair> installedPairs() = 0;
  // Blocking; throws TranslationEngineError with a user-readable reason.
  virtual std::string translate(const TranslationPair& pair, const std::string& text) = 0;

  // The process-wide Apertium engine.
  static TranslationEngine& system();
};

class ApertiumTranslationEngine final : public TranslationEngine {
public:
  static constexpr std::chrono::seconds kTimeout{30};
  static constexpr std::size_t kMaxOutputBytes = 4 * 1024 * 1024;

  explicit ApertiumTranslationEngine(std::string program = "apertium", std::chrono::milliseconds timeout = kTimeout,
                                     std::size_t maxOutputBytes = kMaxOutputBytes);

  std::vector<TranslationPair> installedPairs() override;
  // `apertium -u MODE` with the text on standard input: unknown words are kept unmarked.
  std::string translate(const TranslationPair& pair, const std::string& text) override;

private:
  std::string program_;
  std::chrono::milliseconds timeout_;
  std::size_t maxOutput_;
};

}  // namespace orvale::platform
