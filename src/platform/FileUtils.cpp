// The framework's file runtime routines over the file API.
#include "platform/FileUtils.h"

#include <cctype>
#include <mutex>
#include <unordered_set>

#include "platform/FileAttributes.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace vantrell::platform {

namespace {

// The colon counts too, so "C:name" splits after the drive.
bool IsDelimiter(char c) { return c == '\\' || c == '/' || c == ':'; }

size_t LastDelimiter(const std::string& s) {
  // The index runs one ahead of the character because size_t cannot go below zero; an empty string
  // skips the loop.
  for (size_t i = s.size(); i > 0; --i)
    if (IsDelimiter(s[i - 1])) return i - 1;
  return std::string::npos;
}

bool LastWriteTime(const std::string& fileName, FILETIME* time) {
  WIN32_FIND_DATA data;
  if (!GetFileAttributesEx(fileName, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  *time = data.ftLastWriteTime;
  return true;
}

bool SetLastWriteTime(const std::string& fileName, const FILETIME& time) {
  // Opened for writing without denying anything, so a reader elsewhere does not block it. A
  // read-only file refuses, as it does on Windows.
  UniqueHandle file(CreateFile(fileName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               OPEN_EXISTING));
  // The null arguments leave the creation and access times as they are.
  return file && SetFileTime(file.Get(), nullptr, nullptr, &time);
}

}  // namespace

bool FileExists(const std::string& fileName) {
  bool directory = false;
  return files::GetFileKind(fileName, &directory) && !directory;
}

bool DirectoryExists(const std::string& directory) {
  bool isDirectory = false;
  return files::GetFileKind(directory, &isDirectory) && isDirectory;
}

// Works upwards until it meets an existing folder, then creates the missing ones on the way back.
// With only "C:\" present, "C:\a\b" first makes "C:\a".
bool ForceDirectories(const std::string& directory) {
  std::string full;
  if (directory.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (!GetFullPathName(directory, &full)) return false;
  while (full.size() > 3 && full.back() == '\\') full.pop_back();
  if (DirectoryExists(full)) return true;
  std::string parent = ExtractFileDir(full);
  // ExtractFileDir answers a root with itself, so the length test is what ends the recursion at
  // "C:\".
  if (parent.size() < full.size() && !parent.empty() && !ForceDirectories(parent)) return false;
  // A folder that someone else made in the meantime counts as success. The last check turns down a
  // plain file of that name, which also gives ERROR_ALREADY_EXISTS.
  return CreateDirectory(full) || GetLastError() == ERROR_ALREADY_EXISTS ? DirectoryExists(full) : false;
}

namespace {

// Folders are remembered only while at least one scope is open. Code that removes or moves folders
// has to call ForgetMadeFolders, or ForceFolder would vouch for one that is gone.
struct MadeFolders {
  std::mutex lock;
  int scopes = 0;
  std::unordered_set<std::string> folders;
};

MadeFolders& Made() {
  static MadeFolders made;
  return made;
}

// The folder's key: a full path ("C:\..." or "\\server\...") in upper case with "\" for
// every delimiter and no trailing one; empty for a relative name, which depends on the current
// directory and is not remembered.
std::string FolderKey(const std::string& directory) {
  std::string key = directory;
  for (char& c : key) c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // "C:name" has no key, since it depends on the current directory of the drive. "c:/data/out/"
  // becomes "C:\DATA\OUT".
  const bool drive = key.size() >= 3 && std::isalpha(static_cast<unsigned char>(key[0])) && key[1] == ':' &&
                     key[2] == '\\';
  const bool share = key.size() >= 3 && key[0] == '\\' && key[1] == '\\';
  if (!drive && !share) return std::string();
  while (key.size() > 3 && key.back() == '\\') key.pop_back();
  return key;
}

}  // namespace

MadeFoldersScope::MadeFoldersScope() {
  std::lock_guard<std::mutex> guard(Made().lock);
  ++Made().scopes;
}

MadeFoldersScope::~MadeFoldersScope() {
  std::lock_guard<std::mutex> guard(Made().lock);
  // Scopes can nest or overlap across threads; only the end of the last one empties the set.
  if (--Made().scopes == 0) Made().folders.clear();
}

bool ForceFolder(const std::string& directory) {
  MadeFolders& made = Made();
  const std::string key = FolderKey(directory);
  {
    std::lock_guard<std::mutex> guard(made.lock);
    // ForceDirectories runs under the lock here, so nothing it calls may take this mutex,
    // ForgetMadeFolders included.
    if (made.scopes == 0 || key.empty()) return ForceDirectories(directory);
    // Answered from memory: the disk is not asked and the last error is not touched.
    if (made.folders.count(key) != 0) return true;
  }
  if (!ForceDirectories(directory)) return false;
  std::lock_guard<std::mutex> guard(made.lock);
  // The lock was free during the disk work, so the last scope may have ended since; adding the key
  // then would leave it behind after the clearing.
  if (made.scopes != 0) made.folders.insert(key);
  return true;
}

// True means the folder was remembered, so the next ForceFolder looks at the disk again.
bool ForgetFolder(const std::string& directory) {
  const std::string key = FolderKey(directory);
  std::lock_guard<std::mutex> guard(Made().lock);
  return !key.empty() && Made().folders.erase(key) != 0;
}

// Drops everything, because a folder that is removed or moved may take remembered subfolders with
// it.
void ForgetMadeFolders() {
  std::lock_guard<std::mutex> guard(Made().lock);
  Made().folders.clear();
}

std::string ExpandFileName(const std::string& fileName) {
  std::string full;
  return GetFullPathName(fileName, &full) ? full : fileName;
}

std::string ExtractFilePath(const std::string& fileName) {
  size_t i = LastDelimiter(fileName);
  return i == std::string::npos ? std::string() : fileName.substr(0, i + 1);
}

// "C:\a\b" gives "C:\a", but "C:\a" gives "C:\" and "C:a" gives "C:".
std::string ExtractFileDir(const std::string& fileName) {
  size_t i = LastDelimiter(fileName);
  if (i == std::string::npos) return "";
  // Keep the delimiter of a root ("C:\") and of a drive ("C:").
  if (i > 0 && (fileName[i] == '\\' || fileName[i] == '/') && !IsDelimiter(fileName[i - 1]))
    return fileName.substr(0, i);
  return fileName.substr(0, i + 1);
}

std::string ExtractFileName(const std::string& fileName) {
  size_t i = LastDelimiter(fileName);
  return i == std::string::npos ? fileName : fileName.substr(i + 1);
}

std::string ExtractFileExt(const std::string& fileName) {
  // Searching the name alone keeps a dot in a folder from counting: "C:\v1.2\readme" has no
  // extension.
  std::string name = ExtractFileName(fileName);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ExtractFileDrive(const std::string& fileName) {
  if (fileName.size() >= 2 && fileName[1] == ':') return fileName.substr(0, 2);
  if (fileName.size() >= 2 && (fileName[0] == '\\' || fileName[0] == '/') &&
      (fileName[1] == '\\' || fileName[1] == '/')) {
    // Starts after the leading pair and stops at the separator that ends the share:
    // "\\srv\share\x" gives "\\srv\share", while "\\srv" has no share and gives an empty string.
    size_t i = 2;
    int separators = 0;
    while (i < fileName.size()) {
      if (fileName[i] == '\\' || fileName[i] == '/') {
        if (++separators == 2) break;
      }
      ++i;
    }
    return separators >= 1 ? fileName.substr(0, i) : std::string();
  }
  return "";
}

std::string ChangeFileExt(const std::string& fileName, const std::string& extension) {
  std::string ext = ExtractFileExt(fileName);
  // The extension brings its own dot: "a.txt" with ".bak" gives "a.bak", and an empty one strips
  // ".txt".
  return fileName.substr(0, fileName.size() - ext.size()) + extension;
}

int32_t FileAge(const std::string& fileName) {
  FILETIME utc, local;
  uint16_t date, time;
  if (!LastWriteTime(fileName, &utc) || !FileTimeToLocalFileTime(utc, &local) ||
      !FileTimeToDosDateTime(local, &date, &time))
    return -1;
  // Date in the high half, time in the low: 5 March 2024, 10:30:00 is 0x5865 and 0x53C0, so
  // 0x586553C0. Dates from 2044 on come out negative, so test for -1, not for less than zero.
  return static_cast<int32_t>((static_cast<uint32_t>(date) << 16) | time);
}

bool FileAge(const std::string& fileName, TDateTime* dateTime) {
  FILETIME utc;
  if (!LastWriteTime(fileName, &utc)) return false;
  // The attribute lookup has just left ERROR_SUCCESS, so a failed conversion must set a code of
  // its own.
  if (!TryDateTimeFromFileTime(utc, dateTime)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

int32_t FileSetDate(const std::string& fileName, int32_t age) {
  FILETIME local, utc;
  uint32_t v = static_cast<uint32_t>(age);
  if (!DosDateTimeToFileTime(static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v & 0xFFFF), &local) ||
      !LocalFileTimeToFileTime(local, &utc))
    return static_cast<int32_t>(ERROR_INVALID_PARAMETER);
  // Answers an error code rather than a bool, with 0 for success.
  return SetLastWriteTime(fileName, utc) ? 0 : static_cast<int32_t>(GetLastError());
}

bool FileSetDateTime(const std::string& fileName, TDateTime dateTime) {
  FILETIME utc;
  if (!TryFileTimeFromDateTime(dateTime, &utc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return SetLastWriteTime(fileName, utc);
}

int64_t FileSize(const std::string& fileName) {
  WIN32_FIND_DATA data;
  if (!GetFileAttributesEx(fileName, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. An
  // empty file gives 0, distinct from the -1 of a failure or a folder.
  return static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
}

}  // namespace vantrell::platform
