// The pieces of the distribution build and of the floppy transfer that work on files alone: the
// names in the build directory, the compress options of each distribute type, the presetup
// archive setup.1, the copies of the loader and of the installation program, and the copy of a
// self-extracting setup.exe's loader and presetup parts onto a disk. The install component's
// build (cmp_TInstall_Build.cpp) runs them in order with its events around them.
//
// What stays where after a failure: every routine here leaves the files it wrote before the
// error, except that a remote file list is never left short (RemoteFileList.h). None of them
// writes a self-extract record; a distribution is complete only once the build's last step has
// put the record on setup.exe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "loader/SelfExtractInfo.h"

namespace vantrell {

inline constexpr const char kSetupExeName[] = "setup.exe";
inline constexpr const char kSetupArchiveName[] = "setup.1";
inline constexpr const char kMainArchiveName[] = "files.1";
inline constexpr const char kLoaderProgramName[] = "VantrellLoadProgram.exe";
// The registry key named in the product-directory message (below HKEY_LOCAL_MACHINE).
inline constexpr const char kProductDirectoryKey[] = "\\Software\\KORV\\VTRKIT";
// The floppy transfer copies setup.1 in blocks of this many bytes, checking for an abort and
// letting window messages run between blocks.
inline constexpr int32_t kTransferBlockSize = 8192;

// `buildDir` and `name` with a backslash between them unless `buildDir` ends in one.
std::string DistributionPath(const std::string& buildDir, const std::string& name);

// The compress option bits the build passes for a DistributeType (0: 46, 1: 54, 2: 38); any
// other value is refused with IEInstall "DistributeType %d is not 0, 1 or 2".
uint8_t DistributeCompressOptions(uint8_t distributeType);
// Whether a build of that DistributeType writes filelist.lst (1 and 2).
bool DistributeWritesFileList(uint8_t distributeType);

// Step 1 of writing setup.1: raises IEInstall "Cannot create setup file. Executable is blank"
// when `exe` is empty after trimming blanks.
void CheckExecutableGiven(const std::string& exe);

// Writes `archivePath` (replacing an existing one, creating its folders): member 1 the
// installation program `exe`, then each of `presetupFiles` in order. Raises IEInstall "TInstall:
// Cannot find the executable file %s" when `exe` does not exist (before anything is written),
// "The disk that you have specified has been determined to be either too full or is corrupt
// while trying to copy the SETUP.1 archive file. ..." when the archive engine runs out of room
// (its disk-full error, or a short write of compressed data), EUserAbortInstall "Creating Install
// Aborted!" when InstallAborted is set while it packs, and the archive engine's other errors
// unchanged (a presetup file that cannot be opened: "Cannot open the file %s").
void PackPresetupArchive(const std::string& archivePath, const std::string& exe,
                         const std::vector<std::string>& presetupFiles);

// Copies `productDir`\VantrellLoadProgram.exe to `buildDir`\setup.exe, replacing an existing
// file. Raises IEInstall "The loader program %s was not found" and "Cannot copy the loading
// program from %s to %s".
void CopyLoaderProgram(const std::string& productDir, const std::string& buildDir);

// The product-directory failure: IEInstall "The HKEY_LOCAL_MACHINE | %s key in the registry is
// either missing or points to an invalid Vantrell directory" with the product directory key.
[[noreturn]] void RaiseProductDirectoryMissing();

// Creates `buildDir` with its missing parents and copies `exe` into it under its own file name,
// replacing an existing file. Raises IEInstall "Cannot copy the installation application from %s
// to %s".
void CopyInstallProgram(const std::string& exe, const std::string& buildDir);

// Steps 5 and 6 of the floppy transfer: writes `drive`\setup.exe (the loader part of the
// self-extracting `setupExe`, the bytes before presetup start, then a "NOTSELFEXTRACT" record)
// and `drive`\setup.1 (presetup start to presetup last, in blocks of kTransferBlockSize).
// `afterBlock` runs after each block of setup.1 (the transfer lets window messages run there).
// Raises:
//   IEInstall "Could not read the extraction info from the archive file %s when trying to find
//   the correct offset into the self extracting file" when `info` is not the record of a
//   self-extracting file whose presetup part lies inside `setupExe` (checked before writing);
//   IEInstall "Cannot create setup.exe on the A drive. Probably not enough room" when the loader
//   part cannot be written whole, and the record writer's "Cannot add the self-extract info
//   header to %s";
//   EUserAbortInstall "Creating Install Aborted!" when InstallAborted is set before a block;
//   IEInstall "Cannot create setup.1 on the A drive. Probably not enough room" when a block is
//   written short (or setup.1 cannot be created);
//   "Cannot open the file %s" (IEInstall) when `setupExe` cannot be read.
void TransferPresetupToDisk(const std::string& setupExe, const TSelfExtractInfo& info,
                            const std::string& drive, const std::function<void()>& afterBlock);

}  // namespace vantrell
