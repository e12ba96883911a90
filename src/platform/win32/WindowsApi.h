// The Windows headers for the Win32 back end of the machine layer.
//
// Include this after the layer's own headers: <windows.h> names its calls and constants with
// macros (CreateFile is CreateFileA, GENERIC_READ a number), which would rewrite the layer's
// declarations of the same names. The call macros the layer defines functions for are taken back
// here, so a back end file defines `platform::CreateFile` and calls `::CreateFileA` by its real
// name. The layer's constants of the same names as the macros are not used by name after this
// header; the Windows macros mean the same numbers.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After <windows.h>, whose types it uses.
#include <commctrl.h>

#undef CreateDirectory
#undef CreateFile
#undef CreateProcess
#undef DeleteFile
#undef GetCommandLine
#undef GetDiskFreeSpaceEx
#undef GetFileAttributes
#undef GetFileAttributesEx
#undef GetFullPathName
#undef GetModuleFileName
#undef GetStartupInfo
#undef GetTempFileName
#undef GetTempPath
#undef MessageBox
#undef SetFileAttributes
#undef STARTUPINFO

namespace vantrell::platform::win32 {

// A handle of the layer is the Windows handle's value.
inline ::HANDLE Native(intptr_t handle) { return reinterpret_cast<::HANDLE>(handle); }
inline intptr_t Ours(::HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

}  // namespace vantrell::platform::win32
