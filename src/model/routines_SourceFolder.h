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

class TCustomInstallFile;
class TFileContainer;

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

// Adds every file below `folder` to `container` as an install file owned by the container's owner:
// CreateInContainer with the file's path, then the Directory setter with its folder's destination
// sub-path (which a system file's derivations override). Answers the new files in walk order.
// Raises, adding nothing (the files this call made are destroyed again):
//   1. what ScanSourceFolder raises;
//   2. IEFileContainer "These source files cannot be stored in an archive (a full source path of
//      more than %d characters, which a shorter source folder avoids, or a name Windows cannot
//      hold):%s", every refused path on a line of its own;
//   3. IEfcDuplicateFile "There is already a file with the name :%s" for the first file the
//      container holds already;
//   4. IECustomInstallFile when the tree has more files than unique numbers are free;
//   5. whatever creating or setting up a file raises.
std::vector<TCustomInstallFile*> AddSourceFolder(TFileContainer* container,
                                                 const std::string& folder);

}  // namespace vantrell
