// What an installed file was like when the installation wrote it, kept so the uninstaller can
// tell a file the person using it has changed since (and keep it) from one it may delete.
//
// Under the product's uninstall key K, the subkey K\Stamps holds one string value per installed
// file: named by the path the file is recorded under, its text "<size>;<last-write time>" (the
// time in 100-nanosecond units since 1601, decimal). The stored formats of K's other subkeys are
// left as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantrell {

struct TFileStamp {
  int64_t size = 0;
  uint64_t lastWrite = 0;
  bool operator==(const TFileStamp&) const = default;
};

// The stamp of the file at `path` now; none when it cannot be read.
std::optional<TFileStamp> ReadFileStamp(const std::string& path);

// Records under `key`\Stamps the stamp of `actualPath` (the file as written, which may still carry
// the temporary name of a file replaced at the restart) for `recordedPath`. A file that cannot be
// read records nothing. Raises EIRCannotWriteValue when the value cannot be written.
void RecordInstalledStamp(const std::string& key, const std::string& recordedPath,
                          const std::string& actualPath);

// The recorded stamp of `recordedPath`; none when there is none or it is not one.
std::optional<TFileStamp> InstalledStamp(const std::string& key, const std::string& recordedPath);

}  // namespace vantrell
