/*
 * Models a run's state as a variant, so data such as a question or a finished session exists only
 * while its own state is held. States without data share one alternative, the Step enum. Callers
 * build states through the static factories and read them through the query methods.
 */
#pragma once
// Where one Power Mode run stands. Four states carry the data the run screen needs at that
// point; the rest carry none. Compared, never stored.

#include "core/models/PowerModeQuestion.h"
#include "core/models/PowerModeSession.h"

#include <optional>
#include <string>
#include <variant>

namespace orvale {

struct PowerModeExecutionState {
  struct AskingQuestion {
    PowerModeQuestion question;
    bool operator==(const AskingQuestion&) const = default;
  };
  struct Streaming {
    std::string text;  // received so far
    bool operator==(const Streaming&) const = default;
  };
  struct Complete {
    PowerModeSession session;
    bool operator==(const Complete&) const = default;
  };
  struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
  };
  enum class Step {
    idle,
    contextPreview,
    obsidianSearch,
    recording,
    transcribing,
    processing,
    thinking,
    queryingKnowledge,
    aiQuestion,
    generating,
    result,
    actionComplete,
  };

  // Starts at Step::idle explicitly; without the initializer the variant would start as its first
  // alternative, AskingQuestion.
  std::variant<AskingQuestion, Streaming, Complete, Error, Step> value{Step::idle};

  static PowerModeExecutionState askingQuestion(PowerModeQuestion q) { return {AskingQuestion{std::move(q)}}; }
  static PowerModeExecutionState streaming(std::string text) { return {Streaming{std::move(text)}}; }
  static PowerModeExecutionState complete(PowerModeSession s) { return {Complete{std::move(s)}}; }
  static PowerModeExecutionState error(std::string message) { return {Error{std::move(message)}}; }
  static PowerModeExecutionState step(Step s) { return {s}; }
  static PowerModeExecutionState idle() { return {Step::idle}; }

  // Compares the alternative and its data, so two Streaming states with different text are
  // unequal.
  bool operator==(const PowerModeExecutionState&) const = default;

  std::string statusText() const;
  bool isProcessing() const;
  // True only for the Streaming alternative; Step::generating gives false, though both show
  // "Generating...".
  bool isStreaming() const { return std::holds_alternative<Streaming>(value); }
  std::optional<std::string> streamingText() const;
};

}  // namespace orvale
