// Starting programs, the idle wait and the start-up record on Windows: the kernel's calls. The
// system itself knows when a program waits for input, so a program reports nothing to its starter.
#include "platform/Process.h"

#include "platform/Processors.h"
#include "platform/win32/WindowsApi.h"

namespace vantrell::platform {

using win32::Native;
using win32::Ours;

bool CreateProcess(const char* applicationName, const char* commandLine,
                   const void* processAttributes, const void* threadAttributes, bool inheritHandles,
                   DWORD creationFlags, const char* environment, const char* currentDirectory,
                   const STARTUPINFO* startupInfo, PROCESS_INFORMATION* info) {
  if (!startupInfo || startupInfo->cb < sizeof(STARTUPINFO) || !info) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  ::STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = startupInfo->dwFlags;
  si.wShowWindow = startupInfo->wShowWindow;
  // The system may write into the command line it is given.
  std::string line = commandLine ? commandLine : "";
  ::PROCESS_INFORMATION pi{};
  // Security attributes and handle inheritance are not the layer's to give: none, as elsewhere.
  if (!::CreateProcessA(applicationName, commandLine ? line.data() : nullptr, nullptr, nullptr,
                        FALSE, creationFlags, const_cast<char*>(environment), currentDirectory, &si,
                        &pi)) {
    return false;
  }
  info->hProcess = Ours(pi.hProcess);
  info->hThread = Ours(pi.hThread);
  info->dwProcessId = pi.dwProcessId;
  info->dwThreadId = pi.dwThreadId;
  return true;
}

DWORD WaitForInputIdle(HANDLE process, DWORD milliseconds) {
  return ::WaitForInputIdle(Native(process), milliseconds);
}

void GetStartupInfo(STARTUPINFO* startupInfo) {
  ::STARTUPINFOA si{};
  si.cb = sizeof si;
  ::GetStartupInfoA(&si);
  *startupInfo = STARTUPINFO{};
  startupInfo->cb = sizeof(STARTUPINFO);
  startupInfo->dwFlags = si.dwFlags;
  // Without STARTF_USESHOWWINDOW the field means nothing; the default show command stands in.
  startupInfo->wShowWindow = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : SW_SHOWDEFAULT;
  if (!(si.dwFlags & STARTF_USESHOWWINDOW)) startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
}

std::string GetCommandLine() { return ::GetCommandLineA(); }

void SignalInputIdle() {}

int ProcessorCount() {
  DWORD_PTR mine = 0, system = 0;
  int n = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &mine, &system))
    for (; mine; mine &= mine - 1) ++n;
  return n > 0 ? n : 1;
}

}  // namespace vantrell::platform
