/*
 * Sets the user-facing text once, at construction, so errorDescription() and what() return the
 * same stored string.
 */
#include "core/models/WebhookError.h"

namespace orvale {

WebhookError::WebhookError(Kind kind) : kind_(kind) {
  switch (kind) {
    case Kind::invalidURL:
      description_ = "Invalid URL. Enter the webhook's full address, starting with https://.";
      break;
  }
}

}  // namespace orvale
