#pragma once
// The id that ties one of the keyboard's requests in the app group to the app's answer. Each
// request gets a fresh id, written after the request's own keys so that an id names a request
// whose keys are all there; the app echoes it with its answer. Only an answer carrying the
// request's id is taken, so a late answer to an older request is never read as the newer
// one's, and a reader whose request a newer one has replaced can tell and stop.

#include <string>
#include <string_view>

namespace orvale::platform {
class UserDefaults;
}

namespace orvale::keyboard {

class AppGroupRequestId {
public:
  // A fresh id for a request named under `requestKey` and answered under `resultKey`.
  AppGroupRequestId(std::string_view requestKey, std::string_view resultKey);

  // Removes the id of an earlier answer and writes this one. Throws what the suite throws.
  void publish(platform::UserDefaults& suite) const;
  // The suite holds the app's answer to this request. A suite that cannot be read holds none.
  bool isAnswered(const platform::UserDefaults& suite) const noexcept;
  // A newer request has taken the keys. A suite that cannot be read says nothing of it.
  bool isReplaced(const platform::UserDefaults& suite) const noexcept;

  const std::string& value() const { return id_; }

private:
  std::string requestKey_, resultKey_, id_;
};

}  // namespace orvale::keyboard
