/*
 * Looks each shared store up through sharedIfCreated, so flushing during shutdown never constructs
 * one that was not in use.
 */
#include "keyboard/prediction/PredictionStores.h"

#include "keyboard/prediction/NGramPredictor.h"
#include "keyboard/prediction/PredictionFeedback.h"

namespace orvale::keyboard {

void flushPredictionStores() noexcept {
  if (auto* ngrams = NGramPredictor::sharedIfCreated()) ngrams->flush();
  if (auto* feedback = PredictionFeedback::sharedIfCreated()) feedback->flush();
}

}  // namespace orvale::keyboard
