// Ctrl-C on Windows: a console control handler sets the flag the layer's callers take. A second
// Ctrl-C before the first was taken is left to the system's default, which ends the process.
#include "platform/Interrupt.h"

#include <atomic>

#include "platform/win32/WindowsApi.h"

namespace vantrell::platform {

namespace {

std::atomic<bool> interrupted{false};

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  return interrupted.exchange(true) ? FALSE : TRUE;
}

}  // namespace

void ArmInterrupt() {
  static const bool armed = ::SetConsoleCtrlHandler(OnControl, TRUE) != 0;
  (void)armed;
}

void DisarmInterrupt() {
  ::SetConsoleCtrlHandler(OnControl, FALSE);
  interrupted = false;
}

bool TakeInterrupt() { return interrupted.exchange(false); }

void RaiseInterrupt() { interrupted = true; }

}  // namespace vantrell::platform
