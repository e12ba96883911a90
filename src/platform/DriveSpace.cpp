// Free space and emulated capacity of drives.
#include "platform/DriveSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/FileSupport.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "platform/Machine.h"

namespace vantrell::platform {

using namespace files;

namespace {

// The sizes of the files below `dir`, or the host error that kept one from being counted: a
// file left out would let the drive take more than its capacity.
int BytesUnder(const std::string& dir, uint64_t* total) {
  std::vector<std::string> names;
  if (int error = host::ListDirectory(dir, &names)) return error == ENOENT ? 0 : error;
  for (const std::string& n : names) {
    std::string p = dir + "/" + n;
    struct stat st;
    if (int error = host::LStat(p, &st)) {
      if (error == ENOENT) continue;  // removed meanwhile
      return error;
    }
    if (S_ISDIR(st.st_mode)) {
      if (int error = BytesUnder(p, total)) return error;
    } else if (S_ISREG(st.st_mode)) {
      *total += static_cast<uint64_t>(st.st_size);
    }
  }
  return 0;
}

}  // namespace

namespace files {

DriveSpace SpaceOf(const WindowsPath& p) {
  DriveSpace s;
  if (p.network) return s;
  Machine& m = CurrentMachine();
  const DriveSetting* d = m.Drive(p.drive);
  if (!d) return s;
  s.capacity = d->capacity ? d->capacity : (d->floppy ? kFloppyCapacity : 0);
  s.emulated = s.capacity != 0;
  s.root = m.DriveRoot(p.drive);
  return s;
}

bool FreeBytes(const DriveSpace& s, uint64_t* freeBytes) {
  // A floppy drive whose disk could not be told when the file was opened has no folder to count.
  if (s.root.empty()) return Fail(ERROR_NOT_READY);
  uint64_t used = 0;
  if (int error = BytesUnder(s.root, &used)) return FailHost(error);
  *freeBytes = used >= s.capacity ? 0 : s.capacity - used;
  return true;
}

}  // namespace files

bool GetDiskFreeSpaceEx(const std::string& path, uint64_t* freeToCaller, uint64_t* total,
                        uint64_t* totalFree) {
  WindowsPath parsed;
  if (!ParseWindowsPath(path.empty() ? std::string(".") : path, &parsed)) return false;
  if (!parsed.network && !CurrentMachine().Drive(parsed.drive)) return Fail(ERROR_INVALID_DRIVE);
  std::string hostPath;
  if (!ResolvePath(parsed, &hostPath)) return false;
  DriveSpace space = SpaceOf(parsed);
  uint64_t freeBytes = 0, totalBytes = 0;
  if (space.emulated) {
    if (!FreeBytes(space, &freeBytes)) return false;
    totalBytes = space.capacity;
  } else {
    // The nearest existing folder stands for the path.
    while (!IsDir(hostPath) && hostPath != "/") hostPath = ParentOf(hostPath);
    struct statvfs vfs;
    if (int error = host::StatVfs(hostPath, &vfs)) return FailHost(error);
    freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  }
  if (freeToCaller) *freeToCaller = freeBytes;
  if (total) *total = totalBytes;
  if (totalFree) *totalFree = freeBytes;
  return Succeed();
}

bool GetDiskFreeSpace(const std::string& rootPath, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                      DWORD* freeClusters, DWORD* totalClusters) {
  uint64_t freeBytes = 0, totalBytes = 0;
  if (!GetDiskFreeSpaceEx(rootPath, &freeBytes, &totalBytes, nullptr)) return false;
  WindowsPath parsed;
  ParseWindowsPath(rootPath.empty() ? std::string(".") : rootPath, &parsed);
  // Emulated drives use one-sector clusters so that the byte counts stay exact.
  const DWORD spc = SpaceOf(parsed).emulated ? 1 : 8;
  const uint64_t cluster = uint64_t{spc} * 512;
  if (sectorsPerCluster) *sectorsPerCluster = spc;
  if (bytesPerSector) *bytesPerSector = 512;
  if (freeClusters) *freeClusters = static_cast<DWORD>(std::min<uint64_t>(freeBytes / cluster, 0xFFFFFFFFu));
  if (totalClusters) *totalClusters = static_cast<DWORD>(std::min<uint64_t>(totalBytes / cluster, 0xFFFFFFFFu));
  return Succeed();
}

}  // namespace vantrell::platform
