#pragma once
// PAM of a test's own for a child process: libpam_wrapper (package libpam-wrapper) loaded from
// the child's start, a "login" service whose pam_matrix module checks a password file the test
// writes, or no "login" service at all. The wrapper must be preloaded, so only a process started
// with `environment()` sees these services; the test's own process keeps the system's PAM.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::testing {

// pam_matrix.so of libpam-wrapper, where the distribution put it; nothing when not installed.
std::optional<std::filesystem::path> pamMatrixModule();

// The user this process runs as, whom PAM is asked about.
std::string pamProcessUser();

class PAMServices {
public:
  // The services, the password file and the leak suppressions live under `folder`.
  explicit PAMServices(const std::filesystem::path& folder);

  // A "login" service of pam_matrix that accepts `password` for this process's user.
  // False when pam_matrix is not installed.
  bool allowLogin(std::string_view password);
  // No "login" service: PAM cannot start for it, so the owner cannot be checked.
  void removeLogin();
  // The password file goes; the service stays.
  void removePasswords();

  // The variables that load the wrapper over these services, for ChildProcess.
  std::map<std::string, std::optional<std::string>> environment() const;

  const std::filesystem::path& serviceFolder() const { return services_; }

private:
  std::filesystem::path services_, passwords_, suppressions_;
};

}  // namespace orvale::testing
