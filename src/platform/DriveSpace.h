// Drive capacity: a drive with a capacity in machine.ini holds no more than that many bytes, the
// sum of the file sizes under its folder (Files.h). Internal to the machine layer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Paths.h"

namespace vantrell::platform::files {

struct DriveSpace {
  bool emulated = false;
  uint64_t capacity = 0;
  std::string root;  // host folder whose contents count
};

// The space rule of the drive that `p` is on (not emulated for host drives and network paths).
DriveSpace SpaceOf(const WindowsPath& p);
// Bytes still free on an emulated drive. False (last error set) when a file below its folder
// cannot be counted.
bool FreeBytes(const DriveSpace& s, uint64_t* freeBytes);

}  // namespace vantrell::platform::files
