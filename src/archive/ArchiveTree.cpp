/*
 * Turns a folder into the list of relative paths an archive stores, and steers extraction so those
 * paths are rebuilt. Listing is a depth-first walk that appends to one shared vector, so a failure
 * in a subfolder abandons the whole list. On extraction, a hook installed on the engine maps each
 * stored name to a checked path and passes on only its directory part; the engine supplies the
 * file name.
 */
#include "archive/ArchiveTree.h"

#include <algorithm>
#include <cctype>

#include "archive/ArchiveHost.h"
#include "archive/ArchiveLayout.h"
#include "archive/cmp_TVtrlCompress.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace vantrell::archive_tree {

namespace {

constexpr int kMaxDepth = 64;

// A name Windows keeps as it is: no forbidden character, and no final blank or dot, which
// Windows drops (so "..", ". " and "a." all fail).
bool IsPlainName(const std::string& name) {
  return !name.empty() && !platform::HasForbiddenCharacters(name) && name.back() != ' ' &&
         name.back() != '.';
}

// Name order without regard to ASCII letter case, as the machine's folders compare names.
bool NameLess(const std::string& a, const std::string& b) {
  // The casts matter: tolower is undefined for negative values, which a plain char above 127 can
  // be.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

void Walk(const std::string& folder, const std::string& relative, int depth,
          std::vector<std::string>& out) {
  // The starting folder is depth 0, so files 64 folders down are still listed and a 65th level
  // raises.
  if (depth > kMaxDepth) throw EVtrlCompress("The folder %s is nested too deeply", {folder});
  std::vector<std::string> files, folders;
  platform::WIN32_FIND_DATA data;
  platform::UniqueHandle find(platform::FindFirstFile(folder + "\\*", &data));
  if (!find) {
    // An empty folder matches nothing; anything else means it could not be read.
    if (platform::GetLastError() == platform::ERROR_FILE_NOT_FOUND) return;
    throw archive_host::FileError("Cannot list the folder %s", folder);
  }
  do {
    const std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    ((data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) ? folders : files)
        .push_back(name);
  } while (platform::FindNextFile(find.Get(), &data));
  // The loop also ends when a listing breaks off midway; without this check a partial list would
  // pass as complete.
  if (platform::GetLastError() != platform::ERROR_NO_MORE_FILES)
    throw archive_host::FileError("Cannot list the folder %s", folder);
  std::sort(files.begin(), files.end(), NameLess);
  std::sort(folders.begin(), folders.end(), NameLess);
  for (const std::string& name : files) out.push_back(relative + name);
  for (const std::string& name : folders)
    Walk(folder + "\\" + name, relative + name + "\\", depth + 1, out);
}

}  // namespace

std::vector<std::string> FilesBelow(const std::string& folder) {
  // Walk adds its own backslash, so "C:\" becomes "C:" here and is searched as "C:\*".
  std::string root = folder;
  while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  std::vector<std::string> out;
  Walk(root, "", 0, out);
  return out;
}

std::string TreeTarget(const std::string& storedName) {
  std::string path;
  size_t start = 0;
  for (;;) {
    const size_t end = storedName.find_first_of("\\/", start);
    // For the last part, end is npos and the count is huge; substr cuts it to what remains.
    const std::string name = storedName.substr(start, end - start);
    // One bad part discards all directories: "a\..\b.txt" gives "b.txt", and so does "a\\b.txt"
    // through its empty part. "a/b.txt" passes and becomes "a\b.txt".
    if (!IsPlainName(name)) return archive_layout::FileNamePart(storedName);
    path += name;
    if (end == std::string::npos) return path;
    path += '\\';
    start = end + 1;
  }
}

void FollowTree(TVtrlCompress& engine, const std::string& folder) {
  // The folder is captured by copy because the hook runs after this function has returned.
  engine.OnBeforeExtracting = [folder](TVtrlCompress* e, const TlzhFileStats& s) {
    const std::string target = TreeTarget(s.FileName);
    std::string directory = folder;
    if (directory.empty() || directory.back() != '\\') directory += '\\';
    e->SetExtractDirectory(directory + target.substr(0, archive_layout::FileNameStart(target)));
  };
}

}  // namespace vantrell::archive_tree
