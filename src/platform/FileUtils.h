// The framework's file runtime routines, over the Windows-style file API of Files.h.
//
// They live in the platform room because everything above uses them and they need nothing but the
// file API; none of them raises. Name routines work on text only (no machine access) and treat
// "\" , "/" and ":" as the delimiters the framework treats them as.
#pragma once

#include <cstdint>
#include <string>

#include "platform/DateTime.h"

namespace vantrell::platform {

// True for an existing file (not a directory) / an existing directory.
bool FileExists(const std::string& fileName);
bool DirectoryExists(const std::string& directory);
// Creates the directory and every missing parent; true when it exists afterwards. An empty name
// answers false with ERROR_INVALID_NAME in the last error.
bool ForceDirectories(const std::string& directory);

// The folders one run writes many files into. While a MadeFoldersScope is open, ForceFolder makes
// a folder once (as ForceDirectories does) and answers true for a folder it made or found before
// without asking the machine again; removing or moving a directory through this layer forgets
// them all. Outside a scope ForceFolder is ForceDirectories. Safe from several threads.
class MadeFoldersScope {
 public:
  MadeFoldersScope();
  ~MadeFoldersScope();
  MadeFoldersScope(const MadeFoldersScope&) = delete;
  MadeFoldersScope& operator=(const MadeFoldersScope&) = delete;
};
bool ForceFolder(const std::string& directory);
// Forgets one folder (a file that could not be created in it shows it is gone); true when it was
// remembered.
bool ForgetFolder(const std::string& directory);
// Forgets every folder remembered.
void ForgetMadeFolders();

// The full, normalised Windows path (relative names against the current directory); the name
// itself when it cannot be parsed.
std::string ExpandFileName(const std::string& fileName);
// "C:\dir\" of "C:\dir\file.txt" (up to and including the last "\" or ":").
std::string ExtractFilePath(const std::string& fileName);
// "C:\dir" of "C:\dir\file.txt" (without the final delimiter unless it is a root's).
std::string ExtractFileDir(const std::string& fileName);
// "file.txt" of "C:\dir\file.txt".
std::string ExtractFileName(const std::string& fileName);
// ".txt" of "C:\dir\file.txt"; empty without a dot in the name part.
std::string ExtractFileExt(const std::string& fileName);
// "C:" of "C:\dir", "\\server\share" of "\\server\share\dir"; empty otherwise.
std::string ExtractFileDrive(const std::string& fileName);
// The name with its extension replaced (extension given with its dot, or empty to remove it).
std::string ChangeFileExt(const std::string& fileName, const std::string& extension);

// The last write time of a file as a DOS stamp (local time, two-second resolution); -1 when the
// file does not exist.
int32_t FileAge(const std::string& fileName);
// The last write time as a platform date-time; false when the file does not exist, or with
// ERROR_INVALID_PARAMETER when its time has no date-time (outside years 1..9999).
bool FileAge(const std::string& fileName, TDateTime* dateTime);
// Sets the last write time from a DOS stamp; answers 0 or the Windows error code
// (ERROR_ACCESS_DENIED for a read-only file, ERROR_SHARING_VIOLATION when a handle denies writing).
int32_t FileSetDate(const std::string& fileName, int32_t age);
// Sets the last write time from a platform date-time (kept to the host's resolution); false with
// ERROR_INVALID_PARAMETER for a date-time out of range (see IsValidDateTime), the file untouched.
bool FileSetDateTime(const std::string& fileName, TDateTime dateTime);
// The size of a file, -1 when it cannot be read.
int64_t FileSize(const std::string& fileName);

}  // namespace vantrell::platform
