/*
 * Maps a formality level to DeepL's parameter value; anything outside the enumerators falls back
 * to "default".
 */
#include "core/models/Formality.h"

namespace orvale {

std::string_view deepLValue(Formality formality) {
  switch (formality) {
    case Formality::formal: return "prefer_more";
    case Formality::informal: return "prefer_less";
    case Formality::neutral: return "default";
  }
  return "default";
}

}  // namespace orvale
