// The table of machine services a loaded server calls (ServerApi.h): thin C entry points over the
// registry store, the current directory and the module list, with the Windows conventions for
// buffers and text values that C code written for Windows expects.
#include "platform/ServerApi.h"

#include <cstring>
#include <string>

#include "platform/Libraries.h"
#include "platform/Paths.h"
#include "platform/RegistryStore.h"

namespace vantrell::platform {

namespace {

std::string_view Text(const char* text) { return text ? std::string_view(text) : std::string_view(); }

bool IsTextType(uint32_t type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

int32_t CreateKey(uintptr_t key, const char* subKey, uintptr_t* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  HKEY opened = 0;
  LONG error = platform::RegCreateKeyEx(key, Text(subKey), KEY_ALL_ACCESS, &opened);
  *result = error == ERROR_SUCCESS ? opened : 0;
  return error;
}

int32_t OpenKey(uintptr_t key, const char* subKey, uint32_t sam, uintptr_t* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  HKEY opened = 0;
  LONG error = platform::RegOpenKeyEx(key, Text(subKey), 0, sam, &opened);
  *result = error == ERROR_SUCCESS ? opened : 0;
  return error;
}

int32_t SetValue(uintptr_t key, const char* valueName, uint32_t type, const void* data,
                 uint32_t size) {
  if (!data && size != 0) return ERROR_INVALID_PARAMETER;
  std::string_view bytes(static_cast<const char*>(data), data ? size : 0);
  // Windows callers pass text with its terminating zero; the store keeps text without it.
  if (IsTextType(type) && !bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  return platform::RegSetValueEx(key, Text(valueName), type, bytes);
}

int32_t QueryValue(uintptr_t key, const char* valueName, uint32_t* type, void* data,
                   uint32_t* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  DWORD valueType = 0;
  std::string bytes;
  LONG error = platform::RegQueryValueEx(key, Text(valueName), &valueType, &bytes);
  if (error != ERROR_SUCCESS) return error;
  if (IsTextType(valueType)) bytes.push_back('\0');
  if (type) *type = valueType;
  if (!size) return ERROR_SUCCESS;
  const uint32_t capacity = *size;
  *size = static_cast<uint32_t>(bytes.size());
  if (!data) return ERROR_SUCCESS;
  if (capacity < bytes.size()) {
    SetLastError(ERROR_MORE_DATA);
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

int32_t DeleteValue(uintptr_t key, const char* valueName) {
  return platform::RegDeleteValue(key, Text(valueName));
}

int32_t DeleteKey(uintptr_t key, const char* subKey) {
  return platform::RegDeleteKey(key, Text(subKey));
}

int32_t CloseKey(uintptr_t key) { return platform::RegCloseKey(key); }

// Copies text as the Windows string calls do: the length without the zero when it fits, else the
// size needed with the zero and nothing copied.
uint32_t CopyOut(const std::string& text, uint32_t size, char* buffer) {
  if (!buffer || size < text.size() + 1) return static_cast<uint32_t>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<uint32_t>(text.size());
}

uint32_t CurrentDirectory(uint32_t size, char* buffer) {
  SetLastError(ERROR_SUCCESS);
  return CopyOut(platform::GetCurrentDirectory(), size, buffer);
}

// GetModuleFileName cuts the name to the buffer (with its zero when there is room for one), unlike
// the other string calls.
uint32_t ModuleFileName(intptr_t module, char* buffer, uint32_t size) {
  std::string name;
  if (!platform::GetModuleFileName(module, &name)) return 0;
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (name.size() + 1 > size) {
    std::memcpy(buffer, name.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return static_cast<uint32_t>(name.size());
}

uint32_t LastError() { return platform::GetLastError(); }

}  // namespace

const VantrellMachineApi& MachineApiForServers() {
  static const VantrellMachineApi api = {
      sizeof(VantrellMachineApi), CreateKey,  OpenKey,          SetValue,
      QueryValue,                 DeleteValue, DeleteKey,       CloseKey,
      CurrentDirectory,           ModuleFileName, LastError,
  };
  return api;
}

}  // namespace vantrell::platform
