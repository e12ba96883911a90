// Attributes of files and folders.
#include "platform/FileAttributes.h"

#include <cstdlib>

#include "platform/FileSupport.h"
#include "platform/HostCalls.h"

namespace vantrell::platform {

using namespace files;

namespace {

// The stored value is the extra bits as decimal text. On Linux the "user." prefix is the attribute
// namespace open to ordinary processes.
const char* const kAttributesXattr = "user.vantrell.attributes";

}  // namespace

namespace files {

DWORD ExtraAttributes(const std::string& hostPath, bool directory) {
  std::string value;
  // A failed read of whatever kind falls back to the default, so a host without extended
  // attributes reports files as archived and folders with no extra bits.
  if (host::GetXattr(hostPath, kAttributesXattr, &value) != 0)
    return directory ? 0 : FILE_ATTRIBUTE_ARCHIVE;
  // The mask keeps stray bits in the stored number from posing as others, such as the directory
  // bit. Text that is no number reads as 0.
  return static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10)) & kExtraAttributes;
}

int StoreExtraAttributes(const std::string& hostPath, DWORD bits) {
  return host::SetXattr(hostPath, kAttributesXattr, std::to_string(bits & kExtraAttributes));
}

// A file with nothing stored is left alone, since ExtraAttributes already reports it as archived.
// A hidden file stored as "2" becomes "34" (2 | 32).
void MarkArchived(const std::string& hostPath) {
  std::string value;
  if (host::GetXattr(hostPath, kAttributesXattr, &value) == 0) {
    DWORD bits = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
    if (!(bits & FILE_ATTRIBUTE_ARCHIVE)) StoreExtraAttributes(hostPath, bits | FILE_ATTRIBUTE_ARCHIVE);
  }
}

DWORD AttributesOf(const std::string& hostPath, const struct stat& st) {
  bool dir = S_ISDIR(st.st_mode);
  DWORD a = ExtraAttributes(hostPath, dir);
  if (dir) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (ReadOnlyMode(st.st_mode)) a |= FILE_ATTRIBUTE_READONLY;
  // NORMAL only stands in for an empty set: a writable file with "0" stored gets it, a folder
  // cannot.
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

void FillFindData(const std::string& name, const struct stat& st, DWORD attributes, WIN32_FIND_DATA* d) {
  d->dwFileAttributes = attributes;
  d->ftCreationTime = FileTimeFromHostTime(st.st_ctim);
  d->ftLastAccessTime = FileTimeFromHostTime(st.st_atim);
  d->ftLastWriteTime = FileTimeFromHostTime(st.st_mtim);
  // Folders report size 0, whatever the host says. A file of 5368709120 bytes splits into high 1
  // and low 1073741824.
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  d->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  d->nFileSizeLow = static_cast<DWORD>(size);
  d->cFileName = name;
  d->cAlternateFileName.clear();
}

}  // namespace files

DWORD GetFileAttributes(const std::string& fileName) {
  std::string hostPath;
  bool missing = false;
  if (!Resolve(fileName, &hostPath, nullptr, &missing)) return INVALID_FILE_ATTRIBUTES;
  if (missing) {
    SetLastError(ERROR_FILE_NOT_FOUND);  // its folder exists: the lookup has just seen it
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st;
  if (int error = host::Stat(hostPath, &st)) {
    SetLastError(HostErrorFor(error, hostPath));
    return INVALID_FILE_ATTRIBUTES;
  }
  SetLastError(ERROR_SUCCESS);
  return AttributesOf(hostPath, st);
}

bool files::GetFileKind(const std::string& fileName, bool* directory) {
  std::string hostPath;
  bool missing = false;
  if (!Resolve(fileName, &hostPath, nullptr, &missing)) return false;
  if (missing) return Fail(ERROR_FILE_NOT_FOUND);  // its folder exists: the lookup has just seen it
  struct stat st;
  if (int error = host::Stat(hostPath, &st)) return Fail(HostErrorFor(error, hostPath));
  *directory = S_ISDIR(st.st_mode);
  return Succeed();
}

bool GetFileAttributesEx(const std::string& fileName, WIN32_FIND_DATA* data) {
  std::string hostPath;
  bool missing = false;
  if (!Resolve(fileName, &hostPath, nullptr, &missing)) return false;
  if (missing) return Fail(ERROR_FILE_NOT_FOUND);
  struct stat st;
  if (int error = host::Stat(hostPath, &st)) return Fail(HostErrorFor(error, hostPath));
  // The name comes from the resolved host path, so its spelling can differ from the one the caller
  // used.
  size_t slash = hostPath.find_last_of('/');
  FillFindData(slash == std::string::npos ? hostPath : hostPath.substr(slash + 1), st,
               AttributesOf(hostPath, st), data);
  return Succeed();
}

bool SetFileAttributes(const std::string& fileName, DWORD attributes) {
  std::string hostPath;
  if (!Resolve(fileName, &hostPath)) return false;
  struct stat st;
  if (int error = host::Stat(hostPath, &st)) return Fail(HostErrorFor(error, hostPath));
  DWORD extra = attributes & kExtraAttributes;
  bool dir = S_ISDIR(st.st_mode);
  // Skip the extended attribute when it would only restate the default.
  std::string current;
  // An existing attribute has to be rewritten even when the new bits equal the default, or the old
  // ones would stay in force.
  bool stored = host::GetXattr(hostPath, kAttributesXattr, &current) == 0;
  if (stored || extra != (dir ? 0 : FILE_ATTRIBUTE_ARCHIVE)) {
    if (int error = StoreExtraAttributes(hostPath, extra)) return FailHost(error);
  }
  mode_t mode = st.st_mode & 07777;
  // The two directions are not symmetrical: setting read-only takes write permission from
  // everyone, clearing it gives it back to the owner alone. Mode 0664 becomes 0444 and then 0644.
  mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
  // The host refuses a mode change from a user who does not own the file, even to the same mode,
  // so an unchanged mode is not sent.
  if (wanted != mode) {
    if (int error = host::Chmod(hostPath, wanted)) return FailHost(error);
  }
  return Succeed();
}

}  // namespace vantrell::platform
