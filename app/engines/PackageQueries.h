#pragma once
// Questions to the system's package database: a package's status, the package a file belongs
// to, a package's files, and a stamp that changes whenever packages are installed or removed.
// The system's answers come from dpkg-query, run through argv with a time-out; tests script
// their own. Every call blocks: run them on the shared pool.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class PackageQueries {
public:
  static constexpr std::string_view kInstalledStatus = "install ok installed";

  virtual ~PackageQueries() = default;
  // "install ok installed" and the like; nothing when the package is unknown.
  virtual std::optional<std::string> status(const std::string& package) = 0;
  // The packages that own the file (none when no package does).
  virtual std::vector<std::string> owners(const std::filesystem::path& file) = 0;
  // The paths the package installed.
  virtual std::vector<std::filesystem::path> files(const std::string& package) = 0;
  // Changes with every change of the database; nothing when it cannot be read.
  virtual std::optional<std::int64_t> databaseStamp() = 0;

  bool isInstalled(const std::string& package) { return status(package) == kInstalledStatus; }

  // A Debian package name: lower-case letters, digits, "+", "-", "." and starting with a
  // letter or digit, so it can never read as an option.
  static bool isPackageName(std::string_view name);
};

class DpkgPackageQueries final : public PackageQueries {
public:
  static constexpr std::chrono::seconds kTimeout{10};

  explicit DpkgPackageQueries(std::filesystem::path statusFile = "/var/lib/dpkg/status", std::string program = "dpkg-query",
                              std::chrono::milliseconds timeout = kTimeout);

  std::optional<std::string> status(const std::string& package) override;
  std::vector<std::string> owners(const std::filesystem::path& file) override;
  std::vector<std::filesystem::path> files(const std::string& package) override;
  // The status file's modification time in nanoseconds.
  std::optional<std::int64_t> databaseStamp() override;

private:
  std::filesystem::path statusFile_;
  std::string program_;
  std::chrono::milliseconds timeout_;
};

}  // namespace orvale
