/*
 * Supplies the default language model: one shared object that reports itself unavailable and
 * throws when asked for a session, so callers should check availability() first.
 */
#include "platform/text/OnDeviceLanguageModel.h"

#include <stdexcept>

namespace orvale::platform {

namespace {
class AbsentLanguageModel final : public OnDeviceLanguageModel {
public:
  LanguageModelAvailability availability() const override { return LanguageModelAvailability::unavailableOtherReason; }
  std::unique_ptr<LanguageModelSession> makeSession(std::string) override {
    throw std::runtime_error("No on-device language model is installed");
  }
};
}  // namespace

OnDeviceLanguageModel& OnDeviceLanguageModel::systemDefault() {
  // Built on first use, then shared by all callers.
  static AbsentLanguageModel model;
  return model;
}

}  // namespace orvale::platform
