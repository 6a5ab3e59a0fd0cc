/*
 * Carries a catalogue failure as a kind for code to branch on and a ready text for the user. The
 * private constructor leaves the named factories as the way to build one, which keeps each kind
 * paired with its text.
 */
#pragma once
#include <exception>
#include <string>

namespace orvale {

// Failures of the provider catalogue.
class RemoteConfigError : public std::exception {
public:
  enum class Kind { fetchFailed, bundledConfigMissing, decodingFailed, networkUnavailable };

  static RemoteConfigError fetchFailed(std::string underlyingDescription) {
    return RemoteConfigError(Kind::fetchFailed, "Failed to fetch config: " + underlyingDescription);
  }
  static RemoteConfigError bundledConfigMissing() { return RemoteConfigError(Kind::bundledConfigMissing, "Bundled configuration file is missing"); }
  static RemoteConfigError decodingFailed() { return RemoteConfigError(Kind::decodingFailed, "Failed to decode configuration"); }
  static RemoteConfigError networkUnavailable() { return RemoteConfigError(Kind::networkUnavailable, "Network is unavailable"); }

  Kind kind() const { return kind_; }
  const std::string& errorDescription() const { return description_; }
  // Points into this object's own string, so the text must be copied if it is to outlive the
  // exception.
  const char* what() const noexcept override { return description_.c_str(); }

private:
  RemoteConfigError(Kind k, std::string d) : kind_(k), description_(std::move(d)) {}
  Kind kind_;
  std::string description_;
};

}  // namespace orvale
