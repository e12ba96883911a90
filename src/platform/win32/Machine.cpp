// The machine on Windows is the computer itself: its settings are what the system reports (the
// screen for the loader's window); there is no machine directory behind it.
#include "platform/Machine.h"

#include "platform/win32/WindowsApi.h"

namespace vantrell::platform {

Machine::Machine(std::string directory) : directory_(std::move(directory)) {
  settings_.maximizedWidth = ::GetSystemMetrics(SM_CXMAXIMIZED);
  settings_.maximizedHeight = ::GetSystemMetrics(SM_CYMAXIMIZED);
  const DWORD v = ::GetVersion();
  settings_.windows.major = LOBYTE(LOWORD(v));
  settings_.windows.minor = HIBYTE(LOWORD(v));
  settings_.windows.platformId =
      (v & 0x80000000u) ? VER_PLATFORM_WIN32_WINDOWS : VER_PLATFORM_WIN32_NT;
  settings_.userLanguageId = ::GetUserDefaultLangID();
}

Machine& CurrentMachine() {
  static Machine machine{std::string()};
  return machine;
}

}  // namespace vantrell::platform
