#pragma once
// One progress report of a vault download, with its fraction for a progress bar.

#include "core/knowledge/ObsidianVault.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace orvale {

struct SyncProgress {
  enum class Kind { uploading, downloading, processing, complete, error, starting };

  Kind kind = Kind::starting;
  std::int64_t fileIndex = 0;   // uploading, downloading
  std::int64_t totalFiles = 0;  // uploading, downloading
  std::string fileName;         // uploading, downloading
  std::string message;          // processing
  std::optional<ObsidianVault> vault;  // complete
  std::exception_ptr error;            // error
  std::string errorDescription;        // error: the error's user-facing text

  static SyncProgress starting() { return {}; }
  static SyncProgress downloading(std::int64_t index, std::int64_t total, std::string name);
  static SyncProgress processing(std::string message);
  static SyncProgress complete(ObsidianVault vault);
  static SyncProgress failed(std::exception_ptr error, std::string description);

  double progressValue() const;
};

}  // namespace orvale
