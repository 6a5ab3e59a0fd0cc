#include "tests/support/PAMWrapper.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <system_error>
#include <vector>

namespace orvale::testing {

namespace fs = std::filesystem;

std::optional<fs::path> pamMatrixModule() {
  std::vector<fs::path> candidates{"/usr/lib/pam_wrapper/pam_matrix.so", "/usr/lib64/pam_wrapper/pam_matrix.so"};
  std::error_code ec;
  // Debian keeps it under the multiarch folder (/usr/lib/x86_64-linux-gnu/pam_wrapper).
  for (const auto& entry : fs::directory_iterator("/usr/lib", ec)) candidates.push_back(entry.path() / "pam_wrapper" / "pam_matrix.so");
  for (const auto& c : candidates)
    if (fs::exists(c, ec)) return c;
  return std::nullopt;
}

std::string pamProcessUser() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr ? entry->pw_name : "";
}

PAMServices::PAMServices(const fs::path& folder)
    : services_(folder / "pam.d"), passwords_(folder / "passdb"), suppressions_(folder / "lsan.supp") {
  fs::create_directories(services_);
  // libpam leaks its handle when pam_start fails; the leak check stays on for everything else.
  std::ofstream(suppressions_) << "leak:libpam.so\n";
}

bool PAMServices::allowLogin(std::string_view password) {
  const auto matrix = pamMatrixModule();
  if (!matrix) return false;
  std::ofstream(passwords_) << pamProcessUser() << ":" << password << ":login\n";
  std::ofstream(services_ / "login") << "auth required " << matrix->string() << " passdb=" << passwords_.string() << "\n";
  return true;
}

void PAMServices::removeLogin() {
  std::error_code ec;
  fs::remove(services_ / "login", ec);
}

void PAMServices::removePasswords() {
  std::error_code ec;
  fs::remove(passwords_, ec);
}

std::map<std::string, std::optional<std::string>> PAMServices::environment() const {
  return {
      {"LD_PRELOAD", "libpam_wrapper.so"},
      {"PAM_WRAPPER", "1"},
      {"PAM_WRAPPER_SERVICE_DIR", services_.string()},
      {"LSAN_OPTIONS", "suppressions=" + suppressions_.string()},
      // Deep binding and the sanitizers do not mix; Debian 12's 1.1.4 reads the variable under
      // uid_wrapper's name.
      {"PAM_WRAPPER_DISABLE_DEEPBIND", "1"},
      {"UID_WRAPPER_DISABLE_DEEPBIND", "1"},
  };
}

}  // namespace orvale::testing
