// Which host file a machine path stands for.
//
// Names alone cannot tell two paths of one file apart: a hard link, a symbolic link, another
// drive mapped to the same folder or a different spelling all reach the same file. The host's
// device and inode numbers can (Windows tells files apart by volume serial and file index the
// same way). Guards that must not write over the file being read compare identities.
#pragma once

#include <cstdint>
#include <string>

namespace vantrell::platform {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file a path names, following symbolic links. Answers false and sets the
// last error (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME, ...).
bool GetFileIdentity(const std::string& path, FileIdentity* identity);

// True when both paths name one existing host file; false when either does not exist.
bool IsSameFile(const std::string& a, const std::string& b);

}  // namespace vantrell::platform
