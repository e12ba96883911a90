// The remote file list filelist.lst: what a net distribution's installation learns about the
// files it fetches (size, date and version) before fetching them. The build writes it beside the
// files it places for the net location; the installation run fetches and reads it.
//
// Layout, little-endian:
//    0  int32        record count N
//    4  80 x N       records:
//         0  int32     file size
//         4  4 bytes   zero
//         8  double    file date (days since 30 Dec 1899, local time)
//        16  40 bytes  component name of the install file, zero-terminated (at most 39 characters)
//        56  24 bytes  version text, zero-terminated (at most 20 characters)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrell {

inline constexpr const char kRemoteFileListName[] = "filelist.lst";
inline constexpr int kRemoteFileRecordSize = 80;
inline constexpr int kRemoteFileNameField = 40;
inline constexpr int kRemoteFileVersionField = 24;
inline constexpr int kRemoteFileMaxVersion = 20;

struct TRemoteFileRecord {
  int32_t FileSize = 0;
  double FileDate = 0;
  std::string Name;     // the install file's component name
  std::string Version;  // at most 20 characters

  bool operator==(const TRemoteFileRecord&) const = default;
};

// Raises IEInstall "The install file %s cannot be listed in the remote file list: its name has %d
// characters, and the list holds at most 39" for a name of 40 or more characters. A shortened
// name could never be matched by the installation, which finds files by their full name, so the
// build refuses it instead.
void CheckRemoteFileName(const std::string& name);

// The list's bytes. Raises as CheckRemoteFileName; versions are cut to 20 characters.
std::string EncodeRemoteFileList(const std::vector<TRemoteFileRecord>& records);

// Writes the list as `path`, replacing an existing file. Every name is checked before the file is
// touched; a list that cannot be written whole is removed again, so no short list is left to
// pass for a complete one. Raises as CheckRemoteFileName, and IEInstall "Cannot create the
// remote file list %s" / "Cannot write the remote file list %s" (the path).
void WriteRemoteFileList(const std::string& path, const std::vector<TRemoteFileRecord>& records);

// The records of a list, read the way the installation reads it: a count of 0 or below means no
// record; names and versions end at their first zero byte (versions after 20 characters).
// Raises IEInstall "Cannot read the remote list of files: %s" (`sourceName`) when the count or a
// record is cut short. Bytes after the last counted record are ignored.
std::vector<TRemoteFileRecord> ParseRemoteFileList(std::string_view bytes,
                                                   const std::string& sourceName);

// ParseRemoteFileList of the file `path`; a file that cannot be opened raises the same error.
std::vector<TRemoteFileRecord> ReadRemoteFileList(const std::string& path);

// Gives each record's size, date and version to the first install file of AllInstallFiles whose
// component name is the record's name, ignoring letter case; a record that names no install file
// changes nothing.
void ApplyRemoteFileList(const std::vector<TRemoteFileRecord>& records);

}  // namespace vantrell
