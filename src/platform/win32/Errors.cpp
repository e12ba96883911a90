// Last-error codes of the Win32 back end: the system's own, and its message table for the texts.
#include "platform/Errors.h"

#include "platform/win32/WindowsApi.h"

namespace vantrell::platform {

DWORD GetLastError() { return ::GetLastError(); }

void SetLastError(DWORD code) { ::SetLastError(code); }

std::string SysErrorMessage(DWORD code) {
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<char*>(&text),
      0, nullptr);
  std::string message = n > 0 && text ? std::string(text, n) : "Error " + std::to_string(code);
  if (text) ::LocalFree(text);
  // The table's texts end in a line break; the layer's do not.
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message;
}

}  // namespace vantrell::platform
