// Files from a folder: the whole source tree below a folder, as a project tool adds it to a file
// container, one install file per file and a destination directory per subfolder.
//
// A source tree is refused as a whole, before anything is added, when any name in it cannot be
// stored in an archive: the stored name of a member is the source file's full path, which the
// archive format holds up to 100 characters, and a name must be one Windows can hold (no
// \ / : * ? " < > | or control characters, not ending in a blank or a dot, which Windows drops).
#pragma once

#include <string>
#include <vector>

namespace vantrell {

// One file found below the source folder.
struct TSourceFolderFile {
  std::string SourceDirectory;  // full directory of the file, without trailing backslash
  std::string SourceFileName;
  // The destination sub-path of its folder: empty for the source folder itself, "\sub\dir" for a
  // file in sub\dir below it.
  std::string Directory;

  std::string SourceFilePath() const { return SourceDirectory + "\\" + SourceFileName; }
};

struct TSourceFolderScan {
  // In walk order: in every folder, its files by name, then its subfolders by name.
  std::vector<TSourceFolderFile> Files;
  // Full paths of the files and folders an archive cannot hold, in walk order. Nothing below a
  // refused folder is listed.
  std::vector<std::string> Refused;
};

// True when `name` (one file or folder name) is one Windows can hold.
bool IsWindowsFileName(const std::string& name);

// Walks the folder (a machine path; a trailing backslash is ignored). Raises IEFileContainer
// "Cannot list the folder %s" when the folder or one of its subfolders cannot be listed.
TSourceFolderScan ScanSourceFolder(const std::string& folder);

}  // namespace vantrell
