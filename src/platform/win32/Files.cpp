// Files, folders, temporary names, free space and the module's own name on Windows: the kernel's
// calls, with the layer's signatures. Paths are handed to the system as they are (no emulated
// drives), and every failure leaves the system's own last error.
#include "platform/Files.h"

#include "platform/FileAttributes.h"
#include "platform/Paths.h"
#include "platform/win32/WindowsApi.h"

namespace vantrell::platform {

using win32::Native;
using win32::Ours;

// Wraps the ANSI kernel calls for files, folders and volumes, converting handles with Native and
// Ours and results into the layer's types. Failure is told by the return value, and the details
// stay in the thread's last error, which the caller must read before another call changes it. For
// that reason closing the old handle here saves and restores that code. A handle set to itself is
// not closed, or the object would go on holding a dead one. ReadFile and WriteFile report their
// counts even on failure; the other output parameters are filled only on success.
void UniqueHandle::Reset(HANDLE handle) {
  if (handle_ != INVALID_HANDLE_VALUE && handle_ != handle) {
    const ::DWORD saved = ::GetLastError();
    CloseHandle(handle_);
    ::SetLastError(saved);
  }
  handle_ = handle;
}

bool CloseHandle(HANDLE handle) { return ::CloseHandle(Native(handle)) != 0; }

// The null security attributes mean that child processes do not inherit the handle.
HANDLE CreateFile(const std::string& fileName, DWORD access, DWORD share, DWORD disposition,
                  DWORD attributes) {
  return Ours(
      ::CreateFileA(fileName.c_str(), access, share, nullptr, disposition, attributes, nullptr));
}

bool ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read) {
  ::DWORD got = 0;
  // Reading at the end of a file succeeds with a count of 0, so callers must look at the count as
  // well as the result.
  const bool ok = ::ReadFile(Native(file), buffer, toRead, &got, nullptr) != 0;
  if (read) *read = got;
  return ok;
}

bool WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written) {
  ::DWORD done = 0;
  const bool ok = ::WriteFile(Native(file), buffer, toWrite, &done, nullptr) != 0;
  if (written) *written = done;
  return ok;
}

bool SetFilePointerEx(HANDLE file, int64_t distance, int64_t* newPosition, DWORD method) {
  LARGE_INTEGER move, now;
  move.QuadPart = distance;
  // The position goes to a local first, so the caller may pass null for it. A distance of 0 from
  // the current position just asks where the file stands.
  if (!::SetFilePointerEx(Native(file), move, &now, method)) return false;
  if (newPosition) *newPosition = now.QuadPart;
  return true;
}

bool GetFileSizeEx(HANDLE file, int64_t* size) {
  LARGE_INTEGER n;
  if (!::GetFileSizeEx(Native(file), &n)) return false;
  *size = n.QuadPart;
  return true;
}

// Cuts or extends the file at its current position, so move there with SetFilePointerEx first.
bool SetEndOfFile(HANDLE file) { return ::SetEndOfFile(Native(file)) != 0; }

bool GetHandlePath(HANDLE file, std::string* path) {
  char buffer[MAX_PATH * 4];
  const ::DWORD n = ::GetFinalPathNameByHandleA(Native(file), buffer, sizeof buffer,
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // When the buffer is too small the call returns the size it needs, so a large n means there is
  // no path to use.
  if (n == 0 || n >= sizeof buffer) return false;
  std::string full(buffer, n);
  // The system answers the long form "\\?\C:\dir\file"; the layer's callers know the plain one.
  if (full.rfind("\\\\?\\UNC\\", 0) == 0) {
    // This form is tested first because it also begins with the shorter prefix. From
    // "\\?\UNC\server\share" the cut at 7 leaves "\server\share", and the added backslash makes
    // "\\server\share".
    full = "\\" + full.substr(7);
  } else if (full.rfind("\\\\?\\", 0) == 0) {
    // Drops the four characters of the prefix: "\\?\C:\dir" becomes "C:\dir".
    full = full.substr(4);
  }
  *path = full;
  return true;
}

namespace {

// Null stays null, which tells the system to leave that time unchanged. Otherwise the result
// points into `out`, which must live until the call is done.
const ::FILETIME* Native(const FILETIME* time, ::FILETIME& out) {
  if (!time) return nullptr;
  out.dwLowDateTime = time->dwLowDateTime;
  out.dwHighDateTime = time->dwHighDateTime;
  return &out;
}

}  // namespace

bool SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite) {
  ::FILETIME c, a, w;
  return ::SetFileTime(Native(file), Native(creation, c), Native(lastAccess, a),
                       Native(lastWrite, w)) != 0;
}

bool DeleteFile(const std::string& fileName) { return ::DeleteFileA(fileName.c_str()) != 0; }

// Creates the last folder of the path only; a missing parent or a folder that already exists is a
// failure.
bool CreateDirectory(const std::string& path) {
  return ::CreateDirectoryA(path.c_str(), nullptr) != 0;
}

DWORD GetFileAttributes(const std::string& fileName) {
  return ::GetFileAttributesA(fileName.c_str());
}

bool GetFileAttributesEx(const std::string& fileName, WIN32_FIND_DATA* data) {
  ::WIN32_FILE_ATTRIBUTE_DATA a;
  // Looks up exactly this name; it is not a search, so wildcards do not work here.
  if (!::GetFileAttributesExA(fileName.c_str(), GetFileExInfoStandard, &a)) return false;
  const auto time = [](const ::FILETIME& t) { return FILETIME{t.dwLowDateTime, t.dwHighDateTime}; };
  data->dwFileAttributes = a.dwFileAttributes;
  data->ftCreationTime = time(a.ftCreationTime);
  data->ftLastAccessTime = time(a.ftLastAccessTime);
  data->ftLastWriteTime = time(a.ftLastWriteTime);
  data->nFileSizeHigh = a.nFileSizeHigh;
  data->nFileSizeLow = a.nFileSizeLow;
  // The colon counts as a separator too: "C:a.txt" gives "a.txt". A path that ends in a separator
  // gives an empty name.
  const size_t cut = fileName.find_last_of("\\/:");
  data->cFileName = cut == std::string::npos ? fileName : fileName.substr(cut + 1);
  data->cAlternateFileName.clear();
  return true;
}

bool GetFullPathName(const std::string& path, std::string* full) {
  char buffer[MAX_PATH * 4];
  // Works from the text and the current directory alone; the file need not exist.
  const ::DWORD n = ::GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  if (n == 0 || n >= sizeof buffer) return false;
  full->assign(buffer, n);
  return true;
}

bool files::GetFileKind(const std::string& fileName, bool* directory) {
  const ::DWORD a = ::GetFileAttributesA(fileName.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  *directory = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

bool SetFileAttributes(const std::string& fileName, DWORD attributes) {
  return ::SetFileAttributesA(fileName.c_str(), attributes) != 0;
}

std::string GetTempPath() {
  // The loader's buffer: 261 characters. A longer path is no temporary directory to it.
  char buffer[MAX_PATH + 1];
  const ::DWORD n = ::GetTempPathA(sizeof buffer, buffer);
  if (n == 0 || n >= sizeof buffer) return std::string();
  return std::string(buffer, n);
}

UINT GetTempFileName(const std::string& path, const std::string& prefix, UINT unique,
                     std::string* tempFileName) {
  char buffer[MAX_PATH + 1];
  // With `unique` zero the system finds a free name and creates the empty file; any other value
  // only forms the name, without a check that it is free.
  const UINT n = ::GetTempFileNameA(path.c_str(), prefix.c_str(), unique, buffer);
  if (n != 0) *tempFileName = buffer;
  return n;
}

bool GetDiskFreeSpaceEx(const std::string& path, uint64_t* freeToCaller, uint64_t* total,
                        uint64_t* totalFree) {
  ULARGE_INTEGER a, t, f;
  // The amount free to the caller can be below the total free space when disk quotas apply.
  if (!::GetDiskFreeSpaceExA(path.c_str(), &a, &t, &f)) return false;
  if (freeToCaller) *freeToCaller = a.QuadPart;
  if (total) *total = t.QuadPart;
  if (totalFree) *totalFree = f.QuadPart;
  return true;
}

std::string GetModuleFileName() {
  std::string name(MAX_PATH, '\0');
  for (;;) {
    const ::DWORD n = ::GetModuleFileNameA(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return std::string();
    // A full path leaves room for the ending null, so n is below the size; a path cut short
    // returns the size itself, and the buffer doubles, 260 to 520 and so on.
    if (n < name.size()) {
      name.resize(n);
      return name;
    }
    name.resize(name.size() * 2);  // cut short: ask again with room
  }
}

}  // namespace vantrell::platform
