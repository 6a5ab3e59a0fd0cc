/*
 * Builds the keyboard action errors, pairing each kind that code can test with the text the user
 * sees. A detail follows a fixed prefix: "No typing context" becomes "Missing data: No typing
 * context".
 */
#include "app/tethra/KeyboardActionError.h"

namespace orvale {

KeyboardActionError KeyboardActionError::missingData(const std::string& detail) {
  return {Kind::missingData, "Missing data: " + detail};
}
KeyboardActionError KeyboardActionError::processingFailed(const std::string& detail) {
  return {Kind::processingFailed, "Processing failed: " + detail};
}
KeyboardActionError KeyboardActionError::contextNotFound() { return {Kind::contextNotFound, "Context not found"}; }
KeyboardActionError KeyboardActionError::powerModeNotFound() { return {Kind::powerModeNotFound, "Power Mode not found"}; }
KeyboardActionError KeyboardActionError::providerNotConfigured() {
  return {Kind::providerNotConfigured, "AI provider not configured"};
}

}  // namespace orvale
