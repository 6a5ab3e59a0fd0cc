/*
 * Supplies a mirror that does nothing: it reports no account, ignores exported changes and answers
 * false to each import.
 */
#include "platform/CloudMirror.h"

namespace orvale::platform {

namespace {

class NoAccountMirror final : public CloudMirror {
public:
  CloudAccountStatus accountStatus() const override { return CloudAccountStatus::noAccount; }
  void start(ObjectStore&) override {}
  void stop() override {}
  void exportChanges(const std::vector<RowChange>&) override {}
  bool importChanges() override { return false; }
};

}  // namespace

std::unique_ptr<CloudMirror> CloudMirror::none() { return std::make_unique<NoAccountMirror>(); }

// The Warning goes unused, as the inert mirror has nothing to report.
std::unique_ptr<CloudMirror> CloudMirror::defaultMirror(Warning) { return none(); }

}  // namespace orvale::platform
