// The install engine's side of the self-extract record: reading it from a setup.exe and the two
// writers the distribution build calls. Part of the loader room's library so that the engine can
// link it without anything of the loader program. The record's layout is in SelfExtractInfo.h.
#pragma once

#include <string>

#include "loader/SelfExtractInfo.h"

namespace vantrell {

// The last 56 bytes of `fileName`. Raises IEInstall "Could not read the extraction info from the
// archive file %s when trying to find the correct offset into the self extracting file" when the
// file cannot be opened or holds fewer than 56 bytes.
TSelfExtractInfo ReadSelfExtractInfo(const std::string& fileName);

// Appends the presetup archive `presetupPath`, then the main archive `mainPath` when that file
// exists, then a "SELFEXTRACTING" record with their absolute offsets, to the loader copy
// `setupExePath`. Raises IEInstall "Cannot create the self-extracting exe because %s could not be
// loaded onto %s" (the archive, then setup.exe) when setup.exe cannot be opened or an archive
// cannot be read or copied whole, and "Cannot add the self-extract info header to %s" when the
// record cannot be written whole.
void WriteSelfExtractingExe(const std::string& setupExePath, const std::string& presetupPath,
                            const std::string& mainPath);

// Appends a "NOTSELFEXTRACT" record to the loader copy `setupExePath`. Raises IEInstall
// "Cannot add the self-extract info header to %s" when it cannot be opened or written whole.
void AppendNotSelfExtractInfo(const std::string& setupExePath);

}  // namespace vantrell
