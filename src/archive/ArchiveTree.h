// Folder trees in archives, for the tools that add a folder and extract it again.
//
// A member added from a folder is stored under its path below that folder ("sub\dir\file.txt"),
// so that the archive keeps the tree; extracting with the tree puts it back below the target
// folder. A stored name is outside input: only a path of plain names is followed, anything else
// (a drive, a leading backslash, "." or "..", a name Windows would change) is extracted under its
// file-name part, as a flat extraction does, so no member ever lands outside the target folder.
#pragma once

#include <string>
#include <vector>

namespace vantrell {
class TVtrlCompress;
}

namespace vantrell::archive_tree {

// The files below `folder` (a machine path), recursively, as paths relative to it: in every
// folder its files by name, then its subfolders by name. Empty folders give nothing. Raises
// EVtrlCompress "Cannot list the folder %s" (with the system's reason) when a folder cannot be
// read, and "The folder %s is nested too deeply" past 64 levels (a host link that loops).
std::vector<std::string> FilesBelow(const std::string& folder);

// Where a member stored as `storedName` lands below the target folder when extracted with its
// tree: the stored path when it is a relative path of plain names, else its file-name part.
std::string TreeTarget(const std::string& storedName);

// Makes the engine's extraction follow the tree: before each member its ExtractDirectory becomes
// the member's own folder below `folder` (TreeTarget), where the engine writes it under its
// file-name part. Takes the engine's OnBeforeExtracting.
void FollowTree(TVtrlCompress& engine, const std::string& folder);

}  // namespace vantrell::archive_tree
