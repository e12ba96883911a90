// File attributes on the host: read-only is the owner write bit; hidden, system, archive and
// temporary live in an extended attribute (Files.h). Internal to the machine layer.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/Files.h"

namespace vantrell::platform::files {

inline constexpr DWORD kExtraAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY;

// Hidden/system/archive/temporary as stored; files without the attribute count as archived.
DWORD ExtraAttributes(const std::string& hostPath, bool directory);
// Stores the extra bits of `bits` (the others are dropped); answers 0 or the host error.
int StoreExtraAttributes(const std::string& hostPath, DWORD bits);
// Sets the archive attribute of a file that has stored attributes without it: Windows marks a
// changed file for backup.
void MarkArchived(const std::string& hostPath);

inline bool ReadOnlyMode(mode_t mode) { return !(mode & S_IWUSR); }
// The Windows attributes of a file or folder whose host status is `st`.
DWORD AttributesOf(const std::string& hostPath, const struct stat& st);

// Whether `fileName` names an existing folder (*directory true) or file: GetFileAttributes
// without reading the stored attributes, which a question of file or folder does not need.
// False with the last error set as GetFileAttributes sets it.
bool GetFileKind(const std::string& fileName, bool* directory);

void FillFindData(const std::string& name, const struct stat& st, DWORD attributes, WIN32_FIND_DATA* d);

}  // namespace vantrell::platform::files
