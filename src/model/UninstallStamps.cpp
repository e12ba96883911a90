/*
 * Reads a file's size and last-write time through one handle, stores them as registry text and
 * parses that text back into a comparable stamp. Recording and lookup must use the same key and
 * recordedPath, which together locate the value.
 */
#include "model/UninstallStamps.h"

#include <cstdio>

#include "platform/DateTime.h"
#include "platform/Files.h"
#include "system/cmp_TVtrlRegistry.h"

namespace vantrell {

namespace {
constexpr const char kStamps[] = "\\Stamps";
}  // namespace

std::optional<TFileStamp> ReadFileStamp(const std::string& path) {
  platform::UniqueHandle file(platform::CreateFile(
      path, platform::GENERIC_READ, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
      platform::OPEN_EXISTING));
  if (!file) return std::nullopt;
  TFileStamp stamp;
  platform::FILETIME written;
  if (!platform::GetFileSizeEx(file.Get(), &stamp.size) ||
      !platform::GetFileTime(file.Get(), nullptr, nullptr, &written))
    return std::nullopt;
  // Widening comes before the shift because a 32-bit value cannot be shifted by 32; high 1 and low
  // 5 give 4294967301.
  stamp.lastWrite = (uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
  return stamp;
}

void RecordInstalledStamp(const std::string& key, const std::string& recordedPath,
                          const std::string& actualPath) {
  const std::optional<TFileStamp> stamp = ReadFileStamp(actualPath);
  if (!stamp) return;
  WriteRegistryString(rrLocalMachine, key + kStamps, recordedPath,
                      std::to_string(stamp->size) + ";" + std::to_string(stamp->lastWrite));
}

std::optional<TFileStamp> InstalledStamp(const std::string& key, const std::string& recordedPath) {
  const std::string text = ReadRegistryString(rrLocalMachine, key + kStamps, recordedPath, "");
  long long size = 0;
  unsigned long long lastWrite = 0;
  char end = 0;
  // The trailing %c detects leftover text: "12;34" converts two items and passes, "12;34x"
  // converts three and is refused, as is "12" with one.
  if (std::sscanf(text.c_str(), "%lld;%llu%c", &size, &lastWrite, &end) != 2 || size < 0)
    return std::nullopt;
  return TFileStamp{size, lastWrite};
}

}  // namespace vantrell
