// A self-registering library server for the registration tests, built three ways:
//   vantrell-test-server            registers its class under HKEY_CLASSES_ROOT\CLSID
//   vantrell-test-server-failing    (VANTRELL_SERVER_FAILS) answers E_UNEXPECTED and writes nothing
//   vantrell-test-server-no-entry   (VANTRELL_SERVER_NO_ENTRY) exports no DllRegisterServer
// The registration writes, below CLSID\{6F1A2B3C-0D4E-4F50-8A61-72B3C4D5E6F7}: InprocServer32 with
// the library's own path and ThreadingModel, "Folder" with the current directory it ran in, and
// "Registrations", a count of its runs. A key it cannot write answers SELFREG_E_CLASS, as servers
// do, so a test can make it fail for a cause and remove the cause again.
#include <cstdint>
#include <cstring>

#include "platform/ServerApi.h"

VANTRELL_SERVER_IMPORTS;

namespace {

[[maybe_unused]] constexpr int32_t kSelfRegClassError = static_cast<int32_t>(0x80040201u);
constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFFu);
[[maybe_unused]] constexpr char kClassKey[] = "CLSID\\{6F1A2B3C-0D4E-4F50-8A61-72B3C4D5E6F7}";

[[maybe_unused]] int32_t SetText(uintptr_t key, const char* name, const char* text) {
  return vantrell_server_imports.machine->RegSetValueEx(key, name, VTRL_REG_SZ, text,
                                                        static_cast<uint32_t>(std::strlen(text) + 1));
}

}  // namespace

#ifndef VANTRELL_SERVER_NO_ENTRY
extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer() {
#ifdef VANTRELL_SERVER_FAILS
  return kUnexpected;
#else
  const VantrellMachineApi* machine = vantrell_server_imports.machine;
  if (!machine) return kUnexpected;
  char path[1024], folder[1024];
  if (machine->GetModuleFileName(vantrell_server_imports.module, path, sizeof path) == 0)
    return kUnexpected;
  uint32_t length = machine->GetCurrentDirectory(sizeof folder, folder);
  if (length == 0 || length >= sizeof folder) return kUnexpected;

  uintptr_t classKey = 0, serverKey = 0;
  if (machine->RegCreateKeyEx(VTRL_HKEY_CLASSES_ROOT, kClassKey, &classKey) != 0)
    return kSelfRegClassError;
  uint32_t count = 0, type = 0, size = sizeof count;
  if (machine->RegQueryValueEx(classKey, "Registrations", &type, &count, &size) != 0 ||
      type != VTRL_REG_DWORD)
    count = 0;
  ++count;
  bool ok = SetText(classKey, "", "Vantrell test server") == 0 &&
            SetText(classKey, "Folder", folder) == 0 &&
            machine->RegSetValueEx(classKey, "Registrations", VTRL_REG_DWORD, &count,
                                   sizeof count) == 0 &&
            machine->RegCreateKeyEx(classKey, "InprocServer32", &serverKey) == 0 &&
            SetText(serverKey, "", path) == 0 && SetText(serverKey, "ThreadingModel", "Apartment") == 0;
  if (serverKey) machine->RegCloseKey(serverKey);
  machine->RegCloseKey(classKey);
  return ok ? 0 : kSelfRegClassError;
#endif
}
#endif

extern "C" __attribute__((visibility("default"))) int32_t DllUnregisterServer() {
  const VantrellMachineApi* machine = vantrell_server_imports.machine;
  if (!machine) return kUnexpected;
  uintptr_t classKey = 0;
  if (machine->RegOpenKeyEx(VTRL_HKEY_CLASSES_ROOT, kClassKey, VTRL_KEY_ALL_ACCESS, &classKey) != 0)
    return 0;
  machine->RegDeleteKey(classKey, "InprocServer32");
  machine->RegCloseKey(classKey);
  machine->RegDeleteKey(VTRL_HKEY_CLASSES_ROOT, kClassKey);
  return 0;
}
