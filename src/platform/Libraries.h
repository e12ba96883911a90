// Loading libraries and finding their exports, as self-registration of COM servers needs.
//
// A library on the machine is a host shared object (an ELF .so, whatever its Windows extension,
// ".dll" or ".ocx"); the layer loads it with the host's dynamic loader. A PE library cannot run
// here and fails as a file of the wrong format. A loaded library holds its file in use (opened
// with read sharing only), as Windows keeps a mapped image, until its last FreeLibrary.
//
// A server that exports the import record of ServerApi.h gets the machine's services (its registry
// above all) bound into it by LoadLibrary, before any of its exports can be called.
//
// Loading the same file twice answers the same module with a count, as Windows does; modules are
// handles of the layer (OpenHandleCount counts a loaded module and the hold on its file).
#pragma once

#include <string>

#include "platform/Errors.h"
#include "platform/Files.h"

namespace vantrell::platform {

using HMODULE = HANDLE;
inline constexpr HMODULE NULL_MODULE = 0;

// Loads the library at the Windows path. Answers NULL_MODULE and sets the last error:
// ERROR_MOD_NOT_FOUND (no such file or folder), ERROR_BAD_EXE_FORMAT (not a library the host can
// load: a PE file, a text file), ERROR_INVALID_NAME, ERROR_SHARING_VIOLATION (the file is open for
// writing elsewhere).
HMODULE LoadLibrary(const std::string& fileName);
// The address of an exported function, or nullptr with ERROR_PROC_NOT_FOUND
// (ERROR_INVALID_HANDLE for a module that is not loaded).
void* GetProcAddress(HMODULE module, const std::string& name);
// Drops one load; the last one unloads the library and releases its file.
bool FreeLibrary(HMODULE module);
// The Windows path a module was loaded from.
bool GetModuleFileName(HMODULE module, std::string* fileName);

}  // namespace vantrell::platform
