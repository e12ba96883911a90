#include "model/routines_SourceFolder.h"

#include <string_view>

#include "archive/ArchiveLayout.h"
#include "i18n/cmp_TTranslator.h"
#include "model/cmp_TCustomInstallFile.h"
#include "model/cmp_TFileContainer.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace vantrell {

namespace {

const char kCannotList[] = "Cannot list the folder %s";
const char kRefused[] =
    "These source files cannot be stored in an archive (a full source path of more than %d "
    "characters, which a shorter source folder avoids, or a name Windows cannot hold):%s";
const char kDuplicate[] = "There is already a file with the name :%s";
const char kTooMany[] =
    "The folder %s holds %d files, but only %d more install files can be created";

struct FolderEntries {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};

// The entries of one folder, in the name order the file system lists them.
FolderEntries ListFolder(const std::string& folder) {
  FolderEntries entries;
  platform::WIN32_FIND_DATA data;
  platform::UniqueHandle find(platform::FindFirstFile(folder + "\\*", &data));
  if (!find) {
    // An empty folder matches nothing; anything else means the folder could not be read.
    if (platform::GetLastError() == platform::ERROR_FILE_NOT_FOUND &&
        platform::DirectoryExists(folder))
      return entries;
    throw IEFileContainer(kCannotList, {folder});
  }
  do {
    if (data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY)
      entries.folders.push_back(data.cFileName);
    else
      entries.files.push_back(data.cFileName);
  } while (platform::FindNextFile(find.Get(), &data));
  if (platform::GetLastError() != platform::ERROR_NO_MORE_FILES)
    throw IEFileContainer(kCannotList, {folder});
  return entries;
}

bool ArchiveCanHold(const std::string& path, const std::string& name) {
  return path.size() <= static_cast<size_t>(archive_layout::kMaxNameLength) &&
         IsWindowsFileName(name);
}

void Walk(const std::string& folder, const std::string& directory, TSourceFolderScan& scan) {
  FolderEntries entries = ListFolder(folder);
  for (const std::string& name : entries.files) {
    const std::string path = folder + "\\" + name;
    if (!ArchiveCanHold(path, name)) {
      scan.Refused.push_back(path);
      continue;
    }
    scan.Files.push_back({folder, name, directory});
  }
  for (const std::string& name : entries.folders) {
    const std::string path = folder + "\\" + name;
    // A folder whose own path is already too long holds nothing an archive could store; not
    // walking it also ends the walk in a host folder that links back to its parent.
    if (!ArchiveCanHold(path, name)) {
      scan.Refused.push_back(path);
      continue;
    }
    Walk(path, directory + "\\" + name, scan);
  }
}

}  // namespace

bool IsWindowsFileName(const std::string& name) {
  if (name.empty() || platform::HasForbiddenCharacters(name)) return false;
  // Windows drops a final blank or dot, so such a name would open another file.
  const char last = name.back();
  return last != ' ' && last != '.';
}

TSourceFolderScan ScanSourceFolder(const std::string& folder) {
  std::string root = folder;
  // A drive root keeps its backslash off: the walk adds one before every name.
  while (!root.empty() && root.back() == '\\') root.pop_back();
  TSourceFolderScan scan;
  Walk(root, "", scan);
  return scan;
}

std::vector<TCustomInstallFile*> AddSourceFolder(TFileContainer* container,
                                                 const std::string& folder) {
  const TSourceFolderScan scan = ScanSourceFolder(folder);
  if (!scan.Refused.empty()) {
    std::string list;
    for (const std::string& path : scan.Refused) list += "\r\n" + path;
    throw IEFileContainer(kRefused, {archive_layout::kMaxNameLength, list});
  }
  // Everything that would refuse a file halfway is checked first.
  for (const TSourceFolderFile& f : scan.Files)
    if (container->FindFile(f.SourceFilePath()) != nullptr)
      throw IEfcDuplicateFile(kDuplicate, {f.SourceFilePath()});
  const size_t free = kUniqueIDCount - UsedUniqueIDs.count();
  if (scan.Files.size() > free)
    throw IECustomInstallFile(kTooMany, {folder, static_cast<int32_t>(scan.Files.size()),
                                         static_cast<int32_t>(free)});

  std::vector<TCustomInstallFile*> added;
  added.reserve(scan.Files.size());
  try {
    for (const TSourceFolderFile& f : scan.Files) {
      TCustomInstallFile* file =
          TCustomInstallFile::CreateInContainer(container->Owner(), container, f.SourceFilePath());
      added.push_back(file);
      file->SetDirectory(f.Directory);
    }
  } catch (...) {
    for (auto it = added.rbegin(); it != added.rend(); ++it) (*it)->Free();
    throw;
  }
  return added;
}

}  // namespace vantrell
