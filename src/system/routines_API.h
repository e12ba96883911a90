// Questions about the running Windows system: its version, the system, Windows and shell
// folders, short path names and fresh temporary file names. No state of their own; the answers
// come from the machine (platform/Machine.h) and its registry.
//
// Failures raise EAPIRoutines (exceptions_Vantrell.h) with the messages given per routine. The
// shell-folder routines never fail on a missing or unreadable key or value: without an answer
// there they fall back to a folder below the Windows directory or on the current drive. Two
// failures do pass through them: a failing GetWindowsDir raises its error, and a registry
// database that is damaged or cannot be opened raises ERegistryException naming the file (as
// ReadRegistryString does), so that a broken machine never sends files to a fallback folder.
#pragma once

#include <cstdint>
#include <string>

#include "framework/Properties.h"
#include "framework/Sets.h"

namespace vantrell {

// Values are fixed: callers keep 16-bit sets of them.
enum TWindowsVersion : uint8_t {
  wvWin32s = 0,
  wvWin95 = 1,  // never answered; callers count it in the consumer-Windows family
  wvWinNT4 = 2,
  wvWinNT3 = 3,
  wvUnknown = 4,   // unrecognised, and NT 6 or later
  wvReserved = 5,  // never answered
  wvWin2000 = 6,   // NT 5.x
  wvWin98 = 7,     // 9x platform, minor version other than 90 (95 and 98)
  wvWinMe = 8,     // 9x platform, minor version 90
};

// The 16-bit sets of Windows versions that the install model keeps. A version above 15 is a
// member of no such set (Contains answers false; Include refuses it).
using TWindowsVersions = TSet<TWindowsVersion, 16>;
// The identifiers of TWindowsVersion by ordinal, as stored forms write them.
const TIdentList& WindowsVersionNames();

// The version from the machine's setting. Raises EAPIRoutines "Could not get information about
// the current version of Windows" when the setting cannot be read.
TWindowsVersion GetWindowsVersion();
// The short (8.3) form of a path: the machine keeps no short names, so the path comes back as it
// was given (see the .cpp).
std::string GetShortFileName(const std::string& path);
// A fresh name "bat" + hex digits + ".tmp" in the temporary folder, full path. The system creates
// the file to reserve the name; without `keep` it is deleted again so only the name is reserved.
// Raises EAPIRoutines "Cannot create a temporary file".
std::string CreateTempFileName(bool keep);
// Gives back the name that CreateTempFileName(true) reserved for `derived`, a path made from the
// reserved name by changing its extension (a fetched archive's ".1"): deletes the empty ".tmp"
// file of that name once `derived` is no longer there. Anything else is left alone: a derived
// path that is not of that form, a ".tmp" file that is not empty, a derived file still there.
void ReleaseTempFileName(const std::string& derived);
// Raise EAPIRoutines "Could not retrieve the system directroy from windows" and "Could not
// retrieve the windows directory from windows" respectively. No trailing backslash.
std::string GetSystemDir();
std::string GetWindowsDir();

// Shell folders, each without a trailing backslash: the user's "Shell Folders" value, else the
// fallback (Windows directory + "Startmen", start menu + "Programs", Windows directory +
// "Desktop", Windows directory + "Startup").
std::string GetStartMenuDir();
std::string GetProgramsMenuDir();
std::string GetDesktopDir();
std::string GetStartupDir();
// The machine's "ProgramFilesDir" / "CommonFilesDir", else the current drive + "Program Files"
// / "Program Files\Common Files".
std::string GetProgramFilesDir();
std::string GetCommonFilesDir();

}  // namespace vantrell
