/*
 * Serves the hub as a placeholder page, whose identifier becomes "placeholder.Transcription & AI".
 */
#include "app/screens/TranscriptionAISettingsView.h"

#include "app/screens/RootScreens.h"

namespace orvale {

ui::Node TranscriptionAISettingsView::body(ui::Context&) const {
  return RootScreens::placeholder("Transcription & AI");
}

}  // namespace orvale
