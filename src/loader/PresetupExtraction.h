// The loader's run on the machine: its trailer, its presetup archive, the temporary folder and
// the extraction of every member into it.
//
// Every operation raises Exception with the message the user is shown in the loader's error box;
// files opened here are closed as an error passes. Nothing is ever deleted on failure: the folder,
// the members already extracted and a partly written member stay where they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/ArchiveLayout.h"
#include "loader/ProgressWindow.h"
#include "loader/SelfExtractInfo.h"
#include "platform/Files.h"

namespace vantrell {

inline constexpr int64_t kLoaderFreeSpaceNeeded = 8000000;
inline constexpr char kLoaderTempPrefix[] = "vtl";
inline constexpr char kLoaderInterruptedMessage[] =
    "LOADER: The installation program was not started: setup was interrupted (Ctrl-C)";

// Ctrl-C on the terminal is taken as a failure of the run, so that it ends the way every other
// failure does (the bar cleared, one box, exit code 1, what was unpacked left in place) instead of
// killing the loader where it stands. The loader arms the interrupt first thing; this raises
// kLoaderInterruptedMessage when one arrived since it last looked. Extraction looks after every
// write and before every member.
void RaiseIfInterrupted();

// The record at the end of the loader's own executable `exePath`. A file shorter than the record
// gives the all-zero record (separate files). Raises "LOADER: Could not find the executable,
// <path>" when there is no file at the path and "The file <path> could not be opened for reading"
// when it cannot be opened.
TSelfExtractInfo ReadSelfExtractTrailer(const std::string& exePath);

// The presetup archive: the loader's own executable when the record says self-extracting (base =
// presetup start), else setup.1 beside it (base 0). Raises "LOADER: Could not open the file, ...",
// "LOADER: Setup.1 must be in the same directory as the the loader program. Directory is ..." or
// "The file ... could not be opened for reading".
struct PresetupArchive {
  platform::UniqueHandle file;
  int64_t base = 0;
  std::string path;
  bool selfExtracting = false;
};
PresetupArchive OpenPresetupArchive(const TSelfExtractInfo& trailer, const std::string& exePath);

// A fresh folder named after a reserved "vtl" temporary name (whose placeholder file is deleted at
// once); the temporary directory itself, with its trailing backslash, when the folder cannot be
// created. Raises "LOADER: Could not find the temporary directory on this computer".
struct TempFolder {
  std::string folder;
  std::string reservedName;
};
TempFolder CreateTempFolder();

// Raises the free-space message when the drive of `folder` is known to hold fewer than
// 8,000,000 free bytes. Unknown answers (a network path, an invalid drive) pass.
void CheckFreeSpace(const std::string& folder);

// Reads the member table at the archive's base (see ReadArchiveHeaders).
std::vector<archive_layout::MemberHeader> ReadPresetupHeaders(PresetupArchive& archive);

// Extracts every member into `folder` in table order, each under its file-name part, sets each
// file's date from FileDate and advances `progress` after every write, then looks for an interrupt
// (RaiseIfInterrupted). With `threads` above 1 and every member landing on a file of its own, the
// members are inflated on that many threads at once, with the same files, dates, messages and a
// progress that only rises (moved by this thread). Answers the installation executable's path
// (the first member's). Raises "LOADER: Could not create the following file,
// ...", the reader's messages, and "LOADER: Cannot find the installation executable file in the
// temporary directory: ..." when the first member is not there afterwards.
std::string ExtractPresetupFiles(PresetupArchive& archive, const std::string& folder,
                                 const std::vector<archive_layout::MemberHeader>& headers,
                                 LoaderProgress& progress, unsigned threads = 1);

// `folder` + "\" + name, the backslash only when the folder does not end in one.
std::string JoinFolder(const std::string& folder, const std::string& name);

}  // namespace vantrell
