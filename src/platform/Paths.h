// Windows paths on the machine: parsing, normalising and resolving them to host paths.
//
// Accepted forms: "C:\dir\file" (drive absolute), "C:file" (relative to the current directory
// when it is on C:, else to C:\), "\dir" (root of the current drive), "dir\file" and ".\x"
// (relative to the emulated current directory), "\\server\share\x" (network path; resolves to
// network/server/share/ in the machine directory, ERROR_BAD_NETPATH when that share does not
// exist), and a POSIX absolute path "/home/me/x", taken as the same file on Z: ("Z:\home\me\x").
// "/" is accepted as a separator beside "\". "." and ".." components are folded (never above the
// root); trailing dots and blanks of a component are dropped, as Windows does.
//
// A component may not contain < > : " | ? * or control characters: ERROR_INVALID_NAME (123). A
// server or share name made only of dots and blanks ("." or "..") is ERROR_INVALID_NAME too, so no
// path resolves outside the drive or share it names.
// Lookups (ResolvePath) are case-insensitive per component (ASCII letters), preferring an exact
// match; components that do not exist keep the case given, so new files are created as written.
#pragma once

#include <string>
#include <vector>

#include "platform/Errors.h"

namespace vantrell::platform {

struct WindowsPath {
  bool network = false;
  char drive = 0;                        // upper-case letter when !network
  std::string server, share;             // when network
  std::vector<std::string> components;   // below the root, folded

  // "C:\a\b", "C:\" for the root, "\\server\share\a".
  std::string ToString() const;
};

// Parses `path` against the emulated current directory. Answers false and sets the last error
// (ERROR_INVALID_NAME for forbidden characters, ERROR_PATH_NOT_FOUND for an empty path, ERROR_INVALID_DRIVE for a drive
// letter that is not a letter, ERROR_BAD_PATHNAME for a malformed network path).
bool ParseWindowsPath(const std::string& path, WindowsPath* out);
// Parses a pattern whose last component may hold the wildcards * and ?.
bool ParseWindowsPattern(const std::string& path, WindowsPath* out, std::string* pattern);

// The Windows call: the full normalised path. Answers false and sets the last error.
bool GetFullPathName(const std::string& path, std::string* full);

// The host path of a Windows path. Existing components are matched case-insensitively. Answers
// false and sets the last error: ERROR_INVALID_NAME, ERROR_PATH_NOT_FOUND (a drive the machine
// does not have, as Windows answers file calls on it), ERROR_NOT_READY (floppy drive without a
// disk), ERROR_BAD_NETPATH (unknown server), ERROR_BAD_NET_NAME (unknown share); a missing parent
// folder is not an error here (the caller's operation reports ERROR_PATH_NOT_FOUND).
bool ResolvePath(const std::string& path, std::string* hostPath);
bool ResolvePath(const WindowsPath& path, std::string* hostPath);
// As ResolvePath; *missing is true when the lookup itself saw that the last name is in no case in
// its (existing) folder, so a caller need not ask the host about the file again. False tells
// nothing.
bool ResolvePath(const WindowsPath& path, std::string* hostPath, bool* missing);

// The Windows path that shows a host path: under a drive's folder "X:\...", else on Z:.
std::string WindowsPathFromHost(const std::string& hostPath);

// True for "\\server\share..." paths (and "//server/share").
bool IsNetworkPath(const std::string& path);
// True when a single name contains a character Windows forbids in file names.
bool HasForbiddenCharacters(const std::string& name);
// Case-insensitive ASCII comparison of names, as the file system compares them.
bool SameFileName(const std::string& a, const std::string& b);
// Wildcard match of a name against * and ? (case-insensitive). "*.*" matches every name.
bool MatchesWildcard(const std::string& name, const std::string& pattern);

// The emulated current directory of the process (a Windows path without trailing backslash,
// except at a root). Starts as $VANTRELL_CWD when set, else machine.ini's CurrentDirectory, else
// the host working directory seen as a Windows path.
std::string GetCurrentDirectory();
// Answers false and sets the last error (ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY, ...).
bool SetCurrentDirectory(const std::string& path);

}  // namespace vantrell::platform
