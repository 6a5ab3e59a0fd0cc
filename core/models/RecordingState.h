#pragma once
// The state of a dictation in progress as the dictation screens show it (never stored).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace orvale {

struct RecordingState {
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Recording {
    bool operator==(const Recording&) const = default;
  };
  struct Processing {
    bool operator==(const Processing&) const = default;
  };
  struct Formatting {
    bool operator==(const Formatting&) const = default;
  };
  struct Translating {
    bool operator==(const Translating&) const = default;
  };
  struct Retrying {
    std::int64_t attempt = 0;
    std::int64_t maxAttempts = 0;
    std::string reason;
    bool operator==(const Retrying&) const = default;
  };
  struct Complete {
    std::string text;
    // Why the dictation could not be kept in the history (its text is still delivered).
    std::optional<std::string> notSaved;
    // Which provider choice could not serve and what served instead.
    std::optional<std::string> providerNotice;
    bool operator==(const Complete&) const = default;
  };
  struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
  };

  std::variant<Idle, Recording, Processing, Formatting, Translating, Retrying, Complete, Error> value;

  bool operator==(const RecordingState&) const = default;

  static RecordingState idle() { return {Idle{}}; }
  static RecordingState recording() { return {Recording{}}; }
  static RecordingState processing() { return {Processing{}}; }
  static RecordingState formatting() { return {Formatting{}}; }
  static RecordingState translating() { return {Translating{}}; }
  static RecordingState retrying(std::int64_t attempt, std::int64_t maxAttempts, std::string reason) {
    return {Retrying{attempt, maxAttempts, std::move(reason)}};
  }
  static RecordingState complete(std::string text, std::optional<std::string> notSaved = std::nullopt,
                                 std::optional<std::string> providerNotice = std::nullopt) {
    return {Complete{std::move(text), std::move(notSaved), std::move(providerNotice)}};
  }
  static RecordingState error(std::string message) { return {Error{std::move(message)}}; }

  // "Tap to record", "Listening...", "Retrying (1/3)...", the error's message, ...; a
  // dictation that was not kept says so and why.
  std::string statusText() const;
  bool isActive() const;
  // What a completed dictation that was not kept in the history says.
  static std::string notSavedText(const std::string& why);
};

}  // namespace orvale
