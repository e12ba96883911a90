// Small helpers the units of the file API share: answering a call's result in the Windows manner,
// and the not-found codes Windows tells apart. Internal to the machine layer.
#pragma once

#include <string>

#include "platform/Errors.h"
#include "platform/Paths.h"

namespace vantrell::platform::files {

// Set the last error and answer false / true, so a call can end with `return Fail(code);`.
bool Fail(DWORD code);
bool FailHost(int hostError);
bool Succeed();

// The host folder holding `hostPath` ("/" for a file in the root, "." for a bare name).
std::string ParentOf(const std::string& hostPath);
bool IsDir(const std::string& hostPath);

// ERROR_FILE_NOT_FOUND when the folder exists, else ERROR_PATH_NOT_FOUND, as Windows tells them.
DWORD NotFound(const std::string& hostPath);
// The Windows code for a host error on `hostPath`; a missing file is told apart from a missing
// folder.
DWORD HostErrorFor(int error, const std::string& hostPath);

// Parses and resolves a Windows path; false with the last error set when either fails.
bool Resolve(const std::string& path, std::string* hostPath, WindowsPath* parsed = nullptr);
// As Resolve; *missing as ResolvePath answers it.
bool Resolve(const std::string& path, std::string* hostPath, WindowsPath* parsed, bool* missing);

}  // namespace vantrell::platform::files
