/*
 * Builds one report for each stage of a vault download, with every factory filling just the fields
 * its kind uses, and turns a report into a fraction for the progress bar.
 */
#include "app/knowledge/SyncProgress.h"

#include <algorithm>

namespace orvale {

SyncProgress SyncProgress::downloading(std::int64_t index, std::int64_t total, std::string name) {
  SyncProgress p;
  p.kind = Kind::downloading;
  p.fileIndex = index;
  p.totalFiles = total;
  p.fileName = std::move(name);
  return p;
}

SyncProgress SyncProgress::processing(std::string message) {
  SyncProgress p;
  p.kind = Kind::processing;
  p.message = std::move(message);
  return p;
}

SyncProgress SyncProgress::complete(ObsidianVault vault) {
  SyncProgress p;
  p.kind = Kind::complete;
  p.vault = std::move(vault);
  return p;
}

SyncProgress SyncProgress::failed(std::exception_ptr error, std::string description) {
  SyncProgress p;
  p.kind = Kind::error;
  p.error = std::move(error);
  p.errorDescription = std::move(description);
  return p;
}

double SyncProgress::progressValue() const {
  switch (kind) {
    case Kind::uploading:
    case Kind::downloading:
      // Index 3 of 4 gives 0.75. A total of 0 or less is replaced by 1, so 0 of 0 gives 0 rather
      // than NaN.
      return static_cast<double>(fileIndex) / static_cast<double>(std::max<std::int64_t>(totalFiles, 1));
    case Kind::processing: return 0.95;
    case Kind::complete: return 1.0;
    case Kind::error:
    case Kind::starting: return 0;
  }
  return 0;
}

}  // namespace orvale
